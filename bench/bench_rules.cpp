// The conflict check of a rule being saved, against 1,000,000 stored rules of
// one tax, next to a raw indexed point query on the same driver (the cheapest
// read a database can do): what a user waits for on every save.
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"

#include "suitedb/suitedb.h"
#include "taxparams/conflitos.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using benchsupport::pgConninfo;

constexpr int kRules = 1000000;

// A suite database with kRules IBS rules, made once per driver and kept for
// the process; dropped at exit.
struct RuleDb {
    benchsupport::ScratchDatabase scratch;
    std::unique_ptr<db::Database> database;

    explicit RuleDb(const std::string& driver) : scratch(driver, "rules") {
        scratch.createSuite();
        db::Connection& c = scratch.conn();
        // The stored rules share scopes on purpose (many per index entry):
        // the database's own conflict check stays off while they are loaded.
        suitedb::setRuleConflictCheck(c, false);
        // Rules spread over levels 1 to 5, each with the keys its level carries.
        const bool lite = scratch.sqlite();
        const std::string table = lite ? "korva_fis__parametros_ibs" : "korva_fis.parametros_ibs";
        const std::string rows = lite
                                     ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                           std::to_string(kRules) + ") "
                                     : "WITH n(i) AS (SELECT generate_series(1, " + std::to_string(kRules) + ")) ";
        const std::string uf = "substr('SPRJMGPRSCRSBAPEGO', 1 + 2 * (i % 9), 2)";
        c.executeScript("INSERT INTO " + table +
                        " (id_parametros_ibs, nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, "
                        "data_inicial_vigencia) " + rows +
                        "SELECT i, 1 + i % 5, " + uf + ", CASE WHEN i % 5 = 0 THEN i END, "
                        "CASE WHEN i % 5 IN (0, 1, 3) THEN i % 1332 + 1 END, "
                        "CASE WHEN i % 5 IN (0, 1, 2) THEN i % 10000 + 1 END, "
                        "'2026-01-01 00:00:00' FROM n" +
                        (lite ? ";ANALYZE;" : ";ANALYZE korva_fis.parametros_ibs;"));
        database = std::make_unique<db::Database>("Bench_Rules_" + driver);
        database->attach(scratch.handle());
    }
    // Made on first use, dropped by main before the engine's own statics go.
    static std::unique_ptr<RuleDb> sqlite, postgres;
    static RuleDb& of(const std::string& driver) {
        auto& slot = driver == "sqlite" ? sqlite : postgres;
        if (!slot) slot = std::make_unique<RuleDb>(driver);
        return *slot;
    }
};
std::unique_ptr<RuleDb> RuleDb::sqlite, RuleDb::postgres;

bool noServer(benchmark::State& state, const std::string& driver) {
    if (driver != "postgres" || !pgConninfo().empty()) return false;
    state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
    return true;
}

// A level-1 rule (state, city, CNAE, NCM) saved as the screen checks it.
void BM_ConflictCheck(benchmark::State& state, const std::string& driver) {
    if (noServer(state, driver)) return;
    RuleDb& r = RuleDb::of(driver);
    // The scope of stored rule 500000 (a level-1 rule: i % 5 == 0).
    taxparams::RegraCandidata regra;
    regra.nivel = 1;
    regra.municipio = 500000;
    regra.cnae = 500000 % 1332 + 1;
    regra.classificacao = 500000 % 10000 + 1;
    regra.uf = std::string("SPRJMGPRSCRSBAPEGO").substr(2 * (500000 % 9), 2);
    regra.inicio = db::DateTime::fromParts(2026, 6, 1);
    db::Query q;
    q.setDatabase(r.database.get());
    bool found = false;
    for (auto _ : state) {
        taxparams::prepararVerificacaoDeConflito(q, taxparams::Tributo::IBS, regra);
        q.open();
        found = !q.isEmpty();
        q.close();
    }
    state.counters["conflict_found"] = found ? 1 : 0;
    if (driver == "postgres") {
        // Which index served the checks.
        db::Query used;
        used.setDatabase(r.database.get());
        used.setSqlText("select pg_stat_force_next_flush() from dual");
        used.open();
        used.close();
        used.setSqlText("select indexrelname from pg_stat_user_indexes where relname = 'parametros_ibs' "
                        "and idx_scan > 0 order by idx_scan desc");
        used.open();
        if (!used.isEmpty()) state.SetLabel("index " + used.field(0).asString());
    }
}

// The raw driver API: one primary-key read, statement prepared once.
void BM_PointQuery(benchmark::State& state, const std::string& driver) {
    if (noServer(state, driver)) return;
    RuleDb& r = RuleDb::of(driver);
    if (driver == "sqlite") {
        sqlite3* c = nullptr;
        sqlite3_open_v2(r.scratch.path().c_str(), &c, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(c, "select id_parametros_ibs from korva_fis__parametros_ibs where id_parametros_ibs = ?", -1,
                           &st, nullptr);
        int64_t k = 1;
        for (auto _ : state) {
            sqlite3_bind_int64(st, 1, 1 + (k++ * 7919) % kRules);
            while (sqlite3_step(st) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        sqlite3_close(c);
    } else {
        PGconn* c = PQconnectdb(r.scratch.conninfo().c_str());
        PQclear(PQprepare(c, "p", "select id_parametros_ibs from korva_fis.parametros_ibs where id_parametros_ibs = $1",
                          1, nullptr));
        int64_t k = 1;
        for (auto _ : state) {
            const std::string key = std::to_string(1 + (k++ * 7919) % kRules);
            const char* values[1] = {key.c_str()};
            PGresult* res = PQexecPrepared(c, "p", 1, values, nullptr, nullptr, 0);
            benchmark::DoNotOptimize(PQntuples(res));
            PQclear(res);
        }
        PQfinish(c);
    }
}

BENCHMARK_CAPTURE(BM_ConflictCheck, sqlite, std::string("sqlite"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointQuery, sqlite, std::string("sqlite"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConflictCheck, postgres, std::string("postgres"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PointQuery, postgres, std::string("postgres"))->Unit(benchmark::kMicrosecond);

}  // namespace

// Target: a conflict check against 1,000,000 rules costs at most twice a raw point query.
int main(int argc, char** argv) {
    const int status = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        benchsupport::printRatioGoal("conflict_check_1m_sqlite", r, "BM_ConflictCheck/sqlite", "BM_PointQuery/sqlite", 2);
        benchsupport::printRatioGoal("conflict_check_1m_postgres", r, "BM_ConflictCheck/postgres",
                                     "BM_PointQuery/postgres", 2);
    });
    std::fflush(stdout);
    RuleDb::sqlite.reset();
    RuleDb::postgres.reset();
    return status;
}
