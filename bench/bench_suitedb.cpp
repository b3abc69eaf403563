// The suite database: how long a fresh demo database takes (what the launcher
// waits for on first start), and one conflict check against many stored rules
// (what a user waits for on every save). PostgreSQL cases run when
// IBSCBS_PG_CONNINFO names a server.
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "taxparams/conflitos.h"

#include "bench/support/benchsupport.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using benchsupport::pgConninfo;

// A database of its own for one benchmark, dropped afterwards (opened empty).
struct BenchDb : benchsupport::ScratchDatabase {
    explicit BenchDb(const std::string& driver) : ScratchDatabase(driver, "suitedb") {}
};

suitedb::Options benchOptions() {
    suitedb::Options o;
    o.rolePassword = "senha-de-benchmark";
    return o;
}

bool skipWithoutServer(benchmark::State& state, const std::string& driver) {
    if (driver == "postgres" && pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return true;
    }
    return false;
}

// A fresh database with all reference data and 10,000 rules per tax.
void BM_CreateDemoDatabase(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (skipWithoutServer(state, driver)) return;
    for (auto _ : state) {
        BenchDb b(driver);
        const auto t0 = std::chrono::steady_clock::now();
        suitedb::createSuiteDatabase(b.conn(), benchOptions());
        suitedb::generateDemoRules(b.conn(), int(state.range(0)));
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    state.counters["rules_per_tax"] = double(state.range(0));
}
BENCHMARK_CAPTURE(BM_CreateDemoDatabase, sqlite, std::string("sqlite"))
    ->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CreateDemoDatabase, postgres, std::string("postgres"))
    ->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// One conflict check of a level-1 IBS rule, as the screen runs it on save.
void BM_ConflictCheck(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (skipWithoutServer(state, driver)) return;
    BenchDb b(driver);
    suitedb::createSuiteDatabase(b.conn(), benchOptions());
    suitedb::generateDemoRules(b.conn(), int(state.range(0)));
    db::Database database("Bench_Base");
    database.attach(b.handle());
    db::Query probe;
    probe.setDatabase(&database);
    probe.setSqlText("select * from korva_fis.parametros_ibs where nivel = 1 order by id_parametros_ibs");
    probe.open();
    const db::Variant uf = probe.fieldByName("UF_DESTINO").value();
    const db::Variant mun = probe.fieldByName("MUNICIPIO_DESTINO").value();
    const db::Variant cnae = probe.fieldByName("ID_CNAE").value();
    const db::Variant ncm = probe.fieldByName("ID_CLASSIFICACAO_FISCAL").value();
    probe.close();
    // The screen's own check (taxparams/conflitos.h), as a save runs it.
    taxparams::RegraCandidata regra;
    regra.nivel = 1;
    regra.uf = uf.toString();
    regra.municipio = mun.toDouble();
    regra.cnae = cnae.toDouble();
    regra.classificacao = ncm.toDouble();
    regra.inicio = db::DateTime::fromParts(2026, 6, 1);
    db::Query q;
    q.setDatabase(&database);
    for (auto _ : state) {
        taxparams::prepararVerificacaoDeConflito(q, taxparams::Tributo::IBS, regra);
        q.open();
        benchmark::DoNotOptimize(q.recordCount());
    }
    state.counters["rules_per_tax"] = double(state.range(0));
}
BENCHMARK_CAPTURE(BM_ConflictCheck, sqlite, std::string("sqlite"))->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConflictCheck, postgres, std::string("postgres"))->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

// Target: a fresh demo database (SQLite) with reference data and 10,000 rules per tax in under 10 s.
int main(int argc, char** argv) {
    return benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        benchsupport::printTimeGoal("demo_database_10k_sqlite", r, "BM_CreateDemoDatabase/sqlite/10000", 10000);
    });
}
