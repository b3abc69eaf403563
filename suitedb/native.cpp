/*
 * Hides the differences between the two drivers and shortens common statement work. Callers write
 * table names and get placeholders in a form that suits the connection. BulkInsert gathers values
 * row by row in one flat list and sends them as multi-row INSERTs, so a caller must end with
 * flush() or lose the last partial batch.
 */
#include "suitedb/native.h"

#include "suitedb/resources.h"
#include "suitedb/suitedb.h"

#include <algorithm>
#include <stdexcept>

namespace suitedb {

bool isSqlite(const db::Connection& c) { return std::string_view(c.dialect().name()) == "sqlite"; }

std::string placeholder(const db::Connection& c, int n) {
    return (isSqlite(c) ? "?" : "$") + std::to_string(n);
}

std::string nativeName(const db::Connection& c, const std::string& schemaDotName) {
    // On SQLite "korva.dual" becomes "korva__dual". Just the first dot is replaced, and a name
    // without a dot stays as it is.
    const size_t dot = schemaDotName.find('.');
    if (dot == std::string::npos || !isSqlite(c)) return schemaDotName;
    return schemaDotName.substr(0, dot) + "__" + schemaDotName.substr(dot + 1);
}

db::Variant scalar(db::Connection& c, const std::string& sql, std::vector<db::Variant> args) {
    auto cur = c.query(sql, args);
    // The cursor writes one value per column into this buffer, so it must have its full size
    // before next() runs.
    std::vector<db::Variant> row(cur->columns().size());
    if (row.empty() || !cur->next(row.data())) return {};
    return row[0];
}

std::vector<std::vector<db::Variant>> rows(db::Connection& c, const std::string& sql,
                                           std::vector<db::Variant> args) {
    auto cur = c.query(sql, args);
    std::vector<std::vector<db::Variant>> out;
    const size_t n = cur->columns().size();
    std::vector<db::Variant> row(n);
    while (cur->next(row.data())) out.push_back(row);
    return out;
}

BulkInsert::BulkInsert(db::Connection& c, const std::string& table, std::vector<std::string> columns)
    : c_(c), table_(nativeName(c, table)), columns_(std::move(columns)) {
    if (columns_.empty()) throw std::invalid_argument("BulkInsert: no columns");
    // Both drivers take at least 32766 parameters per statement; stay well below.
    rowsPerStatement_ = std::max<size_t>(1, std::min<size_t>(500, 16000 / columns_.size()));
    // With 4 columns, 16000 / 4 = 4000 is capped at 500 rows; with 40 columns the limit is 400
    // rows.
    fullStatement_ = statement(rowsPerStatement_);
}

std::string BulkInsert::statement(size_t rowCount) const {
    std::string sql = "INSERT INTO " + table_ + " (";
    for (size_t i = 0; i < columns_.size(); ++i) sql += (i ? ", " : "") + columns_[i];
    sql += ") VALUES ";
    // Numbering runs on across rows: two rows of two columns give (?1,?2),(?3,?4) on SQLite,
    // matching the flat order of pending_.
    int n = 0;
    for (size_t r = 0; r < rowCount; ++r) {
        sql += r ? ",(" : "(";
        for (size_t i = 0; i < columns_.size(); ++i) sql += (i ? "," : "") + placeholder(c_, ++n);
        sql += ')';
    }
    return sql;
}

void BulkInsert::add(std::vector<db::Variant> row) {
    if (row.size() != columns_.size())
        throw std::invalid_argument("BulkInsert into " + table_ + ": " + std::to_string(row.size()) +
                                    " values for " + std::to_string(columns_.size()) + " columns");
    for (auto& v : row) pending_.push_back(std::move(v));
    if (pending_.size() == rowsPerStatement_ * columns_.size()) flush();
}

void BulkInsert::flush() {
    if (pending_.empty()) return;
    const size_t rowCount = pending_.size() / columns_.size();
    const std::string sql = rowCount == rowsPerStatement_ ? fullStatement_ : statement(rowCount);
    c_.execute(sql, pending_);
    inserted_ += int64_t(rowCount);
    // Reached only when execute did not throw, so a failed batch stays pending and uncounted.
    pending_.clear();
}

void runScript(db::Connection& c, const std::string& path) {
    c.executeScript(std::string(resources::get(path)));
}

}  // namespace suitedb
