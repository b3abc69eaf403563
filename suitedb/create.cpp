/*
 * Creates the suite's database on an open connection, on SQLite or PostgreSQL. A marker table
 * tells whether the suite is already there, and a second creation is refused. Schema, reference
 * data, PostgreSQL packages, conflict check and history go in, in that order, inside one
 * transaction.
 */
#include "suitedb/suitedb.h"

#include "suitedb/native.h"
#include "suitedb/reference_data.h"

#include "platform/db/error.h"

#include <stdexcept>

namespace suitedb {

bool suiteDatabaseExists(db::Connection& c) {
    if (isSqlite(c))
        return scalar(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'korva__config_korva'")
                   .toInt() > 0;
    return scalar(c, "SELECT count(*) FROM pg_catalog.pg_class t JOIN pg_catalog.pg_namespace n "
                     "ON n.oid = t.relnamespace WHERE n.nspname = 'korva' AND t.relname = 'config_korva'")
               .toInt() > 0;
}

void createSuiteDatabase(db::Connection& c, const Options& options) {
    if (options.rolePassword.empty())
        throw std::invalid_argument("createSuiteDatabase: the password of role KORVA_USER is required");
    if (suiteDatabaseExists(c))
        throw db::Error("O banco de dados já contém o banco da suíte (tabela korva.config_korva); "
                        "crie-o em um banco vazio.");
    // When the caller already has a transaction open, begin, commit and rollback are left to it,
    // and a failure reaches it as the exception.
    const bool own = !c.inTransaction();
    if (own) c.begin();
    try {
        c.installDialectSupport();
        if (isSqlite(c)) {
            runScript(c, "sql/sqlite/schema.sql");
            loadReferenceData(c, options);
        } else {
            runScript(c, "sql/postgres/schema.sql");
            loadReferenceData(c, options);
            runScript(c, "sql/postgres/packages.sql");
        }
        installRuleConflictCheck(c);
        installRuleHistory(c);
        if (own) c.commit();
    } catch (...) {
        if (own && c.inTransaction()) c.rollback();
        throw;
    }
}

}  // namespace suitedb
