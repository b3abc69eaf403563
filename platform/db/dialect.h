// The Oracle dialect adapter.
//
// The module's statements are written for Oracle. rewrite() tokenizes a
// statement (string literals, quoted identifiers, comments, bind parameters)
// and rewrites it for one driver. Nothing inside a literal or a comment is ever
// touched, so marker comments such as "/* Clausula WHERE */" survive.
//
// Rules (generic; no object of any particular database is named here; how each
// is spelled for a driver is that driver's Dialect):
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

// What a driver says about its own SQL: how the rewrites above are spelled for
// it. Each driver owns one (Driver::dialect(), Connection::dialect()), so a new
// driver brings its rules with it; the rewriter itself names no driver.
// Instances live as long as the process; rewrites are cached per instance.
class Dialect {
public:
    virtual ~Dialect() = default;
    // The driver's name ("sqlite", "postgres").
    virtual const char* name() const = 0;
    // Positional placeholder number n (from 1).
    virtual std::string placeholder(size_t n) const = 0;
    // Expression for Oracle's USER: the connection's user name in upper case.
    virtual std::string currentUser() const = 0;
    // A package member or procedure OWNER.PACKAGE.MEMBER (parts in lower case).
    virtual std::string routineName(const std::vector<std::string>& parts) const = 0;
    // Verb that runs a procedure as a statement of a block ("CALL").
    virtual const char* callVerb() const { return "CALL"; }
    // Next or current value of sequence [OWNER.]NAME (parts in lower case).
    virtual std::string sequenceCall(const std::vector<std::string>& parts, bool next) const = 0;
    // A two-part name where a table stands (schema and table as written).
    virtual std::string tableName(std::string_view schema, std::string_view table) const {
        return std::string(schema) + "." + std::string(table);
    }
    // A quoted identifier as written ("Nome"), in the driver's spelling.
    virtual std::string quotedIdentifier(std::string_view quoted) const { return std::string(quoted); }
    // Comparison that is true when both sides are equal or both NULL.
    virtual const char* nullSafeEqual() const { return " IS NOT DISTINCT FROM "; }
    // NLSSORT(expr, ...): expr ordered as people read it (accents and case
    // count after the letters), not by its bytes.
    virtual std::string linguisticSort(const std::string& expr) const = 0;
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

// The top-level clauses of a statement, for code that edits its text (filters
// and sorting): byte offsets of the first WHERE and ORDER BY at parenthesis
// depth 0, never inside a literal, a quoted name, a comment or a sub-query,
// and of every comment (a marker comment is found only as a comment). npos
// where absent. Throws db::Error on text it cannot read.
struct StatementOutline {
    static constexpr size_t npos = std::string_view::npos;
    size_t where = npos;       // the W of WHERE
    size_t orderBy = npos;     // the O of ORDER
    size_t orderByEnd = npos;  // just after BY
    struct Comment {
        size_t at;
        std::string_view text;  // with its delimiters
    };
    std::vector<Comment> comments;
};
StatementOutline outline(std::string_view sql);

// Parameter names of a statement, upper case, in order of first appearance,
// skipping literals, comments, "::" casts and ":=". Used when statement text changes.
std::vector<std::string> parameterNames(std::string_view sql);

}  // namespace db
