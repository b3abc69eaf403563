// The suite database stand-in: the schemas, tables, views, sequences, packages
// and reference data of the suite's database that the module relies on, built
// on either engine driver ("sqlite" or "postgres"), plus a demo-rule generator
// and a movable server clock for tests.
//
// Every call takes a live connection of the engine and runs the driver's own
// dialect on it. Calls run on the caller's thread and throw db::Error with the
// database's text when the database refuses something; argument mistakes throw
// std::invalid_argument.
#pragma once

#include "platform/db/driver.h"
#include "platform/db/variant.h"

#include <cstdint>
#include <string>
#include <vector>

namespace suitedb {

struct Options {
    // Password of the database role KORVA_USER, a setting of the installation.
    // Required (not empty). Only a salted PBKDF2-SHA256 hash of it is stored.
    std::string rolePassword;
    // Activation date of the tax reform (the configuration row).
    db::DateTime inicioReformaTributaria = db::DateTime::fromParts(2026, 1, 1);
    // CST applied to returns (the configuration row); must be a registered CST.
    std::string cstDevolucao = "000";
};

// True when the connection's database already holds the suite database.
bool suiteDatabaseExists(db::Connection& c);

// Creates schema, packages and reference data in one transaction (the caller's
// one when a transaction is open, else its own, committed at the end). Refuses
// with db::Error, changing nothing, when the suite database already exists.
// On SQLite the packages are functions of the connection, not of the file:
// every connection that uses the database needs registerSqliteFunctions (before
// it opens) or installSqliteFunctions.
void createSuiteDatabase(db::Connection& c, const Options& options);

// Adds perTax IBS rules and perTax CBS rules over all six levels and many
// scopes, with realistic rates of the reform periods, some of them with an
// expired tax classification. No two rules of one tax conflict (same level,
// same scope, a common day in force), new or already stored: a scope that
// already has a rule gets no new one (levels 5 and 6, which have few scopes,
// may then get fewer and the others more). Keys come from the rule sequences.
// The same seed gives the same rules on the same database. One transaction.
// perTax must be 0 or more.
void generateDemoRules(db::Connection& c, int perTax, uint32_t seed = 20260101);

// The database's conflict check of rules (on from creation): an insert, or an
// update that changes level, scope keys or dates, of a rule that shares tax,
// level, carried scope keys and a day in force with a stored rule is refused
// with a text korva.pkg_erro.mensagem_erro turns into "Esta regra está em
// conflito com uma regra já existente.". On PostgreSQL the writers of one scope
// wait for each other, so two sessions cannot both store conflicting rules.
// Turning the check off lets rules in as they come (rules of before the check,
// tests); turning it on again checks only the writes that follow. Needs the
// rights to change the rule tables.
void setRuleConflictCheck(db::Connection& c, bool on);
bool ruleConflictCheck(db::Connection& c);

// The history of rules (on from creation), korva_fis.historico_parametros: one
// row per insert, update and delete of a rule of either table, whoever writes
// it, inside the writer's transaction: tax, key, operation (INCLUSAO,
// ALTERACAO, EXCLUSAO, RESTAURACAO), SYSDATE, who (the screen's stamp, else
// the session's user) and the antes_/depois_ values of the rule (an insert:
// the whole rule after; a delete: the whole rule before; an update: no row
// when nothing but the four stamps changed, else on SQLite the changed columns
// other than the stamps and on PostgreSQL the whole rule before and after,
// kept as the rule table's row values: taxparams::lerMudancas takes the
// columns whose values differ, which reads both alike). The history refuses updates and deletes with a text
// korva.pkg_erro.mensagem_erro turns into "O histórico das regras não pode ser
// alterado nem excluído.". A restore writes a korva_fis.restauracao_pendente
// row (tax, new key, history row of the deletion) before inserting the rule:
// the insert is then recorded as RESTAURACAO from that row; the restore
// deletes its pending row afterwards in the same transaction (on PostgreSQL
// the mark counts for the inserts of the transaction that wrote it: a plain
// insert looks for none). SYSDATE of a history row: on PostgreSQL the server
// clock's offset is read once per transaction, again after a change of it in
// the transaction (another session's change counts from the next one).
// Turning it off (measurements, loads that must leave no trace) stops the
// recording until it is turned on again; needs the rights to change the rule
// tables. On SQLite the triggers use the engine's function ora_user:
// the rule tables are written through connections of the engine.
void setRuleHistory(db::Connection& c, bool on);
bool ruleHistory(db::Connection& c);

// The server clock: SYSDATE is the local clock plus this offset in seconds,
// kept in the server settings row (0 after creation). Every session of the
// database sees the change at its next statement.
void setClockOffset(db::Connection& c, int64_t seconds);
int64_t clockOffset(db::Connection& c);

// Makes every SQLite connection opened from now on carry the suite's package
// functions (an engine connect hook). Idempotent; safe to call from any number
// of places before connections are opened.
void registerSqliteFunctions();
// Adds the package functions to one SQLite connection that is already open.
// Calling it twice on one connection replaces the functions and resets the
// connection's package state (company, roles, national-language values).
void installSqliteFunctions(db::Connection& c);

// One inconsistency of the online accounting, as the report shows it.
struct Inconsistencia {
    int64_t codigoEmpresa = 0;
    db::DateTime data;
    int64_t chave = 0;  // 0: none
    std::string especie;
    std::string documento;
    std::string descricaoErro;
};

// Stages a failure of the online accounting for the connection's session: the
// accounting package records these inconsistencies, and from then on
// KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao fails with a
// message containing CTB_ONLINE until zera_inconsistencia resets the package.
void stageAccountingFailure(db::Connection& c, const std::vector<Inconsistencia>& inconsistencias);

// The native name of a suite object on this connection's driver:
// "korva_fis.parametros_ibs" stays as it is on PostgreSQL and becomes
// "korva_fis__parametros_ibs" on SQLite.
std::string nativeName(const db::Connection& c, const std::string& schemaDotName);

}  // namespace suitedb
