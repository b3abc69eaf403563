// Where the launcher keeps its database, and opening that database (or
// another one) for the maintainer commands that read it.
#pragma once

#include "platform/db/session.h"

#include <string>

namespace launcher {

// The launcher's default SQLite file: <user data folder>/taxparams/korva.sqlite
// (the folder is created when missing).
std::string defaultDatabasePath();

// Opens an existing suite database in the default session: target is
// "sqlite:PATH", "postgres:CONNINFO" or empty for defaultDatabasePath().
// Nothing is created: a missing file, a database that does not hold the
// suite or a refused connection throws std::runtime_error with a one-line
// message (the connection is closed again). The caller closes the handle.
db::Handle* openExistingSuiteDatabase(const std::string& target);

}  // namespace launcher
