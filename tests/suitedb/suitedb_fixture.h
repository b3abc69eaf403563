// A fresh suite database per test, on each driver: SQLite in a temporary file
// (so a second connection can share it), PostgreSQL in a private database of
// the server named by IBSCBS_PG_CONNINFO.
#pragma once

#include "suitedb/suitedb.h"

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace suitedbtest {

// The role password the tests install; a test value, not a setting of any installation.
inline const std::string kTestPassword = "senha-de-teste-123";

using Values = std::vector<std::pair<std::string, db::Variant>>;

class SuiteDbTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool isPostgres() const { return GetParam() == "postgres"; }
    db::Connection& conn() { return db::Session::connectionOf(handle); }

    // Opens another connection (another session) to the same database.
    db::Handle* openSecond(const std::string& userName = "OTHER");

    // Oracle-dialect statements through the engine, as the module sends them.
    int64_t exec(const std::string& sql, const Values& values = {}, db::Database* on = nullptr);
    db::Variant scalar(const std::string& sql, const Values& values = {}, db::Database* on = nullptr);
    std::vector<std::vector<db::Variant>> select(const std::string& sql, const Values& values = {},
                                                 db::Database* on = nullptr);
    // The text of the db::Error the statement raises ("" when it succeeds).
    std::string errorOf(const std::string& sql, const Values& values = {}, db::Database* on = nullptr);
    // The user message the database gives for a raw error text.
    std::string userMessage(const std::string& raw);

    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> db;
    std::vector<std::unique_ptr<db::Database>> otherDbs;
    std::vector<db::Handle*> extra;
    std::string sqlitePath;
    std::string pgConninfo;
};

std::string driverName(const ::testing::TestParamInfo<std::string>& info);

#define SUITEDB_TEST_P_BOTH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::Values("sqlite", "postgres"), suitedbtest::driverName)

}  // namespace suitedbtest
