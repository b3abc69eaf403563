// Pix: building a BR Code payload, and a full payload-location round trip
// (POST /loc, answer read, QR text built) against the loopback PSP with the
// TLS session and the token already up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "payment/pix/PixCDLoc.h"
#include "payment/pix/PixCDPSPItau.h"
#include "platform/pix/brcode.h"
#include "tests/pix/support/testpsp.h"

namespace {

// A negative value means the benchmark has not run, for example because a filter left it out; main
// then prints no goal line for it.
double gPayloadNs = -1, gRoundTripMs = -1;

// Seconds and nanoseconds are joined into one count: 1 s and 500,000,000 ns give 1.5e9. Only
// differences between two readings on the same thread mean anything.
double threadCpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

void BM_BrcodeStaticPayload(benchmark::State& state) {
  pix::StaticPayload p;
  p.merchantName = "Distribuidora São João Ltda";
  p.merchantCity = "Goiânia";
  p.postalCode = "74000-000";
  p.pixKey = "123e4567-e12b-12d1-a456-426655440000";
  p.amount = 1234500;
  p.additionalInfo = "Pedido 4711";
  p.txId = "PEDIDO4711";
  // Thread CPU time: on a shared machine, waiting for a core is not the builder's cost.
  const double start = threadCpuNs();
  for (auto _ : state) benchmark::DoNotOptimize(pix::buildStaticPayload(p));
  // The library may call this function several times with growing iteration counts; each call
  // overwrites the figure, so the last one is reported. With 1,000,000 iterations in 0.8 s of CPU
  // time it is 800 ns.
  gPayloadNs = (threadCpuNs() - start) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BrcodeStaticPayload);

// Stores no figure for main, so it appears in the library's report but has no goal line.
void BM_BrcodeDynamicPayload(benchmark::State& state) {
  pix::DynamicPayload p;
  p.merchantName = "Fulano de Tal";
  p.merchantCity = "BRASILIA";
  p.locationUrl = "pix.example.com/8b3da2f39a4140d1a91abd93113bd441";
  for (auto _ : state) benchmark::DoNotOptimize(pix::buildDynamicPayload(p));
}
BENCHMARK(BM_BrcodeDynamicPayload);

void BM_PixLocationRoundTrip(benchmark::State& state) {
  const pixtest::TestPki pki = pixtest::TestPki::create();
  pixtest::TestPsp psp(pki);
  const auto ca = std::filesystem::temp_directory_path() / ("bench_pix_ca_" + std::to_string(getpid()) + ".pem");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before its path goes to the client.
  std::ofstream(ca) << pki.caCertPem;
  TPixCDLoc pixCD;
  TPixCDPSPItau itau;
  itau.Hosts = {psp.apiHost(), psp.sandboxHost(), psp.stsHost()};
  itau.CABundle = ca.string();
  itau.setClientID(psp.clientId);
  itau.setClientSecret(psp.clientSecret);
  itau.setCertificado(pki.clientCertPem);
  itau.setChavePrivada(pki.clientKeyPem);
  pixCD.Recebedor.setNome("Fulano de Tal");
  pixCD.Recebedor.setCidade("BRASILIA");
  pixCD.Ambiente = ambProducao;
  pixCD.setPSP(&itau);
  if (!itau.epLoc().CriarLocation("")) state.SkipWithError("location not created");  // token and TLS session up
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    if (!itau.epLoc().CriarLocation("")) state.SkipWithError("location not created");
  // Wall time, unlike the payload's CPU time, because waiting for the PSP's answer is part of a
  // round trip.
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  gRoundTripMs = ms / static_cast<double>(state.iterations());
  state.counters["tls_connections"] = psp.api.connections();
  // Removed only after the last request, so the CABundle path stays valid throughout the run.
  std::filesystem::remove(ca);
}
BENCHMARK(BM_PixLocationRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Targets are only printed: missing one does not change the exit status.
  if (gPayloadNs >= 0) std::printf("goal brcode_payload: %.0f ns target 1000 ns\n", gPayloadNs);
  if (gRoundTripMs >= 0) std::printf("goal pix_location_roundtrip: %.3f ms target 5 ms\n", gRoundTripMs);
  return 0;
}
