// The succession of rules (taxparams/sucessao.h): 10,000 marked IBS rules of
// 2026 succeeded on 01/01/2027 with typed rates (read by key, every successor
// checked against the stored rules, the old rules ended, new keys drawn, the
// successors inserted, in one transaction), against a raw transaction that
// ends and inserts the same rules on the same driver (the driver's prepared
// statements, pipelined on PostgreSQL), with the database's conflict check
// and history on for both. PostgreSQL runs when IBSCBS_PG_CONNINFO names a
// server.
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"
#include "taxparams/statements.h"
#include "taxparams/sucessao.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/session.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRules = 10000;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::map<std::string, double>& ratios() {
    static std::map<std::string, double> m;
    return m;
}

db::DateTime day(int y, int m, int d) { return db::DateTime::fromParts(y, m, d); }

// Native statement text with placeholders for the driver.
std::string placeholders(bool lite, size_t n, size_t first = 1) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? ", " : "") + (lite ? std::string("?") : "$" + std::to_string(first + i));
    return s;
}

struct SuccessionDb {
    benchsupport::ScratchDatabase scratch;
    std::unique_ptr<db::Database> database;
    std::vector<std::vector<db::Variant>> rules;  // the 2026 rules, in insert-column order
    std::string table, insert, end;

    explicit SuccessionDb(const std::string& driver) : scratch(driver, "succession") {
        scratch.createSuite();
        db::Connection& c = scratch.conn();
        const bool lite = scratch.sqlite();
        table = suitedb::nativeName(c, "korva_fis.parametros_ibs");
        const auto& cols = taxparams::sql::colunasDaRegra(taxparams::Tributo::IBS);
        std::string list;
        for (const std::string& col : cols) list += (list.empty() ? "" : ", ") + col;
        insert = "INSERT INTO " + table + " (" + list + ") VALUES (" + placeholders(lite, cols.size()) + ")";
        end = "UPDATE " + table + " SET data_final_vigencia = " + (lite ? "?" : "$1") +
              ", usuario_alteracao = " + (lite ? "?" : "$2") + ", data_alteracao = " + (lite ? "?" : "$3") +
              " WHERE id_parametros_ibs = " + (lite ? "?" : "$4");
        // Level-3 rules (state and NCM), one per pair: no two share a scope.
        std::vector<std::string> ufs;
        auto cur = c.query("SELECT uf FROM " + suitedb::nativeName(c, "korva_mat.estado") + " ORDER BY uf", {});
        for (db::Variant v; cur->next(&v);) ufs.push_back(v.toString());
        cur.reset();
        std::vector<double> ncms;
        cur = c.query("SELECT id_classificacao_fiscal FROM " + suitedb::nativeName(c, "korva_fis.classificacao_fiscal") +
                          " ORDER BY id_classificacao_fiscal",
                      {});
        for (db::Variant v; cur->next(&v) && ncms.size() * ufs.size() < size_t(kRules);) ncms.push_back(v.toDouble());
        cur.reset();
        for (int i = 0; i < kRules; ++i) {
            std::vector<db::Variant> r(cols.size());
            r[0] = db::Variant(double(1000000 + i));  // above the keys the sequence gives
            r[1] = db::Variant(3);
            r[2] = db::Variant(ufs[size_t(i) % ufs.size()]);
            r[5] = db::Variant(ncms[size_t(i) / ufs.size()]);
            r[6] = db::Variant(1);
            r[7] = db::Variant("000");
            r[8] = db::Variant("BENCH");
            r[9] = db::Variant(day(2025, 12, 1));
            r[12] = db::Variant(0.1);
            r[13] = db::Variant(0.0);
            r[14] = db::Variant(0.1);
            r[15] = db::Variant(0.0);
            r[16] = db::Variant(0.1);
            r[17] = db::Variant(0.0);
            r[18] = db::Variant(0.1);
            r[19] = db::Variant(1);
            r[20] = db::Variant(day(2026, 1, 1));
            rules.push_back(std::move(r));
        }
        database = std::make_unique<db::Database>("Bench_Sucessao_" + driver);
        database->attach(scratch.handle());
    }

    // The 2026 rules alone in the table (not measured).
    void reset() {
        db::Connection& c = scratch.conn();
        c.executeScript((scratch.sqlite() ? "DELETE FROM " : "TRUNCATE ") + table);
        suitedb::setRuleConflictCheck(c, false);
        c.begin();
        c.executeMany(insert, rules);
        c.commit();
        suitedb::setRuleConflictCheck(c, true);
        if (!scratch.sqlite()) c.executeScript("ANALYZE " + table);
    }
};

taxparams::PedidoDeSucessao pedido() {
    taxparams::PedidoDeSucessao p;
    p.tributo = taxparams::Tributo::IBS;
    p.dia = day(2027, 1, 1);
    p.aliquotas.modo = taxparams::ModoAliquotas::Informadas;
    p.aliquotas.uf = *taxparams::Decimal::ler("0,05");
    p.aliquotas.municipio = *taxparams::Decimal::ler("0,05");
    return p;
}

// The succession as the screen runs it for kRules marked rules; seconds.
double withEngine(SuccessionDb& s, const std::vector<double>& keys) {
    const auto t0 = Clock::now();
    const auto regras = taxparams::lerRegrasPorChave(*s.database, taxparams::Tributo::IBS, keys);
    const auto feitas = taxparams::suceder(*s.database, pedido(), regras);
    const double t = seconds(t0);
    if (feitas.size() != size_t(kRules)) throw db::Error("the succession did not succeed every rule");
    return t;
}

// The same ends and inserts, with every value known beforehand; seconds.
double raw(SuccessionDb& s) {
    std::vector<std::vector<db::Variant>> ends, successors;
    const db::DateTime now = db::DateTime::now();
    const auto p = pedido();
    for (const auto& r : s.rules) {
        ends.push_back({db::Variant(day(2026, 12, 31)), db::Variant("BENCH"), db::Variant(now), r[0]});
        taxparams::RegraVigente old;
        old.id = r[0].toDouble();
        old.colunas = r;
        std::vector<db::Variant> n = taxparams::regraSucessora(taxparams::Tributo::IBS, old, p, "BENCH", now);
        n[0] = db::Variant(old.id + 1000000);  // 2,000,000 on
        successors.push_back(std::move(n));
    }
    db::Connection& c = s.scratch.conn();
    const auto t0 = Clock::now();
    c.begin();
    c.executeMany(s.end, ends);
    c.executeMany(s.insert, successors);
    c.commit();
    return seconds(t0);
}

// Each iteration runs both on the same database, from the same rules, so both
// meet the same load of the machine; the iteration's time is the engine's.
void BM_SucceedRules(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (driver == "postgres" && benchsupport::pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return;
    }
    SuccessionDb s(driver);
    std::vector<double> keys;
    for (const auto& r : s.rules) keys.push_back(r[0].toDouble());
    std::vector<double> pairs;
    double engineTotal = 0, rawTotal = 0;
    for (auto _ : state) {
        s.reset();
        const double e = withEngine(s, keys);
        s.reset();
        const double r = raw(s);
        state.SetIterationTime(e);
        pairs.push_back(e / r);
        engineTotal += e, rawTotal += r;
    }
    const double median = benchsupport::median(pairs);
    state.counters["rules"] = kRules;
    state.counters["engine_ms"] = engineTotal * 1000 / double(state.iterations());
    state.counters["raw_ms"] = rawTotal * 1000 / double(state.iterations());
    state.counters["ratio"] = median;
    ratios()[driver] = median;
}
BENCHMARK_CAPTURE(BM_SucceedRules, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_SucceedRules, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string driver : {"sqlite", "postgres"})
        if (const auto it = ratios().find(driver); it != ratios().end())
            std::printf("goal succession_10k_%s: %.2fx target <= 2x\n", driver.c_str(), it->second);
    return 0;
}
