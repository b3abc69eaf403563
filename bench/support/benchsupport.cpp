/*
 * Runs a benchmark program and then prints one goal line per target from the figures it kept.
 * runWithGoals hands the library a reporter that stores the successful runs by name, then passes
 * that map to the caller's callback. The callback's lookups go through find, and a figure that is
 * absent travels as -1 until printGoal turns it into "not measured". The median and paired-round
 * helpers work on times that the benchmarks gather themselves.
 */
#include "bench/support/benchsupport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace benchsupport {

// Taken by value because sorting reorders it. An even count averages the middle two: 1, 2, 3, 10
// gives 2.5.
double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::vector<Round> pairedRounds(benchmark::State& state, const std::function<void()>& measured,
                                const std::function<void()>& reference) {
    using Clock = std::chrono::steady_clock;
    std::vector<Round> rounds;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        measured();
        const auto t1 = Clock::now();
        reference();
        const auto t2 = Clock::now();
        rounds.push_back({std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count()});
        // The reported time covers both sides, and the library uses it only for a benchmark
        // registered with UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    return rounds;
}

double medianRatio(const std::vector<Round>& rounds) {
    std::vector<double> ratios;
    // A round with a zero reference is left out, since it would divide by zero.
    for (const Round& r : rounds)
        if (r.reference > 0) ratios.push_back(r.measured / r.reference);
    return median(std::move(ratios));
}

namespace {

// The console report, keeping each run for the goals.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    // No colours: the goal lines that follow must start their lines.
    KeepingReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        // Failed runs and aggregates stay out, so a skipped benchmark has no entry. A repeated
        // name keeps its last run.
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration) kept[r.benchmark_name()] = r;
        ConsoleReporter::ReportRuns(runs);
    }
    Results kept;
};

// A run by its name, or by its name followed by settings ("/min_time:2.000").
const benchmark::BenchmarkReporter::Run* find(const Results& results, const std::string& name) {
    // A name sorts before its own extensions, so the first key not below "BM_X" can be
    // "BM_X/min_time:2.000".
    const auto it = results.lower_bound(name);
    if (it == results.end()) return nullptr;
    if (it->first == name || it->first.rfind(name + "/", 0) == 0) return &it->second;
    return nullptr;
}

}  // namespace

std::string pgConninfo() {
    const char* c = std::getenv("IBSCBS_PG_CONNINFO");
    // A std::string must not be built from null, so an unset variable reads as empty.
    return c ? c : "";
}

double milliseconds(const Results& results, const std::string& name) {
    const auto* run = find(results, name);
    if (!run) return -1;
    // Adjusted real time is in the run's own unit; make it milliseconds.
    return run->GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run->time_unit) * 1e3;
}

double counter(const Results& results, const std::string& name, const std::string& counterName) {
    const auto* run = find(results, name);
    if (!run) return -1;
    const auto c = run->counters.find(counterName);
    return c == run->counters.end() ? -1 : double(c->second);
}

void printGoal(const std::string& name, double figure, const char* unit, const std::string& target) {
    if (figure < 0) std::printf("goal %s: not measured target %s\n", name.c_str(), target.c_str());
    else std::printf("goal %s: %.4g%s target %s\n", name.c_str(), figure, unit, target.c_str());
}

void printRatioGoal(const std::string& name, const Results& results, const std::string& measured,
                    const std::string& reference, double target) {
    const double m = milliseconds(results, measured), r = milliseconds(results, reference);
    char t[32];
    std::snprintf(t, sizeof t, "<= %.2gx", target);
    // The test on r covers both a missing reference (-1) and a division by zero.
    printGoal(name, m < 0 || r <= 0 ? -1 : m / r, "x", t);
}

void printTimeGoal(const std::string& name, const Results& results, const std::string& measured, double limitMs) {
    char t[32];
    std::snprintf(t, sizeof t, "<= %g ms", limitMs);
    printGoal(name, milliseconds(results, measured), " ms", t);
}

int runWithGoals(int argc, char** argv, const std::function<void(const Results&)>& goals) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::fflush(stdout);
    goals(reporter.kept);
    // A missed goal does not change the exit status; only unrecognized arguments return 1.
    return 0;
}

}  // namespace benchsupport
