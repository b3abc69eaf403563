#include "forms/statement.h"

#include "db/database.h"
#include "db/dialect.h"

#include <QString>

#include <stdexcept>

namespace forms {

int lastLineContaining(const std::vector<std::string>& lines, const std::string& text) {
    for (int i = int(lines.size()) - 1; i >= 0; --i)
        if (lines[size_t(i)].find(text) != std::string::npos) return i;
    return -1;
}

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
    const int mark = lastLineContaining(lines, kMarcaOrderBy);
    if (mark >= 0) lines.erase(lines.begin() + mark, lines.end());
    else lines.push_back(kMarcaWhere);
    lines.push_back(kMarcaOrderBy);
    lines.push_back("ORDER BY " + column);
    query.setSql(lines);
}

Predicate Predicado(const std::string& operador, const std::string& valor) {
    const std::string v = trimmed(valor);
    const std::string param = ":" + kParametroPesquisa;
    if (operador == "Iniciado") return {"LIKE " + param, v + "%", true};
    if (operador == "Finalizado") return {"LIKE " + param, "%" + v, true};
    if (operador == "Contendo") return {"LIKE " + param, "%" + v + "%", true};
    for (const char* op : {"=", "<", "<=", ">", ">=", "<>"})
        if (operador == op) return {operador + " " + param, v, false};
    throw std::invalid_argument("Comparação de pesquisa desconhecida: " + operador);
}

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
    int where = lastLineContaining(lines, kMarcaWhere);
    const int order = lastLineContaining(lines, kMarcaOrderBy);
    // The previous filter mark and filter line go; the order clause stays.
    if (where >= 0 && order > where) lines.erase(lines.begin() + where, lines.begin() + order);
    if (where < 0) where = order >= 0 ? order : int(lines.size());

    std::string typed = filter.typed;
    if (filter.mode == CaseMode::Upper) typed = toUpperText(typed);
    else if (filter.mode == CaseMode::Lower) typed = toLowerText(typed);
    const Predicate p = Predicado(filter.operador, typed);

    std::vector<std::string> clause = {kMarcaWhere,
                                       "WHERE " + columnExpression(query, filter, p.like) + " " + p.comparison};
    clause.insert(clause.end(), filter.extraConditions.begin(), filter.extraConditions.end());
    lines.insert(lines.begin() + where, clause.begin(), clause.end());
    query.setSql(lines);

    db::Param& param = query.paramByName(kParametroPesquisa);
    db::DateTime date;
    // A date typed as dd/mm/yyyy compares as a date, whatever the server's date style.
    if (!p.like && filter.mode == CaseMode::AsTyped && filter.fieldType == db::FieldType::Date &&
        db::DateTime::parse(p.value, date))
        param.setAsDateTime(date);
    else
        param.setAsString(p.value);
}

std::string toUpperText(const std::string& s) { return QString::fromStdString(s).toUpper().toStdString(); }

std::string toLowerText(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    const size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace forms
