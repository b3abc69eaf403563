// Opening the suite database the way the launcher does, shared with the
// maintainer commands that read the same database.
//
// A target is "sqlite:PATH", "postgres:CONNINFO" or empty for the default
// embedded file (defaultDatabasePath()). The connection opens in the default
// session. Failures throw std::runtime_error with a one-line message.
#pragma once

#include "db/session.h"

#include <string>
#include <utility>
#include <vector>

namespace launcher {

// The launcher's default SQLite file: <user data folder>/taxparams/korva.sqlite
// (the folder is created when missing).
std::string defaultDatabasePath();

struct OpenedDatabase {
    db::Handle* handle = nullptr;
    // What the module is told about the connection (DRIVER, DATABASE or
    // CONNINFO without a password), for the session-parameter rows.
    std::vector<std::pair<std::string, std::string>> driverParams;
};

// Opens target and checks that it holds the suite database. With create,
// the default file (made when missing) and a PostgreSQL database that does
// not hold it yet are set up with demoRules rules per tax; without, a
// missing file or database is an error.
OpenedDatabase openSuiteDatabase(const std::string& target, bool create, int demoRules);

}  // namespace launcher
