// PostgreSQL driver: a server reached through libpq.
// Connection parameters: CONNINFO (a libpq connection string).
#pragma once

#include "platform/db/driver.h"

namespace db::postgres {

// The driver's spelling of the Oracle rewrites (dialect.cpp).
const Dialect& dialect();

// A connection string (keyword=value pairs or a postgresql:// URI), read with
// libpq's own parser, written back as keyword=value pairs. Throws Error with
// libpq's text when it cannot be read.
//   withoutPassword: the same connection with no password in any form (to
//     store or show it); the server still gets one from ~/.pgpass or the
//     environment when it asks.
//   withDatabase: the same connection to another database of the server.
//   databaseOf: the database it names ("" when it names none).
std::string withoutPassword(const std::string& conninfo);
std::string withDatabase(const std::string& conninfo, const std::string& database);
std::string databaseOf(const std::string& conninfo);

// SQL that gives a database what the dialect rewrites rely on: the orafce
// extension (date TRUNC, SYSDATE) and schema ora_compat with Oracle's implicit
// text-to-number conversions where a statement needs them.
const char* dialectSupportScript();

}  // namespace db::postgres
