// Boletos: building and freeing the mapping lists (part of every module
// load), computing one boleto's codes, and printing a batch of 100 boletos
// to PDF (what a user waits for when a month's boletos go out).
#include "payment/boleto/UDeDadosParaJSON.h"
#include "payment/boleto/layouts.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

using namespace boleto;

// The index goes into the two numbers, the value and the payer's name; the rest is fixed.
// exemplo(7) gives nossoNumero "10007", document "NF 7" and 12352 cents.
TituloBoleto exemplo(int i) {
    TituloBoleto t;
    t.banco = "341";
    t.agencia = "0057";
    t.conta = "12345-7";
    t.nossoNumero = std::to_string(10000 + i);
    t.numeroDocumento = "NF " + std::to_string(i);
    t.vencimento = Data{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{10}};
    t.valorCentavos = 12345 + i;
    t.pagador = "Cliente " + std::to_string(i);
    t.pagadorDocumento = "12.345.678/0001-95";
    t.pagadorEndereco = "Rua das Acácias, 120 - Centro - Vitória/ES";
    t.beneficiario = "Indústria Exemplo de Máquinas S.A.";
    t.instrucoes = "Não receber após 30 dias do vencimento.";
    return t;
}

// Filled by Reporter during the run and printed by main; a benchmark left out by a filter leaves
// its figure at 0.
double cargaUs = 0, pdfMs = 0;

void BM_MapasCargaDescarga(benchmark::State& state) {
    for (auto _ : state) {
        criarMapasBoleto();
        benchmark::DoNotOptimize(MapaTitulo);
        liberarMapasBoleto();
    }
}

// The title is built inside the timed expression, so its string work counts too. The index wraps
// at 1000, which keeps nossoNumero between 10000 and 10999.
void BM_CalcularBoleto(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(calcularBoleto(exemplo(i++ % 1000)));
}

// The dataset and the layout are made once, before the loop: only the export is timed.
void BM_PdfLote100(benchmark::State& state) {
    BoletoDataset dados;
    for (int i = 0; i < 100; ++i) dados.adicionar(exemplo(i));
    dados.open();
    TBoleto layout;
    layout.setDataset(&dados);
    // The process id keeps two runs at the same time from writing the same file.
    const QString pdf = QDir::temp().filePath(QStringLiteral("bench_boleto_%1.pdf").arg(getpid()));
    for (auto _ : state) {
        if (layout.exportarPdf(pdf) != 100) state.SkipWithError("wrong page count");
    }
    state.counters["KiB"] = double(QFile(pdf).size()) / 1024;
    QFile::remove(pdf);
}

BENCHMARK(BM_MapasCargaDescarga)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcularBoleto)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PdfLote100)->Unit(benchmark::kMillisecond)->Iterations(3);

// Collects the mean time of the two benchmarks that have a target.
class Reporter : public benchmark::ConsoleReporter {
public:
    // Names are compared by prefix because the library adds suffixes such as "/iterations:3". The
    // adjusted time comes in the unit each benchmark was registered with, microseconds for the
    // maps and milliseconds for the PDF, as the variables expect.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const std::string name = r.benchmark_name();
            if (name.rfind("BM_MapasCargaDescarga", 0) == 0) cargaUs = r.GetAdjustedRealTime();
            if (name.rfind("BM_PdfLote100", 0) == 0) pdfMs = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication is constructed, since that is when Qt picks its platform plugin; a
    // value already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qtApp(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    // Initialize has taken its own flags out of argv, so what remains is unknown and ends the run.
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Reporter reporter;
    ::benchmark::RunSpecifiedBenchmarks(&reporter);
    ::benchmark::Shutdown();
    std::printf("goal boleto_maps_load_unload: %.1f us target 1000 us\n", cargaUs);
    std::printf("goal boleto_pdf_100: %.0f ms target 5000 ms\n", pdfMs);
    return 0;
}
