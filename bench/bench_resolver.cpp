// "Qual regra se aplica?" against 1,000,000 rules per tax: resolving one
// operation (IBS and CBS, every level) against one indexed point query per
// level and tax on the same driver, in paired rounds (the counters give each
// side's time per operation). PostgreSQL cases run when IBSCBS_PG_CONNINFO
// names a server. BENCH_RESOLVER_EXPLAIN=1 prints the
// resolver's PostgreSQL plans.
//
// The rules are made set-based (a recursive CTE on SQLite, generate_series
// on PostgreSQL), no two of one tax in conflict: levels 1 to 4 (249,930
// each) have a scope of their own per rule and are in force from 01/01/2026
// with no end; levels 5 (270) and 6 (10) share their few scopes over
// disjoint calendar years 2020 to 2029. The operation meets one rule of
// every level of each tax, so the resolver returns six rows per tax.
#include "session/database_name.h"
#include "bench/support/scratchdb.h"
#include "suitedb/suitedb.h"
#include "taxparams/niveis.h"
#include "taxparams/resolver.h"
#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include "bench/support/benchsupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using taxparams::Tributo;

constexpr int kRegras = 1000000;
constexpr int kNivel6 = 10;                                   // one per year, 2020 to 2029
constexpr int kNivel5 = 27 * 10;                              // 27 scopes, one per year
constexpr int kNiveis1a4 = (kRegras - kNivel5 - kNivel6) / 4;  // 249,930 each
constexpr const char* kUfs = "ACALAMAPBACEDFESGOMAMGMSMTPAPBPEPIPRRJRNRORRRSSCSESPTO";
constexpr int kSP = 25;  // index of SP in kUfs
// The operation: SP, CNAE 5, NCM 3, the city of the level-1 rule with those keys, 15/06/2026.
constexpr int kCnae = 5, kNcm = 3;
constexpr int kJ1 = kSP + 27 * (kCnae - 1) + 13500 * (kNcm - 1);

// How a driver spells the generator of 0..n-1 as rows s(j) and a first/last day of a year.
struct Dialeto {
    bool sqlite;
    std::string linhas(int n, const std::string& corpo) const {
        const std::string fim = std::to_string(n - 1);
        if (sqlite)
            return "WITH RECURSIVE s(j) AS (SELECT 0 UNION ALL SELECT j + 1 FROM s WHERE j < " + fim + ") " + corpo +
                   " FROM s";
        return corpo + " FROM generate_series(0, " + fim + ") AS s(j)";
    }
    std::string diaDoAno(const std::string& ano, bool ultimo) const {
        if (sqlite) return std::string("printf('%04d-") + (ultimo ? "12-31" : "01-01") + " 00:00:00', " + ano + ")";
        return "make_timestamp(" + ano + ", " + (ultimo ? "12, 31" : "1, 1") + ", 0, 0, 0)";
    }
    std::string reforma() const { return sqlite ? "'2026-01-01 00:00:00'" : "TIMESTAMP '2026-01-01 00:00:00'"; }
};

// Scope expressions of rule j of a level; "" for a key the level does not carry.
struct Escopo {
    std::string uf, municipio, cnae, ncm;
    bool porAno = false;  // levels 5 and 6: one rule per scope and year
};

Escopo escopo(Tributo t, int nivel) {
    const std::string uf = "substr('" + std::string(kUfs) + "', 2 * (j % 27) + 1, 2)";
    const bool ibs = t == Tributo::IBS;
    switch (nivel) {
        case 1: return {uf, "9000000 + j", "1 + (j / 27) % 500", "1 + j / 13500"};
        case 2: return {uf, "", "1 + (j / 27) % 500", "1 + j / 13500"};
        case 3: return ibs ? Escopo{uf, "", "", "1 + j / 27"} : Escopo{"", "", "1 + j % 500", "1 + j / 500"};
        case 4: return ibs ? Escopo{uf, "", "1 + j / 27", ""} : Escopo{"", "", "", "1 + j"};
        case 5: return ibs ? Escopo{uf, "", "", "", true} : Escopo{"", "", "1 + j % 27", "", true};
        default: return {"", "", "", "", true};
    }
}

std::string insercao(const Dialeto& d, Tributo t, const std::string& tabela, int nivel) {
    const bool ibs = t == Tributo::IBS;
    const Escopo e = escopo(t, nivel);
    const int n = nivel <= 4 ? kNiveis1a4 : nivel == 5 ? kNivel5 : kNivel6;
    const auto ou = [](const std::string& x) { return x.empty() ? std::string("NULL") : x; };
    const std::string ano = nivel == 5 ? "2020 + j / 27" : "2020 + j";
    const std::string inicio = e.porAno ? d.diaDoAno(ano, false) : d.reforma();
    const std::string fim = e.porAno ? d.diaDoAno(ano, true) : "NULL";
    const std::string aliquotas = ibs ? "0.1, 0.0, 0.1, 0, 0.1, 0.0, 0.1" : "0.9, 0, 0.9";
    const std::string corpo = "INSERT INTO " + tabela + " (" + (ibs ? "id_parametros_ibs" : "id_parametros_cbs") +
                              ", nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, "
                              "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, data_final_vigencia, " +
                              (ibs ? "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_reducao, "
                                     "aliquota_uf_efetiva, aliquota_municipio_efetiva, aliquota_total_efetiva"
                                   : "aliquota, aliquota_reducao, aliquota_efetiva") +
                              ") SELECT " + std::to_string(nivel) + "000000 + j, " + std::to_string(nivel) + ", " +
                              ou(e.uf) + ", " + ou(e.municipio) + ", " + ou(e.cnae) + ", " + ou(e.ncm) + ", '000', 1, " +
                              inicio + ", " + fim + ", " + aliquotas;
    return d.linhas(n, corpo);
}

taxparams::Operacao operacao() {
    taxparams::Operacao op;
    op.uf = "SP";
    op.municipio = 9000000 + kJ1;
    op.cnae = kCnae;
    op.classificacao = kNcm;
    op.data = db::DateTime::fromParts(2026, 6, 15);
    return op;
}

// One database per driver with the rules, made on first use and kept for the process.
struct Base {
    explicit Base(const std::string& driver) : scratch(driver, "resolver") {
        const Dialeto d{driver == "sqlite"};
        db::Connection& c = scratch.conn();
        scratch.createSuite();
        const auto t0 = std::chrono::steady_clock::now();
        for (Tributo t : {Tributo::IBS, Tributo::CBS}) {
            const std::string tabela = suitedb::nativeName(c, t == Tributo::IBS ? "korva_fis.parametros_ibs"
                                                                                : "korva_fis.parametros_cbs");
            for (int nivel = 1; nivel <= 6; ++nivel) c.executeScript(insercao(d, t, tabela, nivel));
        }
        c.executeScript(d.sqlite ? "ANALYZE" : "ANALYZE korva_fis.parametros_ibs; ANALYZE korva_fis.parametros_cbs");
        std::fprintf(stderr, "bench_resolver: %d rules per tax on %s made in %.1f s\n", kRegras, driver.c_str(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        database = std::make_unique<db::Database>(session::kDatabaseName);
        database->attach(scratch.handle());
    }
    benchsupport::ScratchDatabase scratch;  // declared first: it goes after the database
    std::unique_ptr<db::Database> database;
};

std::map<std::string, std::unique_ptr<Base>>& bases() {
    static std::map<std::string, std::unique_ptr<Base>> b;
    return b;
}

// One database at a time: the module's database name is registered once.
Base& base(const std::string& driver) {
    auto& todas = bases();
    for (auto it = todas.begin(); it != todas.end();) it = it->first == driver ? std::next(it) : todas.erase(it);
    auto& b = todas[driver];
    if (!b) b = std::make_unique<Base>(driver);
    return *b;
}

bool semServidor(benchmark::State& state, const std::string& driver) {
    if (driver == "postgres" && benchsupport::pgConninfo().empty()) {
        state.SkipWithError("IBSCBS_PG_CONNINFO is not set");
        return true;
    }
    return false;
}

// The baseline: per tax and level, the rules of the level with the operation's
// carried keys, read through an index with no validity, names or joins.
struct Pontual {
    Tributo tributo;
    taxparams::Escopo chaves;
    std::unique_ptr<db::Query> q;
};

std::vector<Pontual> consultasPontuais() {
    const taxparams::Operacao op = operacao();
    std::vector<Pontual> v;
    for (Tributo t : {Tributo::IBS, Tributo::CBS})
        for (int nivel = 1; nivel <= 6; ++nivel) {
            const taxparams::Escopo e = taxparams::escopoDoNivel(t, nivel);
            const bool ibs = t == Tributo::IBS;
            std::string sql = std::string("select ") + (ibs ? "id_parametros_ibs" : "id_parametros_cbs") + " from " +
                              (ibs ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs") +
                              " where nivel = " + std::to_string(nivel);
            if (e.uf) sql += " and uf_destino = :uf_destino";
            if (e.municipio) sql += " and municipio_destino = :municipio_destino";
            if (e.cnae) sql += " and id_cnae = :id_cnae";
            if (e.ncm) sql += " and id_classificacao_fiscal = :id_classificacao_fiscal";
            auto q = std::make_unique<db::Query>();
            q->setDatabaseName(session::kDatabaseName);
            q->setSqlText(sql);
            if (e.uf) q->paramByName("uf_destino").setAsString(op.uf);
            if (e.municipio) q->paramByName("municipio_destino").setAsFloat(op.municipio);
            if (e.cnae) q->paramByName("id_cnae").setAsFloat(op.cnae);
            if (e.ncm) q->paramByName("id_classificacao_fiscal").setAsFloat(op.classificacao);
            v.push_back({t, e, std::move(q)});
        }
    return v;
}

void explicar(Base& b) {
    if (!std::getenv("BENCH_RESOLVER_EXPLAIN")) return;
    db::Connection& c = b.database->connection();
    for (Tributo t : {Tributo::IBS, Tributo::CBS}) {
        db::Query q;
        q.setDatabaseName(session::kDatabaseName);
        taxparams::prepararResolucao(q, t, operacao());
        const auto r = db::rewrite(q.sqlText(), c.dialect());
        std::vector<db::Variant> args;
        for (int slot : r->statements[0].paramSlots) args.push_back(q.paramByName(r->names[size_t(slot)]).value());
        const bool sqlite = std::string(c.dialect().name()) == "sqlite";
        auto cursor = c.query((sqlite ? "EXPLAIN QUERY PLAN " : "EXPLAIN ") + r->statements[0].sql, args);
        std::vector<db::Variant> row(cursor->columns().size());
        while (cursor->next(row.data())) std::fprintf(stderr, "%s\n", row.back().toString().c_str());
    }
}

std::map<std::string, double>& razoes() {
    static std::map<std::string, double> m;
    return m;
}

// The goal's figure: rounds of 100 resolutions and 100 sets of point queries
// run one after the other, the ratio taken per round and the median kept, so
// that both sides of a ratio meet the same load of the machine.
void BM_ResolverAgainstPointQueries(benchmark::State& state, const std::string& driver) {
    if (semServidor(state, driver)) return;
    suitedb::registerSqliteFunctions();
    explicar(base(driver));
    const taxparams::Operacao op = operacao();
    taxparams::Resolvedor resolvedor(session::kDatabaseName);
    std::vector<Pontual> consultas = consultasPontuais();
    constexpr int kPorRodada = 100;
    size_t encontradas = 0;
    const auto rodadas = benchsupport::pairedRounds(
        state,
        [&] {
            for (int i = 0; i < kPorRodada; ++i)
                encontradas = resolvedor.resolver(Tributo::IBS, op).size() + resolvedor.resolver(Tributo::CBS, op).size();
        },
        [&] {
            for (int i = 0; i < kPorRodada; ++i)
                for (Pontual& p : consultas) {
                    p.q->close();
                    p.q->open();
                    benchmark::DoNotOptimize(p.q->recordCount());
                }
        });
    if (encontradas != 12) state.SkipWithError("the operation should meet one rule of every level of each tax");
    double resolver = 0, pontuais = 0;
    for (const auto& r : rodadas) resolver += r.measured, pontuais += r.reference;
    state.counters["resolve_us"] = resolver / double(rodadas.size()) / kPorRodada * 1e6;
    state.counters["points_us"] = pontuais / double(rodadas.size()) / kPorRodada * 1e6;
    razoes()[driver] = benchsupport::medianRatio(rodadas);
    state.counters["ratio"] = razoes()[driver];
}

BENCHMARK_CAPTURE(BM_ResolverAgainstPointQueries, sqlite, std::string("sqlite"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);
BENCHMARK_CAPTURE(BM_ResolverAgainstPointQueries, postgres, std::string("postgres"))
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    return benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results&) {
        bases().clear();
        // Resolving both taxes against the twelve point queries (six levels per tax).
        for (const std::string driver : {"sqlite", "postgres"}) {
            const auto it = razoes().find(driver);
            benchsupport::printGoal("resolver_" + driver, it == razoes().end() ? -1 : it->second, "x", "<= 3x");
        }
    });
}
