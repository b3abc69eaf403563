// The parameter screen over 100,000 and 1,000,000 IBS rules, on both drivers:
// from opening the screen to its first painted rules; the tab's rules read to
// the end (in blocks, as the screen reads them) against the same statement
// fetched raw through the driver's cursor; the memory the loaded tab takes
// against the raw size of its values; opening the tab, painting and paging.
// The screen is opened through the module's exports, as the host does.
// PostgreSQL cases run when IBSCBS_PG_CONNINFO names a server.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "host/module.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QApplication>
#include <QScrollBar>

#include "bench/support/benchsupport.h"
#include "platform/app/offscreen.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// Demo rules generated per tax; the IBS ones are then copied under new keys up to the size wanted.
constexpr int kDemoRules = 1000;

const char* kIbsColumns =
    "nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, "
    "codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, aliquota_uf, "
    "aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
    "aliquota_total_efetiva, base_calculo, data_inicial_vigencia, data_final_vigencia";

// Bytes the process holds on its heap (in use, not merely reserved), so that
// memory freed by earlier work and reused does not hide what the tab takes;
// plus the row blocks datasets map outside the heap, and those mapped ahead.
size_t heapBytes() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd + db::RowSlabs::mappedBytes() + db::RowSlabs::readyBytes();
}

using benchsupport::pgConninfo;

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// The size of a value as the database hands it over: a text's bytes, eight
// for a number or a date, one for a flag, nothing for a null.
size_t rawSize(const db::Variant& v) {
    switch (v.type()) {
        case db::Type::Null: return 0;
        case db::Type::Text: return v.textView().size();
        case db::Type::Bool: return 1;
        default: return 8;
    }
}

// A suite database of its own with `rules` IBS rules, dropped at exit.
struct BenchDatabase {
    benchsupport::ScratchDatabase scratch;
    db::Handle* handle = scratch.handle();

    BenchDatabase(const std::string& driver, int rules) : scratch(driver, "screen" + std::to_string(rules)) {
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
        for (int64_t copy = 1; copy < rules / std::max<int64_t>(1, demo); ++copy)
            fill.execute(std::string("insert into korva_fis.parametros_ibs (id_parametros_ibs, ") + kIbsColumns +
                             ") select id_parametros_ibs + :deslocamento, " + kIbsColumns +
                             " from korva_fis.parametros_ibs where id_parametros_ibs < :passo",
                         {{"deslocamento", copy * step}, {"passo", step}});
        fill.commit();
        fill.close();
        suitedb::setRuleConflictCheck(c, true);
        if (!scratch.sqlite()) c.execute("ANALYZE", {});
    }
};

// What a raw fetch found, for the ratios of the same run.
struct RawFetch {
    double seconds = 0;
    double valueBytes = 0;  // raw size of every value of every row
    int rows = 0;
};

// The module, loaded once; the screen open on one database at a time.
struct Bench {
    std::map<std::string, std::unique_ptr<BenchDatabase>> databases;
    std::map<std::string, RawFetch> raw;
    std::string current;
    QPointer<TF_ParametrosIBS_CBS_IS> screen;

    Bench() { host::moduleLoad(); }
    ~Bench() {
        delete screen.data();
        LibExit(0, 0, 0);
        databases.clear();
        host::moduleUnload();
    }

    BenchDatabase& database(const std::string& key, const std::string& driver, int rules) {
        auto& d = databases[key];
        if (!d) d = std::make_unique<BenchDatabase>(driver, rules);
        return *d;
    }

    // The host's connection is the database's; the screen is not open.
    void use(const std::string& driver, int rules) {
        const std::string key = driver + std::to_string(rules);
        if (current == key) return;
        delete screen.data();
        QApplication::processEvents();
        BenchDatabase& d = database(key, driver, rules);
        db::Database host("Bench_Host");
        host.attach(d.handle);
        host.execute("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)");
        host.close();
        DBSync(0, reinterpret_cast<uintptr_t>(d.handle), 0);
        current = key;
    }

    db::Connection& connection(const std::string& driver, int rules) {
        use(driver, rules);
        return db::Session::connectionOf(databases[current]->handle);
    }

    // The screen open and maximized on the database, with the IBS tab loaded.
    TF_ParametrosIBS_CBS_IS& open(const std::string& driver, int rules) {
        use(driver, rules);
        if (screen) return *screen;
        Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
        screen = F_ParametrosIBS_CBS_IS;
        screen->resize(1366, 768);
        QApplication::processEvents();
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

std::string keyOf(const std::string& driver, int rules) { return driver + std::to_string(rules); }

widgets::DataGrid& gradeIBS(TF_ParametrosIBS_CBS_IS& s) { return *s.Grd_IBS; }

// Renders both parts of the grid now (grab paints whether or not a screen shows it).
void paintNow(widgets::DataGrid& grid) {
    for (widgets::GridView* v : {grid.fixedView(), grid.mainView()}) benchmark::DoNotOptimize(v->viewport()->grab());
}

// The IBS statement on the driver's own cursor, every value fetched into one
// row buffer: the floor. Returns the seconds it took.
double rawFetch(db::Connection& c, RawFetch& found) {
    const auto rw = db::rewrite(joined(taxparams::sql::regrasIBS()), c.dialect());
    const auto t0 = std::chrono::steady_clock::now();
    auto cursor = c.query(rw->statements.front().sql, {});
    std::vector<db::Variant> row(cursor->columns().size());
    found.rows = 0;
    found.valueBytes = 0;
    while (cursor->next(row.data())) {
        ++found.rows;
        for (const db::Variant& v : row) found.valueBytes += double(rawSize(v));
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_RawFetch(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    db::Connection& c = bench().connection(driver, rules);
    RawFetch found;
    for (auto _ : state) found.seconds += rawFetch(c, found);
    found.seconds /= double(state.iterations());
    bench().raw[keyOf(driver, rules)] = found;
    state.counters["rows"] = found.rows;
    state.counters["raw_bytes_per_rule"] = found.valueBytes / std::max(1, found.rows);
}

// The same statement through an engine query reading in blocks, as the tab
// does, read to its last row. Each iteration also times a raw fetch right
// before it: the machine's speed drifts by tens of percent within a minute, so
// x_raw compares reads made side by side (sum of reads over sum of raw fetches).
void BM_FullRead(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    db::Connection& c = bench().connection(driver, rules);
    db::Query q("Bench_Qr_IBS");
    q.setDatabaseName("Data_Base");
    q.setSql(taxparams::sql::regrasIBS());
    q.blockRows = 500;
    double read = 0, raw = 0;
    for (auto _ : state) {
        state.PauseTiming();
        q.close();  // the rows of the last read go first, outside the measure
        RawFetch found;
        raw += rawFetch(c, found);
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        q.open();
        q.fetchAll();
        read += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["rows"] = q.loadedCount();
    state.counters["x_raw"] = read / raw;
}

// From opening the screen (created, shown, its datasets opened) to its first
// rules painted, both parts of the grid.
void BM_FirstPaint(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    bench().use(driver, rules);
    delete bench().screen.data();
    QApplication::processEvents();
    int shown = 0;
    for (auto _ : state) {
        Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
        TF_ParametrosIBS_CBS_IS* s = F_ParametrosIBS_CBS_IS;
        paintNow(gradeIBS(*s));
        state.PauseTiming();
        shown = s->abaIBS().regras().loadedCount();
        delete s;
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["rows_read_at_paint"] = shown;
}

// Memory the IBS tab takes with every rule read and painted, against the raw
// size of the values it holds.
void BM_TabMemory(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, rules);
    size_t heap = 0;
    for (auto _ : state) {
        s.abaIBS().regras().close();
        QApplication::processEvents();
        const size_t before = heapBytes();
        s.PgC_ParametrosChange();
        s.abaIBS().regras().fetchAll();
        paintNow(gradeIBS(s));
        heap = heapBytes() - before;
    }
    const int n = std::max(1, s.abaIBS().regras().loadedCount());
    state.counters["rows"] = n;
    state.counters["heap_MiB"] = double(heap) / (1024.0 * 1024.0);
    state.counters["heap_bytes_per_rule"] = double(heap) / n;
    const RawFetch& r = bench().raw[keyOf(driver, rules)];
    if (r.valueBytes > 0) {
        state.counters["raw_bytes_per_rule"] = r.valueBytes / std::max(1, r.rows);
        state.counters["x_raw"] = double(heap) / r.valueBytes;
    }
}

// Showing the IBS tab: levels and rules reopened (the first block), formats set, buttons and grid updated.
void BM_OpenIbsTab(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, rules);
    for (auto _ : state) s.PgC_ParametrosChange();
}

// The first statement of the module's connection while the tab's rules are
// still arriving (a server's own reading of the rest, or SQLite reading it).
void BM_StatementWhileRowsArrive(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, rules);
    db::Query q("Bench_Qr_Um");
    q.setDatabaseName("Data_Base");
    q.setSqlText("select 1 from dual");
    for (auto _ : state) {
        state.PauseTiming();
        s.PgC_ParametrosChange();
        state.ResumeTiming();
        q.close();
        q.open();
    }
}

// Through every rule a page at a time, each page painted (the rules read first).
void BM_ScrollIbsRules(benchmark::State& state, std::string driver, int rules) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, rules);
    s.PgC_ParametrosChange();
    s.abaIBS().regras().fetchAll();
    QApplication::processEvents();  // the grid takes its new height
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

}  // namespace

// Fixed iteration counts: a full read of a million rules takes seconds.
#define SCREEN_BENCH(fn, size, rules, iterations)                                                           \
    BENCHMARK_CAPTURE(fn, sqlite_##size, std::string("sqlite"), rules)                                      \
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations);                             \
    BENCHMARK_CAPTURE(fn, postgres_##size, std::string("postgres"), rules)                                  \
        ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(iterations)

#define SCREEN_SIZE(size, rules)                 \
    SCREEN_BENCH(BM_RawFetch, size, rules, 1);   \
    SCREEN_BENCH(BM_FullRead, size, rules, 5);   \
    SCREEN_BENCH(BM_FirstPaint, size, rules, 5); \
    SCREEN_BENCH(BM_TabMemory, size, rules, 1);  \
    SCREEN_BENCH(BM_OpenIbsTab, size, rules, 5); \
    SCREEN_BENCH(BM_StatementWhileRowsArrive, size, rules, 3)

SCREEN_SIZE(100k, 100000);
SCREEN_BENCH(BM_ScrollIbsRules, 100k, 100000, 1);
SCREEN_SIZE(1m, 1000000);

// Targets at either size and driver: the first rules painted within 100 ms of
// opening the screen; every rule read within 1.3x of the raw fetch; the
// loaded tab in at most twice the raw size of its values.
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app::quietOffscreen();
    const int rc = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        for (const std::string size : {"100k", "1m"})
            for (const std::string d : {"sqlite", "postgres"}) {
                const std::string run = d + "_" + size;
                benchsupport::printTimeGoal("first_paint_" + run, r, "BM_FirstPaint/" + run, 100);
                benchsupport::printGoal("full_read_" + run, benchsupport::counter(r, "BM_FullRead/" + run, "x_raw"), "x",
                                        "<= 1.3x");
                benchsupport::printGoal("tab_memory_" + run, benchsupport::counter(r, "BM_TabMemory/" + run, "x_raw"),
                                        "x", "<= 2x");
            }
    });
    benchHolder().reset();  // the module unloads while Qt is still whole
    return rc;
}
