/*
 * Gives each database test its own suite database, built before the test and removed after it. The
 * driver name given as the test parameter picks the branch, and that branch fills either the
 * PostgreSQL connection string or the SQLite path, which later tells teardown what to remove.
 * Statements go through the fixture's database object unless the caller passes another one, such
 * as one attached to a second connection.
 */
#include "tests/suitedb/suitedb_fixture.h"
#include "session/database_name.h"

#include "platform/db/error.h"
#include "tests/support/pgtest.h"

#include <cstdio>
#include <unistd.h>

namespace suitedbtest {

std::string driverName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

void SuiteDbTest::SetUp() {
    static int counter = 0;
    suitedb::registerSqliteFunctions();
    auto& s = db::Session::defaultSession();
    if (isPostgres()) {
        IBSCBS_REQUIRE_POSTGRES();
        pgConninfo = testsupport::createPgDatabase();
        handle = s.open("postgres", {{"CONNINFO", pgConninfo}});
    } else {
        // The process id separates test programs running at once, and the counter separates tests
        // within one: process 4321 gets ..._4321_1.db, then ..._4321_2.db.
        sqlitePath = "/tmp/ibscbs_suitedb_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".db";
        std::remove(sqlitePath.c_str());
        handle = s.open("sqlite", {{"DATABASE", sqlitePath}, {"USER NAME", "tester"}});
    }
    suitedb::Options o;
    o.rolePassword = kTestPassword;
    suitedb::createSuiteDatabase(conn(), o);
    db = std::make_unique<db::Database>(session::kDatabaseName);
    db->attach(handle);
}

void SuiteDbTest::TearDown() {
    // Database objects go before the handles they are attached to, and connections close before
    // the database itself is removed.
    otherDbs.clear();
    db.reset();
    auto& s = db::Session::defaultSession();
    for (auto* h : extra) s.close(h);
    extra.clear();
    if (handle) s.close(handle);
    handle = nullptr;
    if (!pgConninfo.empty()) testsupport::dropPgDatabase(pgConninfo);
    if (!sqlitePath.empty()) {
        // The empty suffix removes the database file; the others are SQLite's side files, and a
        // missing one is ignored.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((sqlitePath + suffix).c_str());
    }
}

db::Handle* SuiteDbTest::openSecond(const std::string& userName) {
    auto& s = db::Session::defaultSession();
    // On PostgreSQL userName has no effect.
    db::Handle* h = isPostgres() ? s.open("postgres", {{"CONNINFO", pgConninfo}})
                                 : s.open("sqlite", {{"DATABASE", sqlitePath}, {"USER NAME", userName}});
    // TearDown closes this handle, so callers must not.
    extra.push_back(h);
    return h;
}

int64_t SuiteDbTest::exec(const std::string& sql, const Values& values, db::Database* on) {
    return (on ? on : db.get())->execute(sql, values);
}

std::vector<std::vector<db::Variant>> SuiteDbTest::select(const std::string& sql, const Values& values,
                                                          db::Database* on) {
    db::Query q;
    q.setDatabase(on ? on : db.get());
    q.setSqlText(sql);
    for (const auto& [name, v] : values) q.paramByName(name).setValue(v);
    q.open();
    std::vector<std::vector<db::Variant>> out;
    for (q.first(); !q.eof(); q.next()) {
        std::vector<db::Variant> row;
        for (int i = 0; i < q.fieldCount(); ++i) row.push_back(q.field(i).value());
        out.push_back(std::move(row));
    }
    return out;
}

db::Variant SuiteDbTest::scalar(const std::string& sql, const Values& values, db::Database* on) {
    auto r = select(sql, values, on);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_FALSE(r.empty()) << sql;
    return r.empty() || r[0].empty() ? db::Variant() : r[0][0];
}

std::string SuiteDbTest::errorOf(const std::string& sql, const Values& values, db::Database* on) {
    try {
        db::Query q;
        q.setDatabase(on ? on : db.get());
        q.setSqlText(sql);
        for (const auto& [name, v] : values) q.paramByName(name).setValue(v);
        // Only text starting exactly with "select" or "SELECT" is opened; a leading space or
        // "Select" goes to execSQL.
        if (q.sqlText().find("select") == 0 || q.sqlText().find("SELECT") == 0) q.open();
        else q.execSQL();
    } catch (const db::Error& e) {
        return e.what();
    }
    return {};
}

std::string SuiteDbTest::userMessage(const std::string& raw) {
    return scalar("select korva.pkg_erro.mensagem_erro(:1) mensagem from dual", {{"1", raw}}).toString();
}

}  // namespace suitedbtest
