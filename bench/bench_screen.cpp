// The parameter screen with 100,000 IBS rules: opening the IBS tab against
// the same statement fetched raw (driver cursor) and through a bare engine
// query in the same run, the grid's first paint, scrolling through every
// row page by page, and the memory the open tab takes. The screen is opened
// through the module's exports, as the host does. PostgreSQL cases run when
// IBSCBS_PG_CONNINFO names a server. Reports only; never fails.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/statements.h"

#include "db/database.h"
#include "db/dialect.h"
#include "db/query.h"
#include "db/session.h"
#include "host/module.h"
#include "support/scratchdb.h"
#include "suitedb/suitedb.h"
#include "widgets/datagrid.h"
#include "widgets/gridview.h"

#include <QApplication>
#include <QScrollBar>

#include "support/benchsupport.h"
#include "app/offscreen.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRules = 100000;
// Demo rules generated per tax; the IBS ones are then copied under new keys up to kRules.
constexpr int kDemoRules = 1000;

const char* kIbsColumns =
    "nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, "
    "codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, aliquota_uf, "
    "aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
    "aliquota_total_efetiva, base_calculo, data_inicial_vigencia, data_final_vigencia";

// Bytes the process holds on its heap (in use, not merely reserved), so that
// memory freed by earlier work and reused does not hide what the tab takes.
size_t heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

using benchsupport::pgConninfo;

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// A suite database of its own with kRules IBS rules, dropped at exit.
struct BenchDatabase {
    std::string driver;
    benchsupport::ScratchDatabase scratch;
    db::Handle* handle = scratch.handle();

    explicit BenchDatabase(const std::string& d) : driver(d), scratch(d, "screen") {
        db::Connection& c = scratch.conn();
        scratch.createSuite();
        suitedb::generateDemoRules(c, kDemoRules);
        // Copies of the demo IBS rules under new keys: the screen shows and pages
        // through them as through any rules (conflicts are only checked on save).
        db::Database fill("Bench_Fill");
        fill.attach(handle);
        db::Query count;
        count.setDatabase(&fill);
        count.setSqlText("select count(*) n, max(id_parametros_ibs) m from korva_fis.parametros_ibs");
        count.open();
        const int64_t demo = count.field(0).asInteger(), step = count.field(1).asInteger() + 1;
        count.close();
        // The copies share scope and period with their originals: the database's
        // conflict check is off while they go in.
        suitedb::setRuleConflictCheck(c, false);
        fill.startTransaction();
        for (int64_t copy = 1; copy < kRules / std::max<int64_t>(1, demo); ++copy)
            fill.execute(std::string("insert into korva_fis.parametros_ibs (id_parametros_ibs, ") + kIbsColumns +
                          ") select id_parametros_ibs + :deslocamento, " + kIbsColumns +
                          " from korva_fis.parametros_ibs where id_parametros_ibs < :passo",
                      {{"deslocamento", copy * step}, {"passo", step}});
        fill.commit();
        fill.close();
        suitedb::setRuleConflictCheck(c, true);
    }
};

// The module, loaded once; the screen open on one driver's database at a time.
struct Bench {
    std::map<std::string, std::unique_ptr<BenchDatabase>> databases;
    std::string current;
    QPointer<TF_ParametrosIBS_CBS_IS> screen;
    std::map<std::string, double> rawFetchSeconds;

    Bench() { host::moduleLoad(); }
    ~Bench() {
        delete screen.data();
        LibExit(0, 0, 0);
        databases.clear();
        host::moduleUnload();
    }

    BenchDatabase& database(const std::string& driver) {
        auto& d = databases[driver];
        if (!d) d = std::make_unique<BenchDatabase>(driver);
        return *d;
    }

    // The screen open and maximized on the driver's database, with the IBS tab loaded.
    TF_ParametrosIBS_CBS_IS& open(const std::string& driver) {
        if (current == driver && screen) return *screen;
        delete screen.data();
        BenchDatabase& d = database(driver);
        db::Database host("Bench_Host");
        host.attach(d.handle);
        host.execute("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)");
        host.close();
        DBSync(0, reinterpret_cast<uintptr_t>(d.handle), 0);
        Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
        screen = F_ParametrosIBS_CBS_IS;
        screen->resize(1366, 768);
        QApplication::processEvents();
        current = driver;
        return *screen;
    }
};

std::unique_ptr<Bench>& benchHolder() {
    static std::unique_ptr<Bench> b;
    return b;
}

Bench& bench() {
    if (!benchHolder()) benchHolder() = std::make_unique<Bench>();
    return *benchHolder();
}

bool skip(benchmark::State& state, const std::string& driver) {
    if (driver == "postgres" && pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return true;
    }
    return false;
}

widgets::DataGrid& gradeIBS(TF_ParametrosIBS_CBS_IS& s) { return *s.Grd_IBS; }

// Renders both parts of the grid now (grab paints whether or not a screen shows it).
void paintNow(widgets::DataGrid& grid) {
    for (widgets::GridView* v : {grid.fixedView(), grid.mainView()}) benchmark::DoNotOptimize(v->viewport()->grab());
}

// Memory the IBS tab takes with its rules loaded and painted: heap in use
// and resident size.
void BM_IbsTabMemory(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver);
    size_t heap = 0;
    long rss = 0;
    for (auto _ : state) {
        s.Qr_IBS.close();
        QApplication::processEvents();
        const size_t heapBefore = heapBytes();
        const long rssBefore = rssKiB();
        s.PgC_ParametrosChange();
        paintNow(gradeIBS(s));
        heap = heapBytes() - heapBefore;
        rss = rssKiB() - rssBefore;
    }
    state.counters["rows"] = s.Qr_IBS.recordCount();
    state.counters["heap_MiB"] = double(heap) / (1024.0 * 1024.0);
    state.counters["heap_bytes_per_rule"] = double(heap) / std::max(1, s.Qr_IBS.recordCount());
    state.counters["rss_growth_MiB"] = double(rss) / 1024.0;
}

// The IBS statement on the driver's own cursor, every value fetched: the floor.
void BM_RawFetch(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    bench().open(driver);
    db::Connection& c = db::Session::connectionOf(bench().database(driver).handle);
    const auto rw = db::rewrite(joined(taxparams::sql::regrasIBS()), c.dialect());
    int rows = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto cursor = c.query(rw->statements.front().sql, {});
        std::vector<db::Variant> row(cursor->columns().size());
        rows = 0;
        while (cursor->next(row.data())) ++rows;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    bench().rawFetchSeconds[driver] = total / double(state.iterations());
    state.counters["rows"] = rows;
}

// The same statement through a bare engine query (rows cached as datasets hold them).
void BM_EngineQuery(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    bench().open(driver);
    db::Query q("Bench_Qr_IBS");
    q.setDatabaseName("Data_Base");
    q.setSql(taxparams::sql::regrasIBS());
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        q.close();
        q.open();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["rows"] = q.recordCount();
    if (double raw = bench().rawFetchSeconds[driver]; raw > 0)
        state.counters["x_raw"] = total / double(state.iterations()) / raw;
}

// Showing the IBS tab: levels and rules reopened, formats set, buttons and grid updated.
void BM_OpenIbsTab(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver);
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        s.PgC_ParametrosChange();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["rows"] = s.Qr_IBS.recordCount();
    if (double raw = bench().rawFetchSeconds[driver]; raw > 0)
        state.counters["x_raw"] = total / double(state.iterations()) / raw;
}

// From the rules in memory to a painted grid (both parts, every visible cell).
void BM_IbsGridFirstPaint(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver);
    for (auto _ : state) {
        state.PauseTiming();
        s.PgC_ParametrosChange();
        state.ResumeTiming();
        paintNow(gradeIBS(s));
    }
}

// Through all 100,000 rules a page at a time, each page painted.
void BM_ScrollIbsRules(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver);
    widgets::DataGrid& g = gradeIBS(s);
    QScrollBar* bar = g.mainView()->verticalScrollBar();
    int pages = 0;
    double total = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        pages = 0;
        for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
            bar->setValue(v);
            paintNow(g);
            ++pages;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bar->setValue(0);
    }
    state.counters["pages"] = pages;
    state.counters["ms_per_page"] = total * 1000.0 / std::max(1.0, double(pages) * double(state.iterations()));
}

// The whole screen as the user opens it: created, shown (opening sequence), painted.
void BM_OpenScreen(benchmark::State& state, std::string driver) {
    if (skip(state, driver)) return;
    bench().open(driver);
    for (auto _ : state) {
        Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
        TF_ParametrosIBS_CBS_IS* s = F_ParametrosIBS_CBS_IS;
        paintNow(gradeIBS(*s));
        state.PauseTiming();
        delete s;
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

}  // namespace

// Fixed iteration counts: each opening reads 100,000 rows, and the grid's
// first paint needs a fresh opening before every paint.
#define SCREEN_BENCH(fn, iterations)                                                              \
    BENCHMARK_CAPTURE(fn, sqlite, std::string("sqlite"))                                          \
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);                   \
    BENCHMARK_CAPTURE(fn, postgres, std::string("postgres"))                                      \
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)

BENCHMARK_CAPTURE(BM_IbsTabMemory, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond)->Iterations(1);
SCREEN_BENCH(BM_RawFetch, 5);
SCREEN_BENCH(BM_EngineQuery, 5);
SCREEN_BENCH(BM_OpenIbsTab, 5);
SCREEN_BENCH(BM_IbsGridFirstPaint, 5);
SCREEN_BENCH(BM_ScrollIbsRules, 1);
SCREEN_BENCH(BM_OpenScreen, 3);
BENCHMARK_CAPTURE(BM_IbsTabMemory, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond)->Iterations(1);

// Targets: the IBS tab opens within 1.3x of the raw fetch of its rows; the
// loaded rules are painted within 100 ms.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app::quietOffscreen();
    const int rc = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        for (const std::string d : {"sqlite", "postgres"}) {
            benchsupport::printRatioGoal("ibs_tab_open_100k_" + d, r, "BM_OpenIbsTab/" + d, "BM_RawFetch/" + d, 1.3);
            benchsupport::printTimeGoal("ibs_grid_first_paint_" + d, r, "BM_IbsGridFirstPaint/" + d, 100);
        }
    });
    benchHolder().reset();  // the module unloads while Qt is still whole
    return rc;
}
