// Private PostgreSQL databases for tests.
//
// Tests run in parallel processes against one server (IBSCBS_PG_CONNINFO), so
// each test gets a database of its own, copied from a template that already has
// the dialect support installed. Under CI a missing server is a failure, never a skip.
#pragma once

#include <string>

namespace testsupport {

// The server's connection string, or "" when none is configured.
std::string pgConninfo();
// True when tests must not skip for want of a server (CI=true).
bool serverRequired();

// Creates an empty database for one test; returns its connection string.
std::string createPgDatabase();
// Drops a database made by createPgDatabase (connections to it must be closed).
void dropPgDatabase(const std::string& conninfo);

}  // namespace testsupport

// The one rule for a test that needs PostgreSQL: with no server configured it
// is skipped, and under CI failed. In a test body or SetUp (it returns).
#define IBSCBS_REQUIRE_POSTGRES()                                                          \
    do {                                                                                   \
        if (!::testsupport::pgConninfo().empty()) break;                                   \
        if (::testsupport::serverRequired()) FAIL() << "IBSCBS_PG_CONNINFO is not set";    \
        GTEST_SKIP() << "no PostgreSQL server configured (IBSCBS_PG_CONNINFO)";            \
    } while (0)
