// The database's conflict check of rules: inserting 10,000 rules in one
// transaction with the check on against the same inserts with it off, on both
// drivers. The rules are the demo rules of a tax (many scopes, several periods
// per scope, so the check finds neighbours to compare), one statement per rule
// sent as the module's cached writes send them (the driver's prepared
// statement; on PostgreSQL in pipelined batches inside the transaction), the
// smallest cost an insert has. PostgreSQL runs when IBSCBS_PG_CONNINFO names a
// server.
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"

#include "platform/db/error.h"
#include "platform/db/session.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRules = 10000;

using benchsupport::pgConninfo;

// A suite database of its own, dropped afterwards.
struct BenchDb : benchsupport::ScratchDatabase {
    BenchDb(const std::string& driver, const std::string& tag) : ScratchDatabase(driver, "trigger_" + tag) {
        createSuite();
    }
};

const char* const kColumns[] = {"id_parametros_cbs", "nivel", "uf_destino", "municipio_destino", "id_cnae",
                                "id_classificacao_fiscal", "id_cclasstrib", "codigo_sit_tributaria_ibscbs",
                                "usuario_criacao", "data_criacao", "aliquota", "aliquota_reducao",
                                "aliquota_efetiva", "base_calculo", "data_inicial_vigencia", "data_final_vigencia"};

std::string columnList() {
    std::string s;
    for (const char* c : kColumns) s += (s.empty() ? "" : ", ") + std::string(c);
    return s;
}

// kRules CBS demo rules, read once per driver (the generator's work is not measured).
const std::vector<std::vector<db::Variant>>& demoRules(BenchDb& b, const std::string& driver) {
    static std::map<std::string, std::vector<std::vector<db::Variant>>> cache;
    auto& rows = cache[driver];
    if (!rows.empty()) return rows;
    suitedb::generateDemoRules(b.conn(), kRules);
    auto cur = b.conn().query("SELECT " + columnList() + " FROM " +
                              suitedb::nativeName(b.conn(), "korva_fis.parametros_cbs") + " ORDER BY id_parametros_cbs", {});
    std::vector<db::Variant> row(std::size(kColumns));
    while (cur->next(row.data())) rows.push_back(row);
    cur.reset();
    b.conn().executeScript("DELETE FROM " + suitedb::nativeName(b.conn(), "korva_fis.parametros_ibs") + ";\nDELETE FROM " +
                           suitedb::nativeName(b.conn(), "korva_fis.parametros_cbs") + ";");
    return rows;
}

std::map<std::string, double>& ratios() {
    static std::map<std::string, double> m;
    return m;
}

// One run: the rules inserted into an empty table in one transaction; seconds.
double insertAll(db::Connection& c, const std::string& sql, const std::string& clear,
                 const std::vector<std::vector<db::Variant>>& rules) {
    c.executeScript(clear);
    const auto t0 = std::chrono::steady_clock::now();
    c.begin();
    c.executeMany(sql, rules);
    c.commit();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Each iteration inserts the rules with the check off and then on, on the same
// database, so both sides meet the same load of the machine; the iteration's
// time is the run with the check. The goal is the median of the iterations'
// ratios.
void BM_InsertRules(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (driver == "postgres" && pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return;
    }
    BenchDb b(driver, "db");
    const auto& rules = demoRules(b, driver);
    db::Connection& c = b.conn();
    std::string sql = "INSERT INTO " + suitedb::nativeName(c, "korva_fis.parametros_cbs") + " (" + columnList() +
                      ") VALUES (";
    for (size_t i = 0; i < std::size(kColumns); ++i)
        sql += (i ? ", " : "") + std::string(b.sqlite() ? "?" : "$") + std::to_string(i + 1);
    sql += ")";
    // Every run starts from an empty table, without the dead rows of the run before.
    const std::string clear = (b.sqlite() ? "DELETE FROM " : "TRUNCATE ") +
                              suitedb::nativeName(c, "korva_fis.parametros_cbs");
    std::vector<double> pairs;
    double without = 0, with = 0;
    for (auto _ : state) {
        suitedb::setRuleConflictCheck(c, false);
        const double off = insertAll(c, sql, clear, rules);
        suitedb::setRuleConflictCheck(c, true);
        const double on = insertAll(c, sql, clear, rules);
        state.SetIterationTime(on);
        pairs.push_back(on / off);
        without += off, with += on;
    }
    const double median = benchsupport::median(pairs);
    state.counters["rules"] = double(rules.size());
    state.counters["without_ms"] = without * 1000 / double(state.iterations());
    state.counters["with_ms"] = with * 1000 / double(state.iterations());
    state.counters["ratio"] = median;
    ratios()[driver] = median;
}
BENCHMARK_CAPTURE(BM_InsertRules, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);
BENCHMARK_CAPTURE(BM_InsertRules, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string driver : {"sqlite", "postgres"})
        if (const auto it = ratios().find(driver); it != ratios().end())
            std::printf("goal trigger_insert_%s: %.2fx target 1.5x\n", driver.c_str(), it->second);
    return 0;
}
