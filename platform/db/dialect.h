// The Oracle dialect adapter.
//
// The module's statements are written for Oracle. rewrite() tokenizes a
// statement (string literals, quoted identifiers, comments, bind parameters)
// and rewrites it for one driver. Nothing inside a literal or a comment is ever
// touched, so marker comments such as "/* Clausula WHERE */" survive.
//
// Rules (generic; no object of any particular database is named here):
//   dual                     -> an inline one-row table (SQLite, PostgreSQL)
//   user                     -> the connection's user name, upper case
//   sysdate                  -> sysdate()  (a database function; see README)
//   nvl(a,b)                 -> coalesce(a,b)
//   decode(x,s1,r1,...,d)    -> CASE with NULL-safe comparisons
//   A.B.NEXTVAL / B.NEXTVAL  -> the driver's sequence call
//   A.B.C[(args)]            -> package member call: PostgreSQL a.b__c(args),
//                               SQLite a__b__c(args)
//   schema.table (SQLite)    -> schema__table, where a table name stands
//   DELETE t WHERE           -> DELETE FROM t WHERE
//   MINUS                    -> EXCEPT
//   "UPPER_NAME" (PostgreSQL)-> "upper_name": Oracle's all-upper quoted name is the unquoted one
//   FROM (subquery) w/o alias-> an alias is added
//   BEGIN s1; s2; END;       -> the statements one by one; a bare procedure
//                               name becomes a call (PostgreSQL CALL, SQLite SELECT)
//   :name, :1                -> numbered placeholders; one value per name
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace db {

enum class DialectKind : uint8_t { Sqlite, Postgres };

struct Dialect {
    DialectKind kind;
};

struct RewrittenStatement {
    std::string sql;                  // in the driver's dialect
    std::vector<int> paramSlots;      // placeholder n (1-based) takes names[paramSlots[n-1]]
};

struct Rewritten {
    std::vector<RewrittenStatement> statements;  // more than one only for a BEGIN..END block
    bool isBlock = false;
    bool returnsRows = false;                    // starts with SELECT or WITH
    std::vector<std::string> names;              // distinct parameter names, upper case, in order
    std::vector<std::string> quotedIdentifiers;  // exact spelling of "quoted" names in the text
};

// Throws db::Error on text it cannot read (an unterminated literal or comment).
std::shared_ptr<const Rewritten> rewrite(std::string_view oracleSql, const Dialect& dialect);

// Parameter names of a statement, upper case, in order of first appearance,
// skipping literals, comments, "::" casts and ":=". Used when statement text changes.
std::vector<std::string> parameterNames(std::string_view sql);

}  // namespace db
