#include "tests/db/db_fixture.h"

#include "platform/db/error.h"
#include "tests/support/pgtest.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace dbtest {

std::string pgConninfo() { return testsupport::pgConninfo(); }

std::string testName(const ::testing::TestParamInfo<DriverCase>& info) { return info.param.driver; }

void DbTest::SetUp() {
    static int counter = 0;
    auto& s = db::Session::defaultSession();
    if (isPostgres()) {
        IBSCBS_REQUIRE_POSTGRES();
        pgConninfo_ = testsupport::createPgDatabase();
        handle = s.open("postgres", {{"CONNINFO", pgConninfo_}});
        db::Session::connectionOf(handle).executeScript("CREATE SCHEMA tst");
    } else {
        sqlitePath = "/tmp/ibscbs_dbtest_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".db";
        std::remove(sqlitePath.c_str());
        handle = s.open("sqlite", {{"DATABASE", sqlitePath}, {"USER NAME", "tester"}});
        db::Session::connectionOf(handle).installDialectSupport();
    }
    db = std::make_unique<db::Database>("Test_Base");
    db->attach(handle);
}

void DbTest::TearDown() {
    db.reset();
    auto& s = db::Session::defaultSession();
    for (auto* h : extra) s.close(h);
    extra.clear();
    if (handle) {
        s.close(handle);
        handle = nullptr;
    }
    if (!pgConninfo_.empty()) testsupport::dropPgDatabase(pgConninfo_);
    if (!sqlitePath.empty()) std::remove(sqlitePath.c_str());
}

db::Handle* DbTest::openSecond() {
    auto& s = db::Session::defaultSession();
    db::Handle* h = isPostgres() ? s.open("postgres", {{"CONNINFO", pgConninfo_}})
                                 : s.open("sqlite", {{"DATABASE", sqlitePath}, {"USER NAME", "other"}});
    extra.push_back(h);
    return h;
}

db::Variant DbTest::scalar(const std::string& sql,
                           const std::vector<std::pair<std::string, db::Variant>>& values) {
    db::Query q;
    q.setDatabase(db.get());
    q.setSqlText(sql);
    for (const auto& [name, v] : values) q.paramByName(name).setValue(v);
    q.open();
    EXPECT_GT(q.recordCount(), 0) << sql;
    return q.recordCount() ? q.field(0).value() : db::Variant();
}

void DbTest::createTable(const std::string& name, const std::string& columns) {
    auto& c = db->connection();
    c.executeScript(std::string("CREATE TABLE ") + (isPostgres() ? "tst." : "tst__") + name + " (" + columns + ")");
}

}  // namespace dbtest
