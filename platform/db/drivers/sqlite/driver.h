// SQLite driver: the embedded database (a file, or ":memory:").
// Connection parameters: DATABASE (path or ":memory:"), USER NAME (what `user` returns).
#pragma once

#include "platform/db/driver.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_stmt;
struct sqlite3_value;

namespace db::sqlite {

// The driver's spelling of the Oracle rewrites (dialect.cpp).
const Dialect& dialect();

// Adds the functions the dialect rewrites rely on (sysdate, trunc, sequences, user).
void addBuiltins(sqlite3* db, Connection& c, const std::string& userName);

// Answers a call of an SQL function with fn: the arguments as values, fn's
// result (or its exception as the statement's error) as the function's.
void answerWith(sqlite3_context* ctx, int argc, sqlite3_value** argv, const ScalarFunction& fn);

}  // namespace db::sqlite
