/*
 * Edits the text of a search statement: it finds the mark comments, replaces the filter or order
 * lines beside them and binds the typed value as a parameter. The marks live in the statement
 * itself, so each change starts from the query's current lines and needs no other state. Filtering
 * keeps the order clause and sorting keeps the filter, so the two can follow each other in either
 * order. Callers open the query afterwards.
 */
#include "forms/statement.h"

#include "platform/db/database.h"
#include "platform/db/dialect.h"

#include <QString>

#include <algorithm>
#include <stdexcept>

namespace forms {

Marks findMarks(const std::vector<std::string>& lines) {
    std::string text;
    std::vector<size_t> starts;
    for (const std::string& line : lines) {
        starts.push_back(text.size());
        text += line;
        text += '\n';
    }
    Marks m;
    for (const auto& c : db::outline(text).comments) {
        const int line = int(std::upper_bound(starts.begin(), starts.end(), c.at) - starts.begin()) - 1;
        if (c.text == kMarcaWhere) m.where = line;
        else if (c.text == kMarcaOrderBy) m.order = line;
    }
    return m;
}

namespace {

std::string withoutFinalLineEnd(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

}  // namespace

// Cuts the text at its WHERE and ORDER BY. "SELECT * FROM t WHERE a = 1 ORDER BY b" gives the head
// "SELECT * FROM t", the filter " a = 1 " with its blanks, and the order "b".
Clauses splitClauses(const std::string& text) {
    const db::StatementOutline o = db::outline(text);
    constexpr size_t npos = db::StatementOutline::npos;
    Clauses c;
    const size_t headEnd = o.where != npos ? o.where : o.orderBy != npos ? o.orderBy : text.size();
    c.head = headEnd == text.size() ? withoutFinalLineEnd(text) : text.substr(0, headEnd);
    // The blank before the clause goes, so sorting again does not pile blanks up.
    while (!c.head.empty() && (c.head.back() == ' ' || c.head.back() == '\t')) c.head.pop_back();
    if (o.where != npos) {
        // Skips the five letters of WHERE, so the filter holds the condition alone.
        const size_t from = o.where + 5;
        const size_t to = o.orderBy != npos && o.orderBy > o.where ? o.orderBy : text.size();
        c.filter = withoutFinalLineEnd(text.substr(from, to - from));
    }
    if (o.orderBy != npos) {
        c.hasOrder = true;
        c.order = trimmed(withoutFinalLineEnd(text.substr(o.orderByEnd)));
    }
    return c;
}

// Doubling inner quotes keeps the whole name one identifier: a"b becomes "a""b".
std::string quoteIdentifier(const std::string& name) {
    std::string r = "\"";
    for (char c : name) {
        r += c;
        if (c == '"') r += '"';
    }
    return r + "\"";
}

void orderByColumn(db::Query& query, const std::string& fieldName) {
    std::vector<std::string> lines = query.sql();
    const std::string column = quoteIdentifier(fieldName);
    const int mark = findMarks(lines).order;
    // Everything from the order mark on goes, so the order clause must stay last in the statement.
    // Without that mark both marks are added, which gives a later filter its place before the
    // order.
    if (mark >= 0) lines.erase(lines.begin() + mark, lines.end());
    else lines.push_back(kMarcaWhere);
    lines.push_back(kMarcaOrderBy);
    lines.push_back("ORDER BY " + column);
    query.setSql(lines);
}

// Trims the value and adds the wildcards to it, not to the statement: "Contendo" with " ana "
// binds "%ana%". An empty value with a LIKE comparison becomes "%" or "%%", which matches every
// text that is not null.
Predicate Predicado(const std::string& operador, const std::string& valor) {
    const std::string v = trimmed(valor);
    const std::string param = ":" + kParametroPesquisa;
    if (operador == "Iniciado") return {"LIKE " + param, v + "%", true};
    if (operador == "Finalizado") return {"LIKE " + param, "%" + v, true};
    if (operador == "Contendo") return {"LIKE " + param, "%" + v + "%", true};
    // The operator becomes statement text, so only the ones listed here are let through.
    for (const char* op : {"=", "<", "<=", ">", ">=", "<>"})
        if (operador == op) return {operador + " " + param, v, false};
    throw std::invalid_argument("Comparação de pesquisa desconhecida: " + operador);
}

// A number column Codigo in upper mode becomes Upper(CAST("Codigo" AS VARCHAR(4000))). As typed
// and with "=", it stays "Codigo" and is compared in its own type.
std::string columnExpression(db::Query& query, const ColumnFilter& filter, bool like) {
    std::string column = quoteIdentifier(filter.fieldName);
    // Text functions and LIKE take text; numbers and dates are turned into
    // text explicitly, as PostgreSQL has no implicit conversion for them.
    const bool needsText = filter.fieldType != db::FieldType::Text && (like || filter.mode != CaseMode::AsTyped);
    if (needsText) column = "CAST(" + column + " AS VARCHAR(4000))";
    switch (filter.mode) {
        case CaseMode::Upper: return "Upper(" + column + ")";
        case CaseMode::Lower: return "Lower(" + column + ")";
        case CaseMode::AsTyped: return column;
    }
    return column;
}

void applyColumnFilter(db::Query& query, const ColumnFilter& filter) {
    std::vector<std::string> lines = query.sql();
    const Marks marks = findMarks(lines);
    int where = marks.where;
    // The previous filter mark and filter lines go (up to the order mark, or
    // to the end when none follows); the order clause stays.
    if (where >= 0) lines.erase(lines.begin() + where, marks.order > where ? lines.begin() + marks.order : lines.end());
    else where = marks.order >= 0 ? marks.order : int(lines.size());

    // The value gets the same case change as columnExpression gives the column; otherwise a
    // lower-case value could never match an upper-cased column.
    std::string typed = filter.typed;
    if (filter.mode == CaseMode::Upper) typed = toUpperText(typed);
    else if (filter.mode == CaseMode::Lower) typed = toLowerText(typed);
    const Predicate p = Predicado(filter.operador, typed);

    std::vector<std::string> clause = {kMarcaWhere,
                                       "WHERE " + columnExpression(query, filter, p.like) + " " + p.comparison};
    clause.insert(clause.end(), filter.extraConditions.begin(), filter.extraConditions.end());
    lines.insert(lines.begin() + where, clause.begin(), clause.end());
    query.setSql(lines);

    // Looked up after setSql because the parameter belongs to the text just written.
    db::Param& param = query.paramByName(kParametroPesquisa);
    db::DateTime date;
    // A date typed as dd/mm/yyyy compares as a date, whatever the server's date style.
    if (!p.like && filter.mode == CaseMode::AsTyped && filter.fieldType == db::FieldType::Date &&
        db::DateTime::parse(p.value, date))
        param.setAsDateTime(date);
    else
        param.setAsString(p.value);
}

// Going through QString changes accented letters too, so "ação" becomes "AÇÃO".
std::string toUpperText(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

std::string toLowerText(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

// Text made only of blanks and line ends gives an empty string. For "  ab " the bounds are 2 and
// 3, so two characters are kept.
std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace forms
