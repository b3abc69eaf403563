// The shared forms: the search dialog over the 5,570 cities (opening the
// list, searching it) and the inconsistency report with 300 rows (laying
// the pages out, printing to PDF). Each runs on SQLite and, when
// IBSCBS_PG_CONNINFO names a server, on PostgreSQL.
#include "forms/dbgrid.h"
#include "session/database_name.h"
#include "forms/inconsistencia.h"
#include "forms/pesquisaglobal5.h"
#include "forms/statement.h"

#include "platform/app/abort.h"
#include "platform/app/application.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "bench/support/benchsupport.h"
#include "platform/app/offscreen.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

const std::string kCidades =
    "select codigo \"Código\", descricao \"Município\", uf \"UF\", id_cidade \"Id Cidade\" from korva_fin.cidade";

using benchsupport::pgConninfo;

// A suite database of its own, as "Data_Base", with 300 recorded inconsistencies.
struct BenchDatabase {
    std::string driver;
    benchsupport::ScratchDatabase scratch;
    db::Handle* handle = scratch.handle();
    std::unique_ptr<db::Database> database;

    explicit BenchDatabase(const std::string& d) : driver(d), scratch(d, "forms") {
        db::Connection& c = scratch.conn();
        scratch.createSuite();
        database = std::make_unique<db::Database>(session::kDatabaseName);
        database->attach(handle);
        database->startTransaction();
        for (int i = 1; i <= 300; ++i) {
            std::string text = "Conta contábil " + std::to_string(i) + " sem contrapartida no período.";
            if (i % 25 == 0)
                for (int k = 0; k < 30; ++k) text += " Detalhe " + std::to_string(k) + " do lançamento.";
            database->execute("insert into korva_fis.inconsistencia_contabilizacao "
                              "(codigo_empresa, data, chave, especie, documento, descricao_erro) "
                              "values (:e, :d, :c, 'NF-e', :n, :t)",
                              {{"e", 1 + i % 2},
                               {"d", db::DateTime::fromParts(2026, 1 + i % 12, 1 + i % 28)},
                               {"c", 1000 + i},
                               {"n", std::to_string(400000 + i)},
                               {"t", text}});
        }
        database->commit();
    }
};

// One database at a time: "Data_Base" names exactly one connection.
std::unique_ptr<BenchDatabase>& current() {
    static std::unique_ptr<BenchDatabase> db;
    return db;
}

bool useDatabase(benchmark::State& state, const std::string& driver) {
    if (driver == "postgres" && pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return false;
    }
    if (!current() || current()->driver != driver) {
        current().reset();
        current() = std::make_unique<BenchDatabase>(driver);
    }
    return true;
}

// The dialog's steps that Open runs before it waits for the user.
struct BenchSearch : TF_PesquisaGlobal5 {
    using ColumnSearchDialog::applyStyle;
    using ColumnSearchDialog::fillColumns;
    using ColumnSearchDialog::selectOperator;
};

// The search dialog shown (modeless, as a user sees it once open) with its grid.
struct SearchScreen {
    BenchSearch dialog;
    forms::DBGrid* grid;
    SearchScreen() : grid(dialog.findChild<forms::DBGrid*>("DBGrid1")) {
        dialog.show();
        QApplication::processEvents();
    }
    // What Open does before the dialog waits for the user: the layout, the rows, the grid.
    void open() {
        db::Query& q = dialog.Query;
        q.close();
        q.setSql({"SELECT * FROM (", kCidades, ")", forms::kMarcaWhere, forms::kMarcaOrderBy,
                  "ORDER BY \"Município\""});
        q.open();
        dialog.applyStyle(pgWordSearch);
        dialog.fillColumns(forms::columnsOf(q), 2);
        dialog.selectOperator(3);  // "Contendo"
        benchmark::DoNotOptimize(grid->viewport()->grab());
    }
};

void BM_CidadesAbrir(benchmark::State& state, const std::string& driver) {
    if (!useDatabase(state, driver)) return;
    SearchScreen screen;
    for (auto _ : state) screen.open();
    state.counters["linhas"] = screen.dialog.Query.recordCount();
}

// Typing "São" and pressing Enter: the filter line is rewritten, the value
// bound, the rows read again and the grid repainted.
void BM_CidadesFiltrar(benchmark::State& state, const std::string& driver) {
    if (!useDatabase(state, driver)) return;
    SearchScreen screen;
    screen.open();
    screen.dialog.findChild<QLineEdit*>("Word_Search")->setText(QStringLiteral("São"));
    for (auto _ : state) {
        try {
            screen.dialog.B_LocalizaClick(nullptr);
        } catch (const app::Abort&) {
            // several rows: the search stops silently on the first
        }
        benchmark::DoNotOptimize(screen.grid->viewport()->grab());
    }
    state.counters["linhas"] = screen.dialog.Query.recordCount();
}

void BM_RelatorioPaginar300(benchmark::State& state, const std::string& driver) {
    if (!useDatabase(state, driver)) return;
    TF_ProcessarContabilizacaoInconsistencia form;
    int pages = 0;
    for (auto _ : state) pages = int(form.Relatorio.paginate(1200).size());
    state.counters["paginas"] = pages;
    state.counters["linhas"] = form.Q_Inconsistencia.recordCount();
}

void BM_RelatorioPdf300(benchmark::State& state, const std::string& driver) {
    if (!useDatabase(state, driver)) return;
    TF_ProcessarContabilizacaoInconsistencia form;
    const QString file = QDir::temp().filePath(QStringLiteral("ibscbs_bench_forms_%1.pdf").arg(getpid()));
    int pages = 0;
    for (auto _ : state) pages = form.SalvarPDF(file);
    state.counters["paginas"] = pages;
    state.counters["bytes"] = double(QFile(file).size());
    QFile::remove(file);
}

#define FORMS_BENCH(fn)                                                                       \
    BENCHMARK_CAPTURE(fn, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(fn, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)

FORMS_BENCH(BM_CidadesAbrir);
FORMS_BENCH(BM_CidadesFiltrar);
FORMS_BENCH(BM_RelatorioPaginar300);
FORMS_BENCH(BM_RelatorioPdf300);

}  // namespace

// Targets: a search over the 5,570 cities feels instant (opened and painted,
// or searched and repainted, within 100 ms); the 300-row report is saved as
// PDF within a second.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app::quietOffscreen();
    QApplication qtApp(argc, argv);
    app::Application application;
    const int rc = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        for (const char* driver : {"sqlite", "postgres"}) {
            const std::string d = driver;
            benchsupport::printTimeGoal("search_open_cities_" + d, r, "BM_CidadesAbrir/" + d, 100);
            benchsupport::printTimeGoal("search_filter_cities_" + d, r, "BM_CidadesFiltrar/" + d, 100);
            benchsupport::printTimeGoal("report_pdf_300_" + d, r, "BM_RelatorioPdf300/" + d, 1000);
        }
    });
    current().reset();
    return rc;
}
