// The conflict check of rules, without the screen: does a stored rule of the
// same tax share the candidate's level, carried scope and a day in force?
//
// A rule is in force from its start day (the reform start date when it has
// none; unbounded when that is empty too) to its end day (unbounded when it
// has none), both days included, compared by day. Only the scope keys the
// level carries take part, and of those only the ones the candidate has: an
// empty key (an empty state, a 0) matches any value. The stored rule with the
// candidate's own key is never a conflict.
//
// One statement per tax and combination of keys (taxparams/statements.h), so
// that a check reads only the rules of its level and scope through an index.
// Every value is bound. Database errors propagate. GUI thread or any thread
// that owns the database.
#pragma once

#include "platform/db/variant.h"
#include "taxparams/niveis.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace db {
class Database;
class Query;
}  // namespace db

namespace taxparams {

struct RegraCandidata {
    int64_t nivel = 0;
    std::string uf;             // empty: none
    double id = 0;              // 0: not stored yet
    double municipio = 0;       // 0: none
    double cnae = 0;
    double classificacao = 0;
    std::optional<db::DateTime> inicio;  // none: the reform start date
    std::optional<db::DateTime> fim;     // none: no end
};

// The check's statement and its values by name (a null value bound as the
// type the name says: dates for data_ini and data_fim).
struct VerificacaoDeConflito {
    const std::vector<std::string>* texto = nullptr;
    std::vector<std::pair<std::string, db::Variant>> valores;
};
VerificacaoDeConflito verificacaoDeConflito(Tributo tributo, const RegraCandidata& regra);

// Prepares q (closed) with the statement and values of the check.
void prepararVerificacaoDeConflito(db::Query& q, Tributo tributo, const RegraCandidata& regra);

// True when at least one stored rule conflicts. The query runs on the
// database named databaseName ("Data_Base" for the module).
bool existeConflito(const std::string& databaseName, Tributo tributo, const RegraCandidata& regra);
// The same with a query the caller keeps (given a database), so that checks
// in a row read their statement once; it is left closed.
bool existeConflito(db::Query& q, Tributo tributo, const RegraCandidata& regra);

}  // namespace taxparams
