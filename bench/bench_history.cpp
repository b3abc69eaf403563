// The history of rules, on both drivers:
// - writing: 10,000 rules inserted and then each updated, in one transaction,
//   with the history on against the same with it off (the conflict check on in
//   both, as the database runs); one statement per rule as the module's cached
//   writes send them (the driver's prepared statement; pipelined on PostgreSQL);
// - reading: the history of one rule among 1,000,000 history rows, as the
//   "&Histórico" dialog reads it (the module's statement through the engine,
//   every column turned into changes), next to an indexed query of the raw
//   driver API on the table that stores the history, reading the same rows.
// PostgreSQL runs when IBSCBS_PG_CONNINFO names a server.
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"

#include "suitedb/suitedb.h"
#include "taxparams/historico.h"

#include "platform/db/database.h"
#include "platform/db/session.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using benchsupport::pgConninfo;

constexpr int kRules = 10000;
constexpr int kHistoryRows = 1000000;
constexpr int kRulesInHistory = 200000;  // five history rows per rule

bool noServer(benchmark::State& state, const std::string& driver) {
    if (driver != "postgres" || !pgConninfo().empty()) return false;
    state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
    return true;
}

const char* const kColumns[] = {"id_parametros_cbs", "nivel", "uf_destino", "municipio_destino", "id_cnae",
                                "id_classificacao_fiscal", "id_cclasstrib", "codigo_sit_tributaria_ibscbs",
                                "usuario_criacao", "data_criacao", "aliquota", "aliquota_reducao",
                                "aliquota_efetiva", "base_calculo", "data_inicial_vigencia", "data_final_vigencia"};

std::string placeholder(bool sqlite, size_t i) { return (sqlite ? "?" : "$") + std::to_string(i); }

std::map<std::string, double>& writeRatios() {
    static std::map<std::string, double> m;
    return m;
}

// One run: the rules inserted and then updated (new rate, changer stamp) in
// one transaction, into an empty table; seconds.
double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double writeAll(db::Connection& c, const std::string& insert, const std::string& update,
                const std::vector<std::vector<db::Variant>>& rules, const std::vector<std::vector<db::Variant>>& updates,
                double* cpu) {
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = threadCpu();
    c.begin();
    c.executeMany(insert, rules);
    c.executeMany(update, updates);
    c.commit();
    *cpu = threadCpu() - c0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration writes the rules with the history off and then on, on the
// same database, so both sides meet the same load of the machine; the
// iteration's time is the run with the history. The goal is the median of the
// iterations' ratios.
void BM_WriteRules(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (noServer(state, driver)) return;
    benchsupport::ScratchDatabase b(driver, "history_write");
    b.createSuite();
    db::Connection& c = b.conn();
    const std::string table = suitedb::nativeName(c, "korva_fis.parametros_cbs");
    std::string columns;
    for (const char* col : kColumns) columns += (columns.empty() ? "" : ", ") + std::string(col);
    suitedb::generateDemoRules(c, kRules);
    std::vector<std::vector<db::Variant>> rules, updates;
    {
        auto cur = c.query("SELECT " + columns + " FROM " + table + " ORDER BY id_parametros_cbs", {});
        std::vector<db::Variant> row(std::size(kColumns));
        while (cur->next(row.data())) rules.push_back(row);
    }
    for (const auto& r : rules)
        updates.push_back({db::Variant(r[10].toDouble() + 0.5), db::Variant("BENCH"), db::Variant(db::DateTime::now()), r[0]});
    std::string insert = "INSERT INTO " + table + " (" + columns + ") VALUES (";
    for (size_t i = 0; i < std::size(kColumns); ++i) insert += (i ? ", " : "") + placeholder(b.sqlite(), i + 1);
    insert += ")";
    const std::string update = "UPDATE " + table + " SET aliquota = " + placeholder(b.sqlite(), 1) +
                               ", usuario_alteracao = " + placeholder(b.sqlite(), 2) + ", data_alteracao = " +
                               placeholder(b.sqlite(), 3) + " WHERE id_parametros_cbs = " + placeholder(b.sqlite(), 4);
    // Every run starts from an empty table (emptied with the history off).
    const std::string clear = (b.sqlite() ? "DELETE FROM " : "TRUNCATE ") + table;
    std::vector<double> pairs, cpuPairs;
    double without = 0, with = 0;
    for (auto _ : state) {
        double cpuOff = 0, cpuOn = 0;
        suitedb::setRuleHistory(c, false);
        c.executeScript(clear);
        const double off = writeAll(c, insert, update, rules, updates, &cpuOff);
        c.executeScript(clear);
        suitedb::setRuleHistory(c, true);
        const double on = writeAll(c, insert, update, rules, updates, &cpuOn);
        state.SetIterationTime(on);
        pairs.push_back(on / off);
        cpuPairs.push_back(cpuOn / cpuOff);
        without += off, with += on;
    }
    const double median = benchsupport::median(pairs);
    // This thread's processor time (SQLite's whole work; on PostgreSQL only
    // the client's): less disturbed by other processes of the machine.
    state.counters["cpu_ratio"] = benchsupport::median(cpuPairs);
    state.counters["rules"] = double(rules.size());
    state.counters["without_ms"] = without * 1000 / double(state.iterations());
    state.counters["with_ms"] = with * 1000 / double(state.iterations());
    state.counters["ratio"] = median;
    writeRatios()[driver] = median;
}
BENCHMARK_CAPTURE(BM_WriteRules, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_WriteRules, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A suite database whose history holds kHistoryRows rows of kRulesInHistory
// CBS rules, made once per driver and kept for the process.
struct HistoryDb {
    benchsupport::ScratchDatabase scratch;
    std::unique_ptr<db::Database> database;

    explicit HistoryDb(const std::string& driver) : scratch(driver, "history_read") {
        scratch.createSuite();
        const bool lite = scratch.sqlite();
        const std::string rows = lite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                            std::to_string(kHistoryRows) + ") "
                                      : "WITH n(i) AS (SELECT generate_series(1, " + std::to_string(kHistoryRows) + ")) ";
        // Each row an update of a CBS rate and end of validity, as the triggers
        // store it: SQLite's columns per changed value, PostgreSQL's rule rows
        // before and after.
        const std::string regra = "i % " + std::to_string(kRulesInHistory) + " + 1";
        const auto linhaCbs = [&](const std::string& aliquota, const std::string& alteracao, const std::string& fim) {
            return "ROW(" + regra + ", 1, 'SP', NULL, NULL, NULL, NULL, NULL, 'ANA', '2025-12-01 00:00:00', " + alteracao +
                   ", " + aliquota + ", NULL, NULL, NULL, NULL, " + fim + ")::korva_fis.parametros_cbs";
        };
        const std::string fill =
            lite ? "INSERT INTO korva_fis__historico_parametros (tributo, id_parametros, operacao, data_operacao, usuario, "
                   "antes_aliquota, depois_aliquota, antes_data_final_vigencia, depois_data_final_vigencia) " + rows +
                       "SELECT 'CBS', " + regra + ", 'ALTERACAO', '2026-01-01 00:00:00', 'BENCH', i % 100, i % 100 + 0.5, "
                       "NULL, '2027-12-31 00:00:00' FROM n;ANALYZE;"
                 : "INSERT INTO korva_fis.historico_parametros_dados (tributo, id_parametros, operacao, data_operacao, "
                   "usuario, antes_cbs, depois_cbs) " + rows + "SELECT 'CBS', " + regra + ", 'ALTERACAO', "
                   "'2026-01-01 00:00:00', 'BENCH', " + linhaCbs("i % 100", "NULL, NULL", "NULL") + ", " +
                       linhaCbs("i % 100 + 0.5", "'BENCH', '2026-01-01 00:00:00'", "'2027-12-31 00:00:00'") +
                       " FROM n;ANALYZE korva_fis.historico_parametros_dados;";
        scratch.conn().executeScript(fill);
        database = std::make_unique<db::Database>("Bench_History_" + driver);
        database->attach(scratch.handle());
    }
    static std::unique_ptr<HistoryDb> sqlite, postgres;
    static HistoryDb& of(const std::string& driver) {
        auto& slot = driver == "sqlite" ? sqlite : postgres;
        if (!slot) slot = std::make_unique<HistoryDb>(driver);
        return *slot;
    }
};
std::unique_ptr<HistoryDb> HistoryDb::sqlite, HistoryDb::postgres;

// One rule's history as the dialog reads it.
void BM_RuleHistory(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (noServer(state, driver)) return;
    HistoryDb& h = HistoryDb::of(driver);
    int64_t k = 1;
    size_t changes = 0;
    for (auto _ : state) {
        const double rule = double(1 + (k++ * 7919) % kRulesInHistory);
        changes = taxparams::historicoDaRegra(h.database->databaseName(), taxparams::Tributo::CBS, rule).size();
        benchmark::DoNotOptimize(changes);
    }
    state.counters["changes"] = double(changes);
}

// The raw driver API: the same rows (the rule's history, newest first, every
// column) read by an indexed query of the table that stores them, statement
// prepared once, every value fetched.
void BM_PointQuery(benchmark::State& state, const std::string& driver) {
    if (noServer(state, driver)) return;
    HistoryDb& h = HistoryDb::of(driver);
    int64_t k = 1;
    size_t rows = 0;
    if (driver == "sqlite") {
        sqlite3* c = nullptr;
        sqlite3_open_v2(h.scratch.path().c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c,
                           "select * from korva_fis__historico_parametros where tributo = 'CBS' and id_parametros = ? "
                           "order by id_historico desc",
                           -1, &st, nullptr);
        for (auto _ : state) {
            sqlite3_bind_int64(st, 1, 1 + (k++ * 7919) % kRulesInHistory);
            rows = 0;
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int i = 0, n = sqlite3_column_count(st); i < n; ++i)
                    if (sqlite3_column_type(st, i) == SQLITE_TEXT)
                        benchmark::DoNotOptimize(sqlite3_column_text(st, i));
                    else
                        benchmark::DoNotOptimize(sqlite3_column_double(st, i));
                ++rows;
            }
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(c);
    } else {
        PGconn* c = PQconnectdb(h.scratch.conninfo().c_str());
        PQclear(PQprepare(c, "p",
                          "select * from korva_fis.historico_parametros_dados where tributo = 'CBS' and "
                          "id_parametros = $1 order by id_historico desc",
                          1, nullptr));
        for (auto _ : state) {
            const std::string key = std::to_string(1 + (k++ * 7919) % kRulesInHistory);
            const char* values[1] = {key.c_str()};
            PGresult* res = PQexecPrepared(c, "p", 1, values, nullptr, nullptr, 0);
            rows = size_t(PQntuples(res));
            for (int r = 0; r < PQntuples(res); ++r)
                for (int i = 0; i < PQnfields(res); ++i) benchmark::DoNotOptimize(PQgetvalue(res, r, i));
            PQclear(res);
        }
        PQfinish(c);
    }
    state.counters["rows"] = double(rows);
}

BENCHMARK_CAPTURE(BM_RuleHistory, sqlite, std::string("sqlite"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointQuery, sqlite, std::string("sqlite"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RuleHistory, postgres, std::string("postgres"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointQuery, postgres, std::string("postgres"))->Unit(benchmark::kMicrosecond);

}  // namespace

// Targets: writing with the history costs at most 1.3 times writing without
// it; one rule's history among 1,000,000 rows at most twice a point query.
int main(int argc, char** argv) {
    const int status = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        for (const std::string driver : {"sqlite", "postgres"})
            if (const auto it = writeRatios().find(driver); it != writeRatios().end())
                std::printf("goal history_write_%s: %.2fx target 1.3x\n", driver.c_str(), it->second);
        benchsupport::printRatioGoal("rule_history_1m_sqlite", r, "BM_RuleHistory/sqlite", "BM_PointQuery/sqlite", 2);
        benchsupport::printRatioGoal("rule_history_1m_postgres", r, "BM_RuleHistory/postgres", "BM_PointQuery/postgres",
                                     2);
    });
    std::fflush(stdout);
    HistoryDb::sqlite.reset();
    HistoryDb::postgres.reset();
    return status;
}
