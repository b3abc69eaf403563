// One database test context per driver: SQLite in a temporary file, PostgreSQL
// in a schema of the server named by IBSCBS_PG_CONNINFO. Tests written against
// DbTest run on both; driver quirks are flags here, never #ifdefs.
#pragma once

#include "platform/db/database.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace dbtest {

struct DriverCase {
    std::string driver;  // "sqlite" or "postgres"
};
inline void PrintTo(const DriverCase& c, std::ostream* os) { *os << c.driver; }

std::string pgConninfo();  // empty when no server is configured (fails under CI)

class DbTest : public ::testing::TestWithParam<DriverCase> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool isPostgres() const { return GetParam().driver == "postgres"; }
    // A new connection to the same database (another user of it).
    db::Handle* openSecond();
    // Runs Oracle-dialect text on the test database.
    int64_t exec(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& v = {}) {
        return db->execute(sql, v);
    }
    // First column of the first row of an Oracle-dialect select.
    db::Variant scalar(const std::string& sql,
                       const std::vector<std::pair<std::string, db::Variant>>& values = {});
    // Native DDL for a table in the test schema `tst` (SQLite: tst__name).
    void createTable(const std::string& name, const std::string& columns);

    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> db;
    std::string sqlitePath;
    std::string pgConninfo_;
    std::vector<db::Handle*> extra;
};

std::string testName(const ::testing::TestParamInfo<DriverCase>& info);

#define DB_TEST_P_BOTH(Suite)                                                                 \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite,                                                 \
                             ::testing::Values(dbtest::DriverCase{"sqlite"},                  \
                                               dbtest::DriverCase{"postgres"}),               \
                             dbtest::testName)

}  // namespace dbtest
