// The rule work of the parameter screen, on both drivers, the screen opened
// through the module's exports as the host does:
//  - marking every rule of the IBS tab (100,000 rules, all read) with
//    "Selecionar todos", against opening the tab and reading them;
//  - copying 1,000 marked rules to another state through "Copiar" and its
//    dialog, against the conflict statement and an insert per rule run in one
//    transaction;
//  - entering one level-1 IBS rule as a person does (level, state, city, CNAE,
//    NCM, classification, two rates, Save): the time spent waiting for the
//    database and its round trips, as the driver counts them (PostgreSQL).
// PostgreSQL cases run when IBSCBS_PG_CONNINFO names a server.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Copia.h"
#include "taxparams/conflitos.h"

#include "platform/app/messages.h"
#include "platform/app/offscreen.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "host/module.h"
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"
#include "platform/widgets/lookupcombo.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using benchsupport::pgConninfo;
using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

constexpr int kMarkedRules = 100000;
constexpr int kCopiedRules = 1000;

const char* kIbsColumns =
    "nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, "
    "codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, aliquota_uf, "
    "aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
    "aliquota_total_efetiva, base_calculo, data_inicial_vigencia, data_final_vigencia";

// The suite databases of the benchmarks, by what they hold.
enum class Content { Marking, Copying, Entering };

struct BenchDatabase {
    benchsupport::ScratchDatabase scratch;
    db::Handle* handle = scratch.handle();

    BenchDatabase(const std::string& driver, Content content)
        : scratch(driver, content == Content::Marking ? "marks" : content == Content::Copying ? "copy" : "entry") {
        scratch.createSuite();
        db::Database d("Bench_Fill");
        d.attach(handle);
        if (content == Content::Marking) {
            // The demo rules, copied under new keys up to 100,000 (their
            // conflicts do not matter: nothing is saved).
            suitedb::generateDemoRules(scratch.conn(), 1000);
            suitedb::setRuleConflictCheck(scratch.conn(), false);
            d.startTransaction();
            for (int copy = 1; copy < kMarkedRules / 1000; ++copy)
                d.execute(std::string("insert into korva_fis.parametros_ibs (id_parametros_ibs, ") + kIbsColumns +
                              ") select id_parametros_ibs + :deslocamento, " + kIbsColumns +
                              " from korva_fis.parametros_ibs where id_parametros_ibs <= 1000",
                          {{"deslocamento", copy * 1000}});
            d.commit();
            suitedb::setRuleConflictCheck(scratch.conn(), true);
        } else if (content == Content::Copying) {
            // 1,000 level-3 rules of São Paulo (state and NCM), one per NCM,
            // in force in 2027: their copies to Paraná meet none of them. Their
            // keys are clear of those the copies take from the sequence.
            d.execute(std::string("insert into korva_fis.parametros_ibs (id_parametros_ibs, ") + kIbsColumns +
                          ") select 1000000 + row_number() over (order by id_classificacao_fiscal), 3, 'SP', null, null, "
                          "id_classificacao_fiscal, (select min(id_cclasstrib) from korva_fis.cclasstrib), '000', "
                          "'BENCH', :criada, null, null, 17.5, 0, 17.5, 0, 17.5, 0, 17.5, 1, :inicio, :fim "
                          "from (select id_classificacao_fiscal from korva_fis.classificacao_fiscal "
                          "order by id_classificacao_fiscal limit " +
                          std::to_string(kCopiedRules) + ") f",
                      {{"criada", db::DateTime::fromParts(2026, 1, 1)},
                       {"inicio", db::DateTime::fromParts(2027, 1, 1)},
                       {"fim", db::DateTime::fromParts(2027, 12, 31)}});
        } else {
            suitedb::generateDemoRules(scratch.conn(), 1000);
        }
        if (!scratch.sqlite()) scratch.conn().execute("ANALYZE", {});
        d.close();
    }
};

// The module, loaded once; the screen open on one database at a time.
struct Bench {
    std::map<std::string, std::unique_ptr<BenchDatabase>> databases;
    std::string current;
    QPointer<TF_ParametrosIBS_CBS_IS> screen;
    std::unique_ptr<app::MessageResponder> responder;

    // Message boxes are answered, and counted as failures of the run.
    Bench() {
        host::moduleLoad();
        responder = std::make_unique<app::MessageResponder>();
    }
    ~Bench() {
        delete screen.data();
        responder.reset();
        LibExit(0, 0, 0);
        databases.clear();
        host::moduleUnload();
    }

    BenchDatabase& database() { return *databases[current]; }
    db::Connection& connection() { return db::Session::connectionOf(database().handle); }

    // The screen open (maximized) on the database, its IBS tab loaded.
    TF_ParametrosIBS_CBS_IS& open(const std::string& driver, Content content) {
        const std::string key = driver + std::to_string(int(content));
        if (current != key) {
            delete screen.data();
            QApplication::processEvents();
            auto& d = databases[key];
            if (!d) d = std::make_unique<BenchDatabase>(driver, content);
            db::Database host("Bench_Host");
            host.attach(d->handle);
            host.execute("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)");
            host.close();
            DBSync(0, reinterpret_cast<uintptr_t>(d->handle), 0);
            current = key;
        }
        if (!screen) {
            Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
            screen = F_ParametrosIBS_CBS_IS;
            screen->resize(1366, 768);
            screen->show();
            QApplication::setActiveWindow(screen);
            QApplication::processEvents();
        }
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

// ---- the screen driven as a person does

QToolButton* button(TF_ParametrosIBS_CBS_IS& s, const char* name) {
    auto* b = s.findChild<QToolButton*>(name);
    if (!b) throw std::runtime_error(std::string("no button ") + name);
    return b;
}

void click(TF_ParametrosIBS_CBS_IS& s, const char* name) {
    QTest::mouseClick(button(s, name), Qt::LeftButton);
    QApplication::processEvents();
}

// The column made current and its editor opened with F2.
QWidget* openCell(TF_ParametrosIBS_CBS_IS& s, const char* column) {
    widgets::DataGrid* g = s.Grd_IBS;
    widgets::GridColumn* c = g->columnByName(column);
    if (!c) throw std::runtime_error(std::string("no column ") + column);
    g->focusColumn(c);
    QApplication::processEvents();
    QTest::keyClick(g->viewFor(c), Qt::Key_F2);
    QApplication::processEvents();
    return g->editor();
}

// Typed into the cell's editor, which stays open.
void typeInCell(TF_ParametrosIBS_CBS_IS& s, const char* column, const QString& text) {
    auto* line = qobject_cast<QLineEdit*>(openCell(s, column));
    if (!line) throw std::runtime_error(std::string(column) + " opened no text editor");
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

// Typed, then Tab.
void enterInCell(TF_ParametrosIBS_CBS_IS& s, const char* column, const QString& text) {
    typeInCell(s, column, text);
    if (QWidget* e = s.Grd_IBS->editor()) QTest::keyClick(e, Qt::Key_Tab);
    QApplication::processEvents();
}

// The drop-down opened with F4, the entry whose first column shows text taken with Enter.
void chooseInCombo(widgets::LookupComboBox* combo, const QString& text) {
    QTest::keyClick(combo, Qt::Key_F4);
    QApplication::processEvents();
    QTableView* list = combo->listView();
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == text) row = r;
    if (row < 0) throw std::runtime_error("no entry " + text.toStdString());
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
}

void chooseInCell(TF_ParametrosIBS_CBS_IS& s, const char* column, const QString& text) {
    auto* combo = qobject_cast<widgets::LookupComboBox*>(openCell(s, column));
    if (!combo) throw std::runtime_error(std::string(column) + " opened no drop-down");
    chooseInCombo(combo, text);
}

db::Variant scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values = {}) {
    db::Database d("Bench_Look");
    d.attach(bench().database().handle);
    db::Query q;
    q.setDatabase(&d);
    q.setSqlText(sql);
    for (const auto& [name, value] : values) q.paramByName(name).setValue(value);
    q.open();
    db::Variant v = q.isEmpty() ? db::Variant() : q.field(0).value();
    q.close();
    d.close();
    return v;
}

void exec(const std::string& sql) {
    db::Database d("Bench_Exec");
    d.attach(bench().database().handle);
    d.execute(sql);
    d.close();
}

// ---- marking every rule

std::map<std::string, double>& figures() {
    static std::map<std::string, double> m;
    return m;
}

// Each iteration opens the tab and reads its rules to the end, then clicks
// "Selecionar todos"; the iteration's time is the marking. The goal is the
// sum of the markings over the sum of the openings.
void BM_MarkAll(benchmark::State& state, const std::string& driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, Content::Marking);
    double opening = 0, marking = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        s.PgC_ParametrosChange();
        s.abaIBS().regras().fetchAll();
        opening += since(t0);
        const auto t1 = Clock::now();
        click(s, "b_SelecionarTodos_ICMS");
        const double t = since(t1);
        marking += t;
        state.SetIterationTime(t);
        if (s.ContarSelecionados() != s.abaIBS().regras().recordCount()) {
            state.SkipWithError("not every rule was marked");
            break;
        }
    }
    state.counters["rules"] = s.abaIBS().regras().recordCount();
    state.counters["open_ms"] = opening * 1000 / double(state.iterations());
    figures()["mark_all_" + driver] = marking / opening;
}

// ---- copying marked rules

// Clicks "Copiar" and answers its dialog: the level from each rule, the state Paraná.
void copyToParana(TF_ParametrosIBS_CBS_IS& s) {
    bool answered = false;
    // Looked for until the dialog is up (the click may first save or read).
    std::function<void(int)> answer = [&](int tries) {
        auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Copia*>(QApplication::activeModalWidget());
        if (!d) {
            if (tries > 0) QTimer::singleShot(5, [&answer, tries] { answer(tries - 1); });
            return;
        }
        const auto toggle = [](QCheckBox* box) {
            QApplication::processEvents();
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QApplication::processEvents();
        };
        toggle(d->CbRegra);
        toggle(d->CbUfDestino);
        chooseInCombo(d->LkbUFDestino, QString::fromUtf8("Paraná"));
        QTest::mouseClick(d->findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
        answered = true;
        if (d->isVisible()) d->reject();  // a failed answer leaves nothing open
    };
    QTimer::singleShot(0, [&answer] { answer(400); });
    click(s, "b_detalhe");
    if (!answered) throw std::runtime_error("the copy dialog was not answered");
}

// The reference: per rule the conflict statement of the copy and the insert,
// in one transaction on the screen's connection.
double rawCopy(const std::vector<std::vector<db::Variant>>& rules) {
    db::Database d("Bench_Raw");
    d.attach(bench().database().handle);
    const auto t0 = Clock::now();
    d.startTransaction();
    double key = 900000;
    for (const auto& r : rules) {
        taxparams::RegraCandidata c;
        c.nivel = 3;
        c.uf = "PR";
        c.classificacao = r[0].toDouble();
        c.inicio = db::DateTime::fromParts(2026, 12, 15);
        db::Query q;
        q.setDatabase(&d);
        taxparams::prepararVerificacaoDeConflito(q, taxparams::Tributo::IBS, c);
        q.open();
        if (!q.isEmpty()) throw std::runtime_error("the raw copy met a conflict");
        q.close();
        d.execute(std::string("insert into korva_fis.parametros_ibs (id_parametros_ibs, ") + kIbsColumns +
                      ") values (:k, 3, 'PR', null, null, :f, :ct, '000', 'BENCH', :agora, null, null, 17.5, 0, "
                      "17.5, 0, 17.5, 0, 17.5, 1, :inicio, null)",
                  {{"k", ++key},
                   {"f", r[0]},
                   {"ct", r[1]},
                   {"agora", db::DateTime::fromParts(2026, 12, 15, 10, 0, 0)},
                   {"inicio", db::DateTime::fromParts(2026, 12, 15)}});
    }
    d.rollback();
    const double t = since(t0);
    d.close();
    return t;
}

// Each iteration: the copies of the iteration before deleted, the tab read
// again and every rule marked, the reference run (none of it measured), then
// the copy (measured).
void BM_CopyMarked(benchmark::State& state, const std::string& driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, Content::Copying);
    std::vector<std::vector<db::Variant>> rules;
    {
        db::Database d("Bench_Rules");
        d.attach(bench().database().handle);
        db::Query q;
        q.setDatabase(&d);
        q.setSqlText("select id_classificacao_fiscal, id_cclasstrib from korva_fis.parametros_ibs where uf_destino = 'SP'");
        q.open();
        for (q.first(); !q.eof(); q.next()) rules.push_back({q.field(0).value(), q.field(1).value()});
        q.close();
        d.close();
    }
    double copy = 0, raw = 0;
    std::vector<double> ratios;  // per iteration: both sides meet the same load of the machine
    int64_t copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        exec("delete from korva_fis.parametros_ibs where uf_destino = 'PR'");
        click(s, "B_Localiza");
        s.abaIBS().regras().fetchAll();
        click(s, "b_SelecionarTodos_ICMS");
        if (s.ContarSelecionados() != kCopiedRules) {
            state.SkipWithError("the rules were not all marked");
            break;
        }
        const double rawSeconds = rawCopy(rules);
        raw += rawSeconds;
        state.ResumeTiming();
        const auto t0 = Clock::now();
        copyToParana(s);
        const double copySeconds = since(t0);
        copy += copySeconds;
        ratios.push_back(copySeconds / rawSeconds);
        state.PauseTiming();
        copied = scalar("select count(*) from korva_fis.parametros_ibs where uf_destino = 'PR'").toInt();
        state.ResumeTiming();
    }
    if (copied != kCopiedRules) state.SkipWithError("the copy did not store every rule");
    state.counters["copied"] = double(copied);
    state.counters["raw_ms"] = raw * 1000 / double(state.iterations());
    state.counters["copy_ms"] = copy * 1000 / double(state.iterations());
    figures()["copy_marked_" + driver] = benchsupport::median(ratios);
}

// ---- entering one rule

// One level-1 rule typed cell by cell and saved; the rule is deleted after
// each iteration (not measured). Counts what the connection asked of the
// server from the click on "Novo" to the end of "Gravar".
void BM_EnterRule(benchmark::State& state, const std::string& driver) {
    if (skip(state, driver)) return;
    TF_ParametrosIBS_CBS_IS& s = bench().open(driver, Content::Entering);
    const QString nivel = QString::fromStdString(
        scalar("select descricao from korva_fis.v_regras_ibs where nivel = 1").toString());
    const QString cnae = QString::fromStdString(scalar("select min(codigo_cnae) from korva_ven.cnae").toString());
    // An NCM in force today that no level-1 rule of Curitiba uses.
    const QString ncm = QString::fromStdString(
        scalar("select min(codigo_ncm) from korva_fis.classificacao_fiscal f where codigo_ncm is not null and "
               "fim_vigencia is null and inicio_vigencia <= sysdate and not exists (select 1 from "
               "korva_fis.parametros_ibs p where p.id_classificacao_fiscal = f.id_classificacao_fiscal)")
            .toString());
    const QString classificacao = QString::fromStdString(
        scalar("select min(cclass_trib) from korva_fis.cclasstrib where data_fim_vigencia is null").toString());
    db::Connection& c = bench().connection();
    db::Connection::RoundTrips total;
    double wall = 0;
    for (auto _ : state) {
        const auto before = c.roundTrips();
        const auto t0 = Clock::now();
        click(s, "Btn_NovoIBS");
        const db::Variant key = s.abaIBS().regras().fieldByName("ID_PARAMETROS_IBS").value();
        chooseInCell(s, "View_IBSDESCRICAO_REGRA_NIVEL", nivel);
        enterInCell(s, "View_IBSUF_DESTINO", "PR");
        enterInCell(s, "View_IBSMUNICIPIO_DESTINO", "4106902");  // Curitiba
        chooseInCell(s, "View_IBSID_CNAE", cnae);
        enterInCell(s, "View_IBSID_CLASSIFICACAO_FISCAL", ncm);
        chooseInCell(s, "View_IBSID_CCLASSTRIB", classificacao);
        enterInCell(s, "View_IBSALIQUOTA_UF", "17,5");
        typeInCell(s, "View_IBSALIQUOTA_MUNICIPIO", "2,5");
        click(s, "Btn_GravarIBS");
        wall += since(t0);
        const auto after = c.roundTrips();
        total.count += after.count - before.count;
        total.seconds += after.seconds - before.seconds;
        state.SetIterationTime(after.seconds - before.seconds);
        state.PauseTiming();
        if (s.abaIBS().regras().state() != db::DatasetState::Browse || !bench().responder->shown().empty()) {
            for (const auto& m : bench().responder->shown()) std::fprintf(stderr, "shown: %s\n", m.text.toUtf8().constData());
            state.SkipWithError("the rule was not saved");
            break;
        }
        exec("delete from korva_fis.parametros_ibs where id_parametros_ibs = " + key.toString());
        click(s, "B_Localiza");
        state.ResumeTiming();
    }
    const double n = double(state.iterations());
    state.counters["round_trips"] = double(total.count) / n;
    state.counters["database_ms"] = total.seconds * 1000 / n;
    state.counters["wall_ms"] = wall * 1000 / n;
    figures()["entry_database_ms_" + driver] = total.seconds * 1000 / n;
    figures()["entry_round_trips_" + driver] = double(total.count) / n;
}

}  // namespace

BENCHMARK_CAPTURE(BM_MarkAll, sqlite, std::string("sqlite"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_MarkAll, postgres, std::string("postgres"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CopyMarked, sqlite, std::string("sqlite"))->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CopyMarked, postgres, std::string("postgres"))->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_EnterRule, postgres, std::string("postgres"))->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Targets: marking every rule within a tenth of opening them; the copy within
// twice its statements run raw; one rule entered with under 50 ms of waiting
// for the server (its round trips are reported beside it).
int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    app::quietOffscreen();
    const int rc = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results&) {
        const auto figure = [](const std::string& name) {
            const auto it = figures().find(name);
            return it == figures().end() ? -1.0 : it->second;
        };
        for (const std::string d : {"sqlite", "postgres"}) {
            benchsupport::printGoal("mark_all_100k_" + d, figure("mark_all_" + d), "x", "<= 0.1x");
            benchsupport::printGoal("copy_marked_1000_" + d, figure("copy_marked_" + d), "x", "<= 2x");
        }
        benchsupport::printGoal("enter_rule_database_postgres", figure("entry_database_ms_postgres"), " ms", "< 50 ms");
        const double trips = figure("entry_round_trips_postgres");
        if (trips >= 0) std::printf("enter_rule_round_trips_postgres: %.0f\n", trips);
    });
    benchHolder().reset();  // the module unloads while Qt is still whole
    return rc;
}
