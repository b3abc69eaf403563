// The engine against the raw C APIs doing the same work in the same run:
//   open 100,000 rows into a dataset; apply 10,000 cached updates in one
//   transaction; 10,000 single-row lookups through Query. Plus the memory of
//   the 100,000-row dataset against the raw size of its values.
// PostgreSQL runs when IBSCBS_PG_CONNINFO names a server (./ibscbs bench does).
// The raw PostgreSQL write is a pipelined loop, as the engine's is.
// Targets: each within 1.5x of the raw C API on SQLite and 1.3x on PostgreSQL;
// the 100,000-row dataset under 3x the raw size of its values.
#include "bench/support/benchsupport.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "platform/db/updatesql.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace {

constexpr int kRows = 100000;
constexpr int kUpdates = 10000;
constexpr int kLookups = 10000;
// Shared by the engine and the raw reads, so both fetch the same 14 columns. The order by id also
// matters to the updates: ids run from 1 without gaps, so record number n is the row with id n.
const char* kSelect =
    "select id, nivel, uf, municipio, cnae, cclass, cst, usuario, criado, aliquota_uf, aliquota_mun, "
    "aliquota_total, reducao, descricao from bench_rule order by id";

std::string benchSqlitePath() { return "/tmp/ibscbs_bench_db.sqlite"; }
using benchsupport::pgConninfo;

// The same rows on both drivers, made once per run.
void fill(db::Connection& c, bool pg) {
    // The table is dropped first because a PostgreSQL server keeps it between runs, and the
    // updates change its rows.
    c.executeScript(
        "DROP TABLE IF EXISTS bench_rule; CREATE TABLE bench_rule (id integer primary key, nivel integer, "
        "uf varchar(2), municipio integer, cnae integer, cclass varchar(6), cst varchar(3), usuario varchar(30), "
        "criado timestamp, aliquota_uf numeric(9,4), aliquota_mun numeric(9,4), aliquota_total numeric(9,4), "
        "reducao numeric(9,4), descricao varchar(200))");
    // One transaction for the whole fill; without it each of the 100,000 inserts would commit on
    // its own.
    c.begin();
    // The placeholders follow each driver's own syntax, $n on PostgreSQL and ?n on SQLite; the
    // values are bound in the same order on both.
    const std::string ins = pg ? "insert into bench_rule values ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14)"
                               : "insert into bench_rule values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14)";
    static const char* ufs[] = {"SP", "RJ", "MG", "RS", "PR", "BA", "SC", "GO"};
    // Values cycle with i. Row 8 gets nivel 3, "SP", municipio 3550316, cnae 4711310, cclass
    // "200108", 2026-09-09 09:30 and aliquota_uf 17.58. The day stays within 1 to 28, so it exists
    // in every month.
    for (int i = 1; i <= kRows; ++i) {
        const db::Variant v[] = {i, 1 + i % 6, ufs[i % 8], 3550308 + i % 500, 4711302 + i % 300,
                                 "200" + std::to_string(100 + i % 60), "200", "ANALISTA_FISCAL",
                                 db::DateTime::fromParts(2026, 1 + i % 12, 1 + i % 28, 9, 30),
                                 17.5 + (i % 10) * 0.01, 2.5, 20.0, 60.0,
                                 "Regra de demonstração número " + std::to_string(i)};
        c.execute(ins, v);
    }
    c.commit();
}

// One driver's open handle and the database attached to it, shared by the benchmarks of that
// driver.
struct Env {
    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> database;
    bool pg = false;
};

// Opens and fills the driver's database on the first call and returns the same Env afterwards; a
// non-null handle marks it as made. The first call pays for 100,000 inserts, so benchmarks call it
// before their timed loop.
Env& env(bool pg) {
    static Env envs[2];
    Env& e = envs[pg ? 1 : 0];
    if (!e.handle) {
        auto& s = db::Session::defaultSession();
        e.pg = pg;
        if (pg) {
            e.handle = s.open("postgres", {{"CONNINFO", pgConninfo()}});
        } else {
            // A file left by an earlier run is removed before the connection creates a new one.
            std::remove(benchSqlitePath().c_str());
            e.handle = s.open("sqlite", {{"DATABASE", benchSqlitePath()}});
        }
        fill(db::Session::connectionOf(e.handle), pg);
        e.database = std::make_unique<db::Database>(pg ? "Bench_PG" : "Bench_SQLite");
        e.database->attach(e.handle);
    }
    return e;
}

// True tells the caller to return at once. It has to be asked before env(true), which would
// otherwise try to connect with an empty connection string.
bool skipPg(benchmark::State& st, bool pg) {
    if (pg && pgConninfo().empty()) {
        st.SkipWithError("IBSCBS_PG_CONNINFO not set");
        return true;
    }
    return false;
}

// What a raw consumer keeps of a value.
using RawValue = std::variant<std::monostate, long long, double, std::string>;

// ------------------------------------------------------------------ open 100k

void BM_OpenDataset(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    Env& e = env(pg);
    // The query lives inside the iteration, so freeing its rows is timed as well, as the raw
    // side's vectors are.
    for (auto _ : st) {
        db::Query q;
        q.setDatabase(e.database.get());
        q.setSqlText(kSelect);
        q.open();
        if (q.recordCount() != kRows) st.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(q.recordCount());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}

// Reads the same select through the driver's API and copies each value into a variant of its own,
// so that the comparison includes building rows in memory and not just fetching them.
void BM_OpenRaw(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    // Called for its effect only: the table must exist before a second connection reads it.
    env(pg);
    for (auto _ : st) {
        std::vector<std::vector<RawValue>> rows;
        rows.reserve(kRows);
        if (pg) {
            // The engine keeps its connection open across iterations, so connecting is left out of
            // the raw time too.
            st.PauseTiming();
            PGconn* c = PQconnectdb(pgConninfo().c_str());
            st.ResumeTiming();
            // PQexec returns once the whole result is in memory, with the values as text; numbers
            // therefore have to be parsed below.
            PGresult* r = PQexec(c, kSelect);
            const int n = PQntuples(r), f = PQnfields(r);
            for (int i = 0; i < n; ++i) {
                std::vector<RawValue> row(static_cast<size_t>(f));
                for (int j = 0; j < f; ++j) {
                    // A null is skipped, which leaves the variant in its first state,
                    // std::monostate.
                    if (PQgetisnull(r, i, j)) continue;
                    const char* t = PQgetvalue(r, i, j);
                    const Oid o = PQftype(r, j);
                    // The column's type id picks the conversion; a type not listed is kept as text
                    // with its exact length.
                    if (o == 23 || o == 20) row[size_t(j)] = std::strtoll(t, nullptr, 10);
                    else if (o == 1700) row[size_t(j)] = std::strtod(t, nullptr);
                    else row[size_t(j)] = std::string(t, size_t(PQgetlength(r, i, j)));
                }
                rows.push_back(std::move(row));
            }
            PQclear(r);
            st.PauseTiming();
            PQfinish(c);
            st.ResumeTiming();
        } else {
            sqlite3* db;
            sqlite3_open(benchSqlitePath().c_str(), &db);
            sqlite3_stmt* s;
            sqlite3_prepare_v2(db, kSelect, -1, &s, nullptr);
            const int f = sqlite3_column_count(s);
            while (sqlite3_step(s) == SQLITE_ROW) {
                std::vector<RawValue> row(static_cast<size_t>(f));
                for (int j = 0; j < f; ++j) {
                    // SQLite types each value, not the column, so the type is asked for every
                    // cell. A null falls to the default and stays std::monostate.
                    switch (sqlite3_column_type(s, j)) {
                        case SQLITE_INTEGER: row[size_t(j)] = (long long)sqlite3_column_int64(s, j); break;
                        case SQLITE_FLOAT: row[size_t(j)] = sqlite3_column_double(s, j); break;
                        case SQLITE_TEXT:
                            // The pointer is good only until the next step, hence the copy.
                            row[size_t(j)] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, j)),
                                                         size_t(sqlite3_column_bytes(s, j)));
                            break;
                        default: break;
                    }
                }
                rows.push_back(std::move(row));
            }
            // Finalized before the close, because sqlite3_close refuses a connection that still
            // has statements.
            sqlite3_finalize(s);
            sqlite3_close(db);
        }
        if (rows.size() != size_t(kRows)) st.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(rows.data());
    }
    st.SetItemsProcessed(st.iterations() * kRows);
}

// Peak heap of the open dataset against the raw size of its values
// (8 bytes a number or date, the bytes of each text).
void BM_DatasetMemory(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    Env& e = env(pg);
    double ratio = 0, mib = 0;
    for (auto _ : st) {
        malloc_trim(0);
        // uordblks counts allocated heap bytes, so the difference after open() is what the query
        // still holds, without the temporary buffers it has already freed.
        const size_t before = mallinfo2().uordblks;
        db::Query q;
        q.setDatabase(e.database.get());
        q.setSqlText(kSelect);
        q.open();
        const size_t used = mallinfo2().uordblks - before;
        // Summed after the heap was read, so that walking the cells cannot change the measurement.
        size_t raw = 0;
        for (int r = 0; r < q.recordCount(); ++r)
            for (int c = 0; c < q.fieldCount(); ++c) {
                const db::Variant& v = q.valueAt(r, c);
                // Text counts its bytes ("SP" adds 2), a null nothing, and other values 8.
                raw += v.type() == db::Type::Text ? v.textView().size() : v.isNull() ? 0 : 8;
            }
        ratio = double(used) / double(raw);
        mib = double(used) / (1024.0 * 1024.0);
    }
    st.counters["dataset_MiB"] = mib;
    st.counters["x_raw_size"] = ratio;
}

// ------------------------------------------------------------------ cached updates

void BM_ApplyUpdates(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    Env& e = env(pg);
    // Declared outside the loop because each query keeps a pointer to it; it must outlive them.
    db::UpdateSql upd;
    upd.modifySql = {"update bench_rule set aliquota_uf = :aliquota_uf, usuario = :usuario where id = :old_id"};
    for (auto _ : st) {
        // Opening the dataset and making the 10,000 edits is preparation. Only the sending of the
        // changes and the commit are timed.
        st.PauseTiming();
        db::Query q;
        q.setDatabase(e.database.get());
        q.setSqlText(kSelect);
        q.cachedUpdates = true;
        q.updateObject = &upd;
        q.open();
        for (int i = 0; i < kUpdates; ++i) {
            // Record numbers start at 1, so record i + 1 is the row with id i + 1, the same one
            // the raw loop updates. The rate runs from 18 to 24 and starts again every 7 rows.
            q.setRecNo(i + 1);
            q.edit();
            q.fieldByName("aliquota_uf").setValue(18.0 + i % 7);
            q.fieldByName("usuario").setValue("REVISOR");
            q.post();
        }
        st.ResumeTiming();
        // The cached edits are sent inside one transaction, as the raw side does. commitUpdates()
        // comes last, after the database has committed.
        e.database->startTransaction();
        q.applyUpdates();
        e.database->commit();
        q.commitUpdates();
        st.PauseTiming();  // freeing the 100,000 rows is not part of the write
        q.close();
        // The timer must be running when the iteration ends, since the next one begins by pausing
        // it.
        st.ResumeTiming();
    }
    st.SetItemsProcessed(st.iterations() * kUpdates);
}

// Writes the same values to the same ids as BM_ApplyUpdates. Repeating it is possible because an
// update counts the rows it matches even when their values do not change, so the check for one row
// holds in each iteration.
void BM_ApplyRaw(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    env(pg);
    for (auto _ : st) {
        if (pg) {
            st.PauseTiming();
            PGconn* c = PQconnectdb(pgConninfo().c_str());
            st.ResumeTiming();
            PQclear(PQexec(c, "BEGIN"));
            // BEGIN and the preparation come before pipeline mode, where libpq rejects synchronous
            // calls such as PQexec and PQprepare. For the same reason COMMIT waits until the mode
            // is left.
            PQclear(PQprepare(c, "u", "update bench_rule set aliquota_uf = $1, usuario = $2 where id = $3", 3, nullptr));
            // Pipelined, a batch of 500 at a time (each batch's results read before the next).
            constexpr int kBatch = 500;
            PQenterPipelineMode(c);
            for (int from = 0; from < kUpdates; from += kBatch) {
                const int to = std::min(kUpdates, from + kBatch);
                for (int i = from; i < to; ++i) {
                    // Named strings, since vals holds only pointers into them until the send call
                    // returns. For i = 1 they are "19.000000" and "2".
                    const std::string a = std::to_string(18.0 + i % 7), id = std::to_string(i + 1);
                    const char* vals[] = {a.c_str(), "REVISOR", id.c_str()};
                    PQsendQueryPrepared(c, "u", 3, vals, nullptr, nullptr, 0);
                }
                // Ends the batch and flushes it to the server, which then answers the queued
                // updates in order.
                PQpipelineSync(c);
                for (int i = from; i < to; ++i) {
                    // In pipeline mode a null closes the results of one query, not of the batch,
                    // so the inner loop ends once per update and the outer one moves to the next.
                    while (PGresult* r = PQgetResult(c)) {
                        if (PQresultStatus(r) != PGRES_COMMAND_OK || std::atoi(PQcmdTuples(r)) != 1)
                            st.SkipWithError("update failed");
                        PQclear(r);
                    }
                }
                // It has to be taken from the queue here: the next batch would otherwise read it
                // as an update's result, and pipeline mode cannot be left with results pending.
                PGresult* sync = PQgetResult(c);  // the batch's sync point
                PQclear(sync);
            }
            PQexitPipelineMode(c);
            PQclear(PQexec(c, "COMMIT"));
            st.PauseTiming();
            PQfinish(c);
            st.ResumeTiming();
        } else {
            st.PauseTiming();
            sqlite3* db;
            sqlite3_open(benchSqlitePath().c_str(), &db);
            st.ResumeTiming();
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
            sqlite3_stmt* s;
            sqlite3_prepare_v2(db, "update bench_rule set aliquota_uf = ?1, usuario = ?2 where id = ?3", -1, &s, nullptr);
            for (int i = 0; i < kUpdates; ++i) {
                sqlite3_bind_double(s, 1, 18.0 + i % 7);
                // SQLITE_TRANSIENT makes SQLite take its own copy of the text.
                sqlite3_bind_text(s, 2, "REVISOR", -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 3, i + 1);
                sqlite3_step(s);
                // Read right after the step, as it reports the most recent completed change on the
                // connection.
                if (sqlite3_changes(db) != 1) st.SkipWithError("update failed");
                // A statement must be reset before it takes new bindings for the next row.
                sqlite3_reset(s);
            }
            sqlite3_finalize(s);
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            st.PauseTiming();
            sqlite3_close(db);
            st.ResumeTiming();
        }
    }
    st.SetItemsProcessed(st.iterations() * kUpdates);
}

// ------------------------------------------------------------------ lookups

// Each round: 10,000 look-ups by key through the engine (the module's query,
// reopened with a new parameter) and then the same through the raw driver API
// (statement prepared once); the goal is the median of the rounds' ratios.
std::map<bool, double>& lookupRatios() {
    // Keyed by the PostgreSQL flag. A driver that was skipped has no entry, which main reports as
    // -1.
    static std::map<bool, double> m;
    return m;
}

void BM_LookupsAgainstRaw(benchmark::State& st) {
    const bool pg = st.range(0);
    if (skipPg(st, pg)) return;
    Env& e = env(pg);
    // One query serves all look-ups: its SQL is set once, and only the parameter changes between a
    // close and the next open.
    db::Query q;
    q.setDatabase(e.database.get());
    q.setSqlText("select descricao from bench_rule where id = :id");
    const auto engine = [&] {
        for (int i = 0; i < kLookups; ++i) {
            q.close();
            // Multiplying by 7919, which shares no factor with 100,000, scatters the keys without
            // repeating one: i = 0, 1 and 13 give ids 1, 7920 and 2948. The largest product, about
            // 79 million, still fits an int.
            q.paramByName("id").setAsInteger(1 + (i * 7919) % kRows);
            q.open();
            benchmark::DoNotOptimize(q.field(0).value().textView().size());
        }
    };
    std::vector<benchsupport::Round> rounds;
    if (pg) {
        PGconn* c = PQconnectdb(pgConninfo().c_str());
        PQclear(PQprepare(c, "l", "select descricao from bench_rule where id = $1", 1, nullptr));
        // The raw side walks the same keys in the same order as the engine, so both touch the same
        // rows.
        rounds = benchsupport::pairedRounds(st, engine, [&] {
            for (int i = 0; i < kLookups; ++i) {
                const std::string id = std::to_string(1 + (i * 7919) % kRows);
                const char* vals[] = {id.c_str()};
                PGresult* r = PQexecPrepared(c, "l", 1, vals, nullptr, nullptr, 0);
                // Copied before PQclear, which frees the memory the value points to.
                std::string v(PQgetvalue(r, 0, 0));
                benchmark::DoNotOptimize(v.size());
                PQclear(r);
            }
        });
        PQfinish(c);
    } else {
        sqlite3* db;
        sqlite3_open(benchSqlitePath().c_str(), &db);
        sqlite3_stmt* s;
        sqlite3_prepare_v2(db, "select descricao from bench_rule where id = ?1", -1, &s, nullptr);
        rounds = benchsupport::pairedRounds(st, engine, [&] {
            for (int i = 0; i < kLookups; ++i) {
                sqlite3_bind_int64(s, 1, 1 + (i * 7919) % kRows);
                sqlite3_step(s);
                // The copy is made before the reset, after which the column's pointer is no longer
                // valid.
                std::string v(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
                benchmark::DoNotOptimize(v.size());
                sqlite3_reset(s);
            }
        });
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    // Kept outside the library's results because the goal is a median over rounds, which main
    // reads from this map.
    lookupRatios()[pg] = benchsupport::medianRatio(rounds);
    st.counters["ratio"] = lookupRatios()[pg];
}

}  // namespace

// Argument 0: SQLite, 1: PostgreSQL.
BENCHMARK(BM_OpenDataset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpenRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// A single iteration, since the result is the two counters and not the time.
BENCHMARK(BM_DatasetMemory)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyUpdates)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ApplyRaw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LookupsAgainstRaw)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

int main(int argc, char** argv) {
    return benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        // Pairs each benchmark argument with its driver name and time limit; "0" makes run names
        // such as "BM_OpenDataset/0".
        for (const auto& [arg, driver, target] : {std::tuple{"0", "sqlite", 1.5}, std::tuple{"1", "postgres", 1.3}}) {
            const std::string a = std::string("/") + arg;
            benchsupport::printRatioGoal(std::string("open_100k_") + driver, r, "BM_OpenDataset" + a,
                                         "BM_OpenRaw" + a, target);
            benchsupport::printRatioGoal(std::string("cached_write_10k_") + driver, r,
                                         "BM_ApplyUpdates" + a, "BM_ApplyRaw" + a,
                                         target);
            // The argument becomes the map's key: "1" is true, PostgreSQL.
            const auto lookups = lookupRatios().find(std::string(arg) == "1");
            char limit[32];
            // Two significant digits are enough for these limits: 1.5 prints as "<= 1.5x".
            std::snprintf(limit, sizeof limit, "<= %.2gx", target);
            benchsupport::printGoal(std::string("lookups_10k_") + driver,
                                    lookups == lookupRatios().end() ? -1 : lookups->second, "x", limit);
            // The memory limit is the same for both drivers, so it does not use target.
            benchsupport::printGoal(std::string("dataset_memory_") + driver,
                                    benchsupport::counter(r, "BM_DatasetMemory" + a, "x_raw_size"),
                                    "x", "< 3x");
        }
    });
}
