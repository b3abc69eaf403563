// Loading the SOAP binding units: a library whose load registers all fifteen units (as the
// module's load does) against the same library without them (the SOAP run time alone).
// Each load happens in a fresh child process, as a host loads the module once.
// Goals: loading with the units costs under 5 ms and under 5 MB beyond loading without.
//
// This one file is built three times: the two libraries (BENCH_SOAP_WITH_UNITS,
// BENCH_SOAP_WITHOUT_UNITS) and the benchmark that loads them.
#if defined(BENCH_SOAP_WITH_UNITS)

#include "soap/units.h"

namespace {
__attribute__((constructor)) void load() { soap::registerAllUnits(); }
}  // namespace

#elif defined(BENCH_SOAP_WITHOUT_UNITS)

#include "platform/soap/registry.h"

namespace {
__attribute__((constructor)) void load() {
    (void)soap::invokableRegistry();
    (void)soap::remotableRegistry();
}
}  // namespace

#else

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct LoadCost {
    double wallMs = 0, cpuMs = 0, residentMb = 0;
};

double now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// One load in a fresh child process (a library is loaded once per process, as a host loads
// the module): wall and CPU time of dlopen (constructors included) and the resident growth.
LoadCost loadOnce(const char* path) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        LoadCost c;
        long rss0 = residentKb();
        double w0 = now(CLOCK_MONOTONIC), c0 = now(CLOCK_PROCESS_CPUTIME_ID);
        void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        c.cpuMs = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
        c.wallMs = now(CLOCK_MONOTONIC) - w0;
        c.residentMb = double(residentKb() - rss0) / 1024.0;
        if (!h) c.wallMs = -1;
        (void)!write(fds[1], &c, sizeof c);
        _exit(0);
    }
    close(fds[1]);
    LoadCost c;
    ssize_t n = read(fds[0], &c, sizeof c);
    close(fds[0]);
    waitpid(child, nullptr, 0);
    if (n != sizeof c || c.wallMs < 0) throw std::runtime_error(std::string("cannot load ") + path);
    return c;
}

void BM_LoadWithUnits(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(loadOnce(BENCH_SOAP_WITH_PATH).wallMs / 1e3);
}
BENCHMARK(BM_LoadWithUnits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_LoadWithoutUnits(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(loadOnce(BENCH_SOAP_WITHOUT_PATH).wallMs / 1e3);
}
BENCHMARK(BM_LoadWithoutUnits)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

LoadCost median(const char* path) {
    std::vector<LoadCost> runs;
    for (int k = 0; k < 31; ++k) runs.push_back(loadOnce(path));
    LoadCost m;
    auto pick = [&](double LoadCost::*field) {
        std::vector<double> v;
        for (const auto& r : runs) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    m.wallMs = pick(&LoadCost::wallMs);
    m.cpuMs = pick(&LoadCost::cpuMs);
    m.residentMb = pick(&LoadCost::residentMb);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const LoadCost with = median(BENCH_SOAP_WITH_PATH);
    const LoadCost without = median(BENCH_SOAP_WITHOUT_PATH);
    std::printf("load without units (median of 31): %.3f ms wall, %.3f ms CPU, +%.2f MB resident\n", without.wallMs,
                without.cpuMs, without.residentMb);
    std::printf("load with units    (median of 31): %.3f ms wall, %.3f ms CPU, +%.2f MB resident\n", with.wallMs, with.cpuMs,
                with.residentMb);
    // CPU time: the machine may be shared, and waiting for a core is not the load's cost.
    std::printf("goal soap_load_time: %.3f ms target 5 ms\n", std::max(0.0, with.cpuMs - without.cpuMs));
    std::printf("goal soap_load_memory: %.2f MB target 5 MB\n", std::max(0.0, with.residentMb - without.residentMb));
    return 0;
}

#endif
