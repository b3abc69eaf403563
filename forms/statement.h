// Statement-text work shared by the base forms and the search dialogs.
//
// Screens and search dialogs filter and sort by rewriting the lines of a
// query's statement. Two marker comments show where the filter and the order
// clauses go; both are SQL comments, so the statement stays valid with or
// without clauses after them.
//
// Values typed in a search dialog never become statement text: they travel
// as bound parameters. A caller may hand the dialog a statement that already
// holds a value as a quoted literal (the parameter screen's city search quotes
// the row's state, quotes doubled); that text is the caller's. Column names written into statements come from the query's own
// field list and are quoted as identifiers (a double quote inside doubled).
#pragma once

#include "platform/db/driver.h"
#include "platform/db/query.h"
#include "platform/db/variant.h"

#include <string>
#include <vector>

enum pgStyle { pgSingle = 0, pgWordSearch = 1 };

namespace forms {

inline const std::string kMarcaWhere = "/* Clausula WHERE */";
inline const std::string kMarcaOrderBy = "/* Clausula ORDER BY */";

// The parameter that carries the typed search value.
inline const std::string kParametroPesquisa = "VALOR_PESQUISA";

// How a search compares the typed text with the column.
enum class CaseMode { Upper, Lower, AsTyped };

// Every edit of a statement's text goes through these helpers, which read the
// text with the engine's tokenizer (db::outline): a mark or a clause word is
// never found inside a literal, a quoted name or a sub-query.

// The lines (entries) holding the last filter mark and the last order mark,
// as comments of the statement; -1 where absent.
struct Marks {
    int where = -1;
    int order = -1;
};
Marks findMarks(const std::vector<std::string>& lines);

// A statement's text cut at its top-level WHERE and ORDER BY: head (before
// the first of them, trailing blanks dropped), filter (after WHERE, up to
// ORDER BY) and order (after ORDER BY), each without a final line end.
struct Clauses {
    std::string head, filter, order;
    bool hasOrder = false;
};
Clauses splitClauses(const std::string& text);

// "name" with every double quote doubled. A field name read back in upper case
// (an unquoted column) names that column on every driver.
std::string quoteIdentifier(const std::string& name);

// Sorting by a column title: drops the order clause from the last order mark
// to the end (or, with no order mark, adds the filter mark), then appends the
// order mark and "ORDER BY <column>". The query is left closed.
void orderByColumn(db::Query& query, const std::string& fieldName);

// The database comparison and the value bound for one search comparison
// ("Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>").
// valor is trimmed. Throws std::invalid_argument for another comparison.
struct Predicate {
    std::string comparison;  // "LIKE :VALOR_PESQUISA", "= :VALOR_PESQUISA", ...
    std::string value;       // what the parameter takes
    bool like = false;
};
Predicate Predicado(const std::string& operador, const std::string& valor);

// One column search of a search dialog.
struct ColumnFilter {
    std::string fieldName;
    db::FieldType fieldType = db::FieldType::Unknown;
    std::string operador;
    std::string typed;          // as the user typed it
    CaseMode mode = CaseMode::Upper;
    std::vector<std::string> extraConditions;  // further lines ("AND ..."), after the filter line
};

// The column expression a search compares: the column reference, made text
// when the comparison needs text, inside Upper() or Lower() by the case mode.
std::string columnExpression(db::Query& query, const ColumnFilter& filter, bool like);

// Rewrites the filter of the statement (removing the previous filter mark
// and filter line) and binds the search value. The query is left closed.
void applyColumnFilter(db::Query& query, const ColumnFilter& filter);

// Upper / lower case of UTF-8 text (accented letters included).
std::string toUpperText(const std::string& s);
std::string toLowerText(const std::string& s);
std::string trimmed(const std::string& s);

}  // namespace forms
