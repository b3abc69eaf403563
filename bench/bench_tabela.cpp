// A new official cClassTrib table, on both drivers:
// - the difference (reading the 173-code v1.70 table and comparing it with a
//   database holding v1.60), and the whole update (reading, difference and
//   the apply in one transaction with its record), with no rules stored;
// - the count of the rules an update touches with 1,000,000 rules stored
//   (500,000 per tax over every code; the portal's June 2026 table ends nine
//   codes of a v1.70 database), as the engine counts them (the module's count
//   statement per code and tax, through the dataset), next to the same counts
//   as raw indexed queries of the driver's API, prepared once, measured in the
//   same iteration.
// PostgreSQL runs when IBSCBS_PG_CONNINFO names a server.
#include "bench/support/benchsupport.h"
#include "bench/support/scratchdb.h"

#include "suitedb/suitedb.h"
#include "taxparams/tabela_oficial.h"

#include "platform/db/database.h"
#include "platform/db/session.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using benchsupport::pgConninfo;
using Clock = std::chrono::steady_clock;

constexpr int kRulesPerTax = 500000;
const char* const kCodigos170 = "'000006', '200055', '200056', '400003', '400004', '550026', '550027', '550028', '550029'";

bool noServer(benchmark::State& state, const std::string& driver) {
    if (driver != "postgres" || !pgConninfo().empty()) return false;
    state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
    return true;
}

std::string arquivo(const char* nome) {
    std::ifstream in(std::string(IBSCBS_DATA_DIR) + "/" + nome, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A suite database held at v1.60 (v1.70 without the nine codes 1.70 added).
struct Banco {
    benchsupport::ScratchDatabase scratch;
    std::unique_ptr<db::Database> database;
    Banco(const std::string& driver, const std::string& tag) : scratch(driver, tag) {
        scratch.createSuite();
        database = std::make_unique<db::Database>("Bench_Tabela_" + tag + "_" + driver);
        database->attach(scratch.handle());
    }
    void versao160() {
        db::Connection& c = scratch.conn();
        c.executeScript("DELETE FROM " + suitedb::nativeName(c, "korva_fis.cclasstrib") + " WHERE cclass_trib IN (" +
                        kCodigos170 + ");DELETE FROM " +
                        suitedb::nativeName(c, "korva_fis.atualizacao_tabela_oficial") + " WHERE id_atualizacao > 1");
    }
};

void BM_TableDifference(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (noServer(state, driver)) return;
    Banco b(driver, "diferenca");
    b.versao160();
    const std::string texto = arquivo("cclasstrib.tsv");
    size_t incluidos = 0;
    for (auto _ : state) {
        taxparams::TabelaOficial t = taxparams::lerTabelaOficial("cclasstrib.tsv", texto);
        t.publicacao = db::DateTime::fromParts(2026, 10, 1);
        incluidos = taxparams::revisarTabela(b.database->databaseName(), t).diferenca.codigosIncluidos.size();
        benchmark::DoNotOptimize(incluidos);
    }
    state.counters["added"] = double(incluidos);
}

// Read, difference and apply; the database goes back to v1.60 between runs (not timed).
void BM_TableUpdate(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (noServer(state, driver)) return;
    Banco b(driver, "atualizacao");
    const std::string texto = arquivo("cclasstrib.tsv");
    for (auto _ : state) {
        b.versao160();
        const auto t0 = Clock::now();
        taxparams::TabelaOficial t = taxparams::lerTabelaOficial("cclasstrib.tsv", texto);
        t.publicacao = db::DateTime::fromParts(2026, 10, 1);
        const taxparams::Revisao r = taxparams::revisarTabela(b.database->databaseName(), t);
        if (taxparams::aplicarTabela(b.database->databaseName(), r, false) != taxparams::Aplicacao::Aplicada)
            state.SkipWithError("the table was not applied");
        state.SetIterationTime(since(t0));
    }
}

// A v1.70 database with 500,000 rules per tax spread over the codes, made
// once per driver, and the review of the portal's June table on it.
struct Regras {
    benchsupport::ScratchDatabase scratch;
    std::unique_ptr<db::Database> database;
    taxparams::Revisao revisao;
    explicit Regras(const std::string& driver) : scratch(driver, "tabela_regras") {
        scratch.createSuite();
        db::Connection& c = scratch.conn();
        suitedb::setRuleConflictCheck(c, false);
        suitedb::setRuleHistory(c, false);
        const bool lite = scratch.sqlite();
        const std::string n = lite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                         std::to_string(kRulesPerTax) + ") "
                                   : "WITH n(i) AS (SELECT generate_series(1, " + std::to_string(kRulesPerTax) + ")) ";
        for (const char* tax : {"ibs", "cbs"}) {
            c.executeScript("INSERT INTO " + suitedb::nativeName(c, std::string("korva_fis.parametros_") + tax) +
                            " (id_parametros_" + tax + ", nivel, id_cclasstrib, codigo_sit_tributaria_ibscbs) " + n +
                            "SELECT i, 6, i % 173 + 1, '000' FROM n");
            // As the server's autovacuum leaves a table at rest: statistics and visibility map.
            c.executeScript(lite ? std::string("ANALYZE") : std::string("VACUUM ANALYZE korva_fis.parametros_") + tax);
        }
        database = std::make_unique<db::Database>("Bench_Tabela_Regras_" + driver);
        database->attach(scratch.handle());
        revisao = taxparams::revisarTabela(database->databaseName(),
                                           taxparams::lerTabelaOficial("cff_classtrib_2026-06.json",
                                                                       arquivo("cff_classtrib_2026-06.json")),
                                           0);
    }
    static std::unique_ptr<Regras> sqlite, postgres;
    static Regras& of(const std::string& driver) {
        auto& slot = driver == "sqlite" ? sqlite : postgres;
        if (!slot) slot = std::make_unique<Regras>(driver);
        return *slot;
    }
};
std::unique_ptr<Regras> Regras::sqlite, Regras::postgres;

std::map<std::string, double>& countRatios() {
    static std::map<std::string, double> m;
    return m;
}

// The raw counts: one prepared statement per tax of the driver's API.
class RawCount {
public:
    RawCount(const Regras& r, bool lite) : lite_(lite) {
        for (int t = 0; t < 2; ++t) {
            const std::string table = std::string(t == 0 ? "parametros_ibs" : "parametros_cbs");
            if (lite_) {
                if (!db_) sqlite3_open_v2(r.scratch.path().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr);
                sqlite3_prepare_v2(db_, ("select count(*) from korva_fis__" + table + " where id_cclasstrib = ?").c_str(),
                                   -1, &st_[t], nullptr);
            } else {
                if (!pg_) pg_ = PQconnectdb(r.scratch.conninfo().c_str());
                PQclear(PQprepare(pg_, t == 0 ? "ibs" : "cbs",
                                  ("select count(*) from korva_fis." + table + " where id_cclasstrib = $1").c_str(), 1,
                                  nullptr));
            }
        }
    }
    ~RawCount() {
        for (sqlite3_stmt* s : st_) sqlite3_finalize(s);
        if (db_) sqlite3_close(db_);
        if (pg_) PQfinish(pg_);
    }
    int64_t count(int tax, int64_t id) {
        int64_t n = 0;
        if (lite_) {
            sqlite3_bind_int64(st_[tax], 1, id);
            if (sqlite3_step(st_[tax]) == SQLITE_ROW) n = sqlite3_column_int64(st_[tax], 0);
            sqlite3_reset(st_[tax]);
        } else {
            const std::string key = std::to_string(id);
            const char* values[1] = {key.c_str()};
            PGresult* res = PQexecPrepared(pg_, tax == 0 ? "ibs" : "cbs", 1, values, nullptr, nullptr, 0);
            n = std::stoll(PQgetvalue(res, 0, 0));
            PQclear(res);
        }
        return n;
    }

private:
    bool lite_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* st_[2] = {nullptr, nullptr};
    PGconn* pg_ = nullptr;
};

// Each iteration counts with the engine and then raw, on the same database;
// the iteration's time is the engine's; the goal is the median of the ratios.
void BM_AffectedRuleCount(benchmark::State& state, const std::string& driver) {
    suitedb::registerSqliteFunctions();
    if (noServer(state, driver)) return;
    Regras& r = Regras::of(driver);
    RawCount raw(r, r.scratch.sqlite());
    std::vector<double> pairs;
    double engine = 0, direct = 0;
    int64_t total = 0, rawTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        taxparams::contarRegrasAfetadas(r.database->databaseName(), r.revisao, 0);
        const double e = since(t0);
        t0 = Clock::now();
        rawTotal = 0;
        for (const taxparams::CodigoAfetado& c : r.revisao.codigosAfetados)
            for (int tax = 0; tax < 2; ++tax) rawTotal += raw.count(tax, c.idCClassTrib);
        const double d = since(t0);
        total = r.revisao.regrasAfetadas();
        state.SetIterationTime(e);
        pairs.push_back(e / d);
        engine += e, direct += d;
    }
    if (total != rawTotal) state.SkipWithError("the engine and the raw queries counted differently");
    state.counters["codes"] = double(r.revisao.codigosAfetados.size());
    state.counters["rules"] = double(total);
    state.counters["raw_ms"] = direct * 1000 / double(state.iterations());
    state.counters["ratio"] = benchsupport::median(pairs);
    countRatios()[driver] = benchsupport::median(pairs);
}

BENCHMARK_CAPTURE(BM_TableDifference, sqlite, std::string("sqlite"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableUpdate, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_TableDifference, postgres, std::string("postgres"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TableUpdate, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AffectedRuleCount, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_AffectedRuleCount, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

// Targets: the whole update of the 173-code table under 100 ms with no rules;
// counting the rules it touches among 1,000,000 at most twice the raw counts.
int main(int argc, char** argv) {
    const int status = benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        benchsupport::printTimeGoal("table_update_sqlite", r, "BM_TableUpdate/sqlite/iterations:20/manual_time", 100);
        benchsupport::printTimeGoal("table_update_postgres", r, "BM_TableUpdate/postgres/iterations:20/manual_time",
                                    100);
        for (const std::string driver : {"sqlite", "postgres"}) {
            const auto it = countRatios().find(driver);
            benchsupport::printGoal("affected_rule_count_1m_" + driver, it == countRatios().end() ? -1 : it->second, "x",
                                    "<= 2x");
        }
    });
    std::fflush(stdout);
    Regras::sqlite.reset();
    Regras::postgres.reset();
    return status;
}
