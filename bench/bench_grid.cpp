// The data grid over 100,000 rows: opening the dataset, the grid's first
// paint, scrolling through every row page by page, and the memory it takes.
// Reports only; never fails.
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include "platform/app/formatting.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <QApplication>
#include <QScrollBar>

#include "bench/support/benchsupport.h"
#include "platform/app/offscreen.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Sets both the number of rows the fixture generates and the divisor for the bytes-per-row
// counter, so the two stay in step when it changes.
constexpr int kRows = 100000;

// Resident memory of this process as Linux reports it. The offset 6 skips the "VmRSS:" label, and
// atol passes over the padding and stops at the unit, so "VmRSS:   20480 kB" gives 20480. Without
// that file or line the result is 0.
long rssKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// The database and query shared by the benchmarks. The raw handle is closed by hand in the
// destructor, while the query and the database object are owned here.
struct Fixture {
    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> database;
    std::unique_ptr<db::Query> rules;

    Fixture() {
        handle = db::Session::defaultSession().open("sqlite", {{"DATABASE", ":memory:"}});
        database = std::make_unique<db::Database>("Bench_Grid");
        database->attach(handle);
        // The table is filled by one recursive statement, with values derived from the row number
        // x. Row 5 gets level 6, state MG, rate 22.5 and effective rate 9.0. Every 50th row is
        // marked expired, which makes 2,000 of them.
        database->connection().executeScript(
            "CREATE TABLE regra (id INTEGER PRIMARY KEY, selecionado VARCHAR(1), nivel INTEGER, uf VARCHAR(2), "
            "inicio DATE, fim DATE, aliquota NUMERIC(15,4), reducao NUMERIC(15,4), efetiva NUMERIC(15,4), "
            "nome VARCHAR(60), usuario VARCHAR(30), expirada VARCHAR(1));"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
            std::to_string(kRows) +
            ") INSERT INTO regra SELECT x, '0', x % 6 + 1, CASE x % 3 WHEN 0 THEN 'SP' WHEN 1 THEN 'RJ' ELSE 'MG' END, "
            "'2026-01-01 00:00:00', NULL, 17.5 + x % 10, 60, (17.5 + x % 10) * 0.4, 'Regra ' || x, 'KORVA', "
            "CASE WHEN x % 50 = 0 THEN '1' ELSE '0' END FROM c;");
        rules = std::make_unique<db::Query>("Qr_Regra");
        rules->setDatabase(database.get());
        rules->setSqlText("select * from regra order by id");
    }
    // Teardown runs against the order of construction: the query that uses the database goes
    // first, then the database, then the handle it was attached to.
    ~Fixture() {
        rules.reset();
        database->close();
        db::Session::defaultSession().close(handle);
    }
    // Closing first makes every call read the rows again, even when the query is already open. The
    // display formats are set after each open, so they count in the timing too.
    void open() {
        rules->close();
        rules->open();
        for (const char* f : {"ALIQUOTA", "REDUCAO", "EFETIVA"}) rules->fieldByName(f).displayFormat = "#,0.0000";
    }
};

// Built on the first call and then reused. Each benchmark calls it before its timing loop, so
// filling the table is never measured.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// A grid laid out like a rule screen, with a custom-draw hook that reads the row.
std::unique_ptr<widgets::DataGrid> makeGrid(db::Dataset& ds) {
    using widgets::EditorKind;
    auto grid = std::make_unique<widgets::DataGrid>();
    auto* regra = grid->addBand("Regra", 0, true);
    auto* vigencia = grid->addBand("Vigência", 175);
    auto* valores = grid->addBand("Valores", 0);
    grid->addColumn(regra, "SELECIONADO", "", "SELECIONADO", EditorKind::CheckBox, 20);
    grid->addColumn(regra, "NIVEL", "Nível", "NIVEL", EditorKind::Text, 35);
    grid->addColumn(regra, "UF", "UF Destino", "UF", EditorKind::ButtonText, 60);
    grid->addColumn(vigencia, "INICIO", "Inicial", "INICIO", EditorKind::Date, 60);
    grid->addColumn(vigencia, "FIM", "Final", "FIM", EditorKind::DateTime, 60);
    grid->addColumn(valores, "ALIQUOTA", "Alíquota (%)", "ALIQUOTA", EditorKind::Text, 80);
    grid->addColumn(valores, "REDUCAO", "Redução (%)", "REDUCAO", EditorKind::Text, 80);
    grid->addColumn(valores, "EFETIVA", "Alíquota Efetiva (%)", "EFETIVA", EditorKind::Text, 100);
    grid->addColumn(valores, "NOME", "Nome", "NOME", EditorKind::Text, 150);
    grid->addColumn(valores, "USUARIO", "Usuário", "USUARIO", EditorKind::Text, 90);
    // Hidden, yet the draw hook still needs its value and takes it from the dataset rather than
    // from this column.
    grid->addColumn(valores, "EXPIRADA", "", "EXPIRADA", EditorKind::Text, 10)->setVisible(false);
    // Field positions are looked up once here, so the hook does no search by name for each cell it
    // draws.
    const int expired = ds.fieldIndex("EXPIRADA");
    const int level = ds.fieldIndex("NIVEL");
    // The hook holds the dataset by reference, so the dataset must outlive the grid. It reads by
    // the row being painted. Row 50 (level 3, expired) gets red text, and row 5 (level 6) gets a
    // grey UF cell unless it is selected, which leaves the selection's own background alone.
    grid->setCustomDrawCell([&ds, expired, level](const widgets::CellInfo& info, widgets::CellStyle& st) {
        if (ds.valueAt(info.row, expired).textView() == "1") st.text = Qt::red;
        if (!info.selected && info.column->fieldName() == "UF" && ds.valueAt(info.row, level).toInt() >= 6)
            st.background = QColor(240, 240, 240);
    });
    grid->setDataset(&ds);
    // A fixed size keeps the rows per page, and so the page counts, comparable between runs.
    grid->resize(1000, 600);
    return grid;
}

// Renders both parts of the grid now (grab paints whether or not the
// window is on a screen).
void paintNow(widgets::DataGrid& grid) {
    for (widgets::GridView* v : {grid.fixedView(), grid.mainView()}) benchmark::DoNotOptimize(v->viewport()->grab());
}

// Resident memory of the 100,000 rows and of a painted grid over them.
void BM_GridMemory(benchmark::State& state) {
    // Runs first, before other benchmarks leave freed memory in the heap.
    Fixture& f = fixture();
    // Starts from a closed query with pending events handled, so the baseline holds the filled
    // in-memory table but not the rows read by the query.
    f.rules->close();
    QApplication::processEvents();
    long datasetKiB = 0, gridKiB = 0;
    for (auto _ : state) {
        const long base = rssKiB();
        f.open();
        const long withRows = rssKiB();
        auto grid = makeGrid(*f.rules);
        grid->show();
        paintNow(*grid);
        // Jumps to the end and paints again, so memory the grid takes for the last rows is counted
        // as well as that for the first.
        grid->mainView()->verticalScrollBar()->setValue(grid->mainView()->verticalScrollBar()->maximum());
        paintNow(*grid);
        const long withGrid = rssKiB();
        datasetKiB = withRows - base;
        gridKiB = withGrid - withRows;
        state.PauseTiming();
        // The grid goes before the query closes, because it is still bound to it. Both happen with
        // the timer paused.
        grid.reset();
        f.rules->close();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["dataset_MiB"] = double(datasetKiB) / 1024.0;
    state.counters["grid_MiB"] = double(gridKiB) / 1024.0;
    // A grid growth of 1,000 KiB over 100,000 rows gives 10.24 bytes per row.
    state.counters["bytes_per_row_grid"] = double(gridKiB) * 1024.0 / kRows;
}
// One iteration only: a second would start from a heap already grown by the first, and the
// differences would shrink.
BENCHMARK(BM_GridMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDataset(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) f.open();
    state.counters["rows"] = f.rules->recordCount();
}
BENCHMARK(BM_OpenDataset)->Unit(benchmark::kMillisecond);

// From an open dataset to a painted grid: build, bind, show, paint.
void BM_GridFirstPaint(benchmark::State& state) {
    Fixture& f = fixture();
    // Opened outside the loop, so reading the rows is not part of the first-paint time.
    f.open();
    for (auto _ : state) {
        auto grid = makeGrid(*f.rules);
        grid->show();
        paintNow(*grid);
        // Destroying the grid and handling the events that follow are kept out of the measurement.
        state.PauseTiming();
        grid.reset();
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GridFirstPaint)->Unit(benchmark::kMillisecond);

// Every row on screen once: page down from the first row to the last.
void BM_GridScrollAllRows(benchmark::State& state) {
    Fixture& f = fixture();
    f.open();
    auto grid = makeGrid(*f.rules);
    grid->show();
    paintNow(*grid);
    QScrollBar* bar = grid->mainView()->verticalScrollBar();
    long pages = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Restarted on each iteration, so the count describes one pass, while the seconds add up
        // over all passes.
        pages = 0;
        // The step is at least 1, or a page step of 0 would loop forever. With a maximum of 90 and
        // a step of 30 it stops at 0, 30, 60 and 90: four pages.
        for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep())) {
            bar->setValue(v);
            paintNow(*grid);
            ++pages;
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Back to the top for the next pass, after the manual clock has been read, so ms_per_page
        // leaves it out.
        bar->setValue(0);
    }
    state.counters["pages"] = double(pages);
    state.counters["rows_per_page"] = bar->pageStep();
    // Total time is divided by pages times passes: 16 s over 2 passes of 4,000 pages is 2 ms per
    // page.
    state.counters["ms_per_page"] = seconds * 1000.0 / (double(pages) * double(state.iterations()));
}
BENCHMARK(BM_GridScrollAllRows)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

// Target: 100,000 rows already read are on screen, painted, within 100 ms.
int main(int argc, char** argv) {
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already in the environment is kept, so the grid can also be run on a real display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app::quietOffscreen();
    QApplication qtApp(argc, argv);
    // Set before the benchmarks run, so the grids are painted with Brazilian formats.
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Only the first paint is held against a goal, in milliseconds; the other benchmarks just
    // report their times and counters.
    return benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        benchsupport::printTimeGoal("grid_first_paint_100k", r, "BM_GridFirstPaint", 100);
    });
}
