// SQLite driver: the embedded database (a file, or ":memory:").
// Connection parameters: DATABASE (path or ":memory:"), USER NAME (what `user` returns).
#pragma once

#include "platform/db/driver.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db::sqlite {

// The driver's spelling of the Oracle rewrites (dialect.cpp).
const Dialect& dialect();

// Adds the functions the dialect rewrites rely on (sysdate, trunc, sequences, user).
void addBuiltins(sqlite3* db, Connection& c, const std::string& userName);

}  // namespace db::sqlite
