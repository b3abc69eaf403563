// Small helpers for running the driver's own dialect on a connection.
#pragma once

#include "platform/db/driver.h"

#include <string>
#include <vector>

namespace suitedb {

bool isSqlite(const db::Connection& c);
// Placeholder n (1-based) of the driver: ?n on SQLite, $n on PostgreSQL.
std::string placeholder(const db::Connection& c, int n);

// First column of the first row, or Null when there is no row.
db::Variant scalar(db::Connection& c, const std::string& sql, std::vector<db::Variant> args = {});

// All rows of a statement, each as its values in column order.
std::vector<std::vector<db::Variant>> rows(db::Connection& c, const std::string& sql,
                                           std::vector<db::Variant> args = {});

// Inserts rows with multi-row INSERT statements, many rows per round trip.
// Rows are sent when a batch fills and by flush(); the destructor does not
// flush (it may run while an error unwinds).
class BulkInsert {
public:
    // table is written as on PostgreSQL ("korva_fin.cidade").
    BulkInsert(db::Connection& c, const std::string& table, std::vector<std::string> columns);
    void add(std::vector<db::Variant> row);  // exactly one value per column
    void flush();
    int64_t inserted() const { return inserted_; }

private:
    std::string statement(size_t rowCount) const;

    db::Connection& c_;
    std::string table_;
    std::vector<std::string> columns_;
    size_t rowsPerStatement_;
    std::vector<db::Variant> pending_;
    std::string fullStatement_;
    int64_t inserted_ = 0;
};

// Makes the triggers of the conflict check of rules (conflict_check.cpp).
void installRuleConflictCheck(db::Connection& c);
// Makes the history of rules: its table and the triggers that write it (history.cpp).
void installRuleHistory(db::Connection& c);

// Runs a script of this folder (e.g. "sql/sqlite/schema.sql").
void runScript(db::Connection& c, const std::string& path);

}  // namespace suitedb
