// The history of rules, on both drivers: what each write of a rule leaves in
// korva_fis.historico_parametros (insert, an update of each kind of column, a
// delete), what leaves nothing (an update that changes nothing, a rolled-back
// or refused write), a write of another connection, the history refusing to be
// changed, and the restore of a deleted rule, accepted and refused.
#include "tests/suitedb/suitedb_fixture.h"

#include "session/database_name.h"
#include "taxparams/historico.h"
#include "taxparams/statements.h"

#include "platform/db/error.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sys/wait.h>

namespace suitedbtest {
namespace {

using taxparams::Tributo;

// Gives midnight of the day, since no time is passed: the tool test sees day(2027, 1, 1) printed
// as 2027-01-01 00:00:00.
db::DateTime day(int y, int m, int d) { return db::DateTime::fromParts(y, m, d); }

// Tests here write rules with plain SQL and read the result back through taxparams, so the
// recording in the database and the module's reading of it are checked together. They count on the
// newest change coming first: h[0] is the last write of a rule and h.back() would be its
// insertion.
class HistoryTest : public SuiteDbTest {
protected:
    void SetUp() override {
        SuiteDbTest::SetUp();
        // A fatal assertion or a skip in the base SetUp only returns from that function, so
        // without this check the queries below would run without a usable database.
        if (HasFatalFailure() || IsSkipped()) return;
        // The rules refer to rows that are already in these two tables. min() picks the same row
        // each time it is asked, without pinning a key value in the test.
        cnae = scalar("select min(id_cnae) from korva_ven.cnae").toDouble();
        ncm = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal").toDouble();
        // The user expected in the history whenever a write carries no stamp of its own. It is
        // asked of the database because it depends on the driver and on the connection.
        sessionUser = scalar("select user from dual").toString();
    }
    // A level-1 IBS rule stamped by ANA, with every column the screen writes.
    void insertIbs(int key, const std::string& uf = "SP", db::Database* on = nullptr) {
        // The rates agree with each other: 17.5 + 2.5 = 20, and a reduction of 60 leaves 40
        // percent, so 7, 1 and 8. Only the key and the state vary between calls, and the period
        // has no end. Two live rules with the same state would therefore overlap and be refused,
        // which is why tests that keep several rules pass different states.
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, municipio_destino, id_cnae, "
             "id_classificacao_fiscal, id_cclasstrib, codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, "
             "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, "
             "aliquota_municipio_efetiva, aliquota_total_efetiva, base_calculo, data_inicial_vigencia, "
             "data_final_vigencia) values (:k, 1, :uf, 3550308, :c, :f, 1, '000', 'ANA', :criacao, 17.5, 2.5, 20, "
             "60, 7, 1, 8, 1, :ini, null)",
             {{"k", key}, {"uf", uf}, {"c", cnae}, {"f", ncm}, {"criacao", db::DateTime::fromParts(2026, 3, 1, 9, 30, 0)},
              {"ini", day(2027, 1, 1)}},
             on);
    }
    // Reads through the module's own function and not from the table, so the tests also cover how
    // it pairs the values before and after.
    std::vector<taxparams::Mudanca> history(Tributo t, double key) {
        return taxparams::historicoDaRegra(session::kDatabaseName, t, key);
    }
    // Counts the rows of all rules and of both taxes. Tests take the count before a step and
    // compare it afterwards, so an unexpected row for another rule is noticed too.
    int64_t historyRows() { return scalar("select count(*) from korva_fis.historico_parametros").toInt(); }
    // Turns a change into a map from column name to its values before and after. Only recorded
    // columns are in it: count() of 0 means the column was not recorded, and at() throws for such
    // a column, which fails the test.
    static std::map<std::string, std::pair<db::Variant, db::Variant>> columns(const taxparams::Mudanca& m) {
        std::map<std::string, std::pair<db::Variant, db::Variant>> out;
        for (const auto& c : m.colunas) out[c.coluna->nome] = {c.antes, c.depois};
        return out;
    }
    double cnae = 0, ncm = 0;
    std::string sessionUser;
};
SUITEDB_TEST_P_BOTH(HistoryTest);

TEST_P(HistoryTest, AnInsertKeepsTheWholeRuleWithItsCreatorAndTheServerTime) {
    // With the server three days ahead, a time taken from the client's clock would fall outside
    // the window checked below.
    suitedb::setClockOffset(conn(), 3 * 86400);
    // The two seconds of slack on each side are needed because the server time has no fraction: a
    // write at 10:00:05.7 is stamped 10:00:05, which is earlier than a client time read just
    // before it.
    const db::DateTime before = db::DateTime::now().addSeconds(3 * 86400 - 2);
    insertIbs(1);
    const db::DateTime after = db::DateTime::now().addSeconds(3 * 86400 + 2);
    const auto h = history(Tributo::IBS, 1);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].operacao, "INCLUSAO");
    EXPECT_EQ(h[0].usuario, "ANA");
    // The time is that of the write. The rule's own data_criacao, bound as 1 March 2026 09:30, is
    // a column of the rule and not the source of this value.
    EXPECT_GE(h[0].data, before);
    EXPECT_LE(h[0].data, after);
    const auto c = columns(h[0]);
    EXPECT_EQ(c.at("uf_destino").second, db::Variant("SP"));
    // An insertion has no earlier state, so the side before is null even for a column that has a
    // value after.
    EXPECT_TRUE(c.at("uf_destino").first.isNull());
    EXPECT_DOUBLE_EQ(c.at("aliquota_uf").second.toDouble(), 17.5);
    EXPECT_EQ(c.at("data_inicial_vigencia").second.toDateTime(), day(2027, 1, 1));
    EXPECT_EQ(c.at("usuario_criacao").second, db::Variant("ANA"));
    EXPECT_EQ(c.count("data_final_vigencia"), 0u) << "an empty column is no change";
    EXPECT_EQ(c.count("usuario_alteracao"), 0u);
    // Without a stamp the session's user is recorded.
    exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, aliquota) values (5, 6, 0.9)");
    const auto cbs = history(Tributo::CBS, 5);
    ASSERT_EQ(cbs.size(), 1u);
    EXPECT_EQ(cbs[0].usuario, sessionUser);
    EXPECT_DOUBLE_EQ(columns(cbs[0]).at("aliquota").second.toDouble(), 0.9);
}

// The server clock read once per transaction must not outlive a change of it
// in that transaction.
TEST_P(HistoryTest, TheServerTimeFollowsAClockChangeInsideTheTransaction) {
    // The writes sit on both sides of the clock change in one transaction: rule 1 is inserted
    // before it, then rule 2 is inserted and rule 1 updated after it. A time kept from the first
    // write would give all three the same stamp.
    db->startTransaction();
    const db::DateTime now = db::DateTime::now();
    insertIbs(1);
    suitedb::setClockOffset(conn(), 3 * 86400);
    // Another state is needed here, because rule 1 is still live for SP with an open period.
    insertIbs(2, "RJ");
    exec("update korva_fis.parametros_ibs set aliquota_uf = 19 where id_parametros_ibs = 1");
    db->commit();
    const auto first = history(Tributo::IBS, 1), second = history(Tributo::IBS, 2);
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 1u);
    // first[1] is the insertion of rule 1, made before the change, so it must stay near the real
    // time. The 60 seconds above allow for a slow run and are far below the three days that
    // separate the two groups.
    EXPECT_GE(first[1].data, now.addSeconds(-2));
    EXPECT_LE(first[1].data, now.addSeconds(60));
    // Both writes made after the change must show the moved clock: the insertion of rule 2 and the
    // update of rule 1, which is first[0].
    for (const db::DateTime& moved : {second[0].data, first[0].data}) {
        EXPECT_GE(moved, now.addSeconds(3 * 86400 - 2));
        EXPECT_LE(moved, now.addSeconds(3 * 86400 + 60));
    }
}

TEST_P(HistoryTest, AnUpdateKeepsOnlyTheColumnsItChangedBeforeAndAfter) {
    // One update of one kind of column. A null before or after means that side must be empty in
    // the history, and column names the one whose two values are compared.
    struct Case {
        const char* what;
        const char* set;  // the SET list of the update
        Values values;
        const char* column;
        db::Variant before, after;
    };
    const std::vector<Case> cases = {
        {"text", "uf_destino = 'RJ'", {}, "uf_destino", db::Variant("SP"), db::Variant("RJ")},
        {"reference number", "municipio_destino = 3304557", {}, "municipio_destino", db::Variant(3550308), db::Variant(3304557)},
        {"rate", "aliquota_uf = 18.25", {}, "aliquota_uf", db::Variant(17.5), db::Variant(18.25)},
        {"date", "data_inicial_vigencia = :d", {{"d", day(2027, 2, 1)}}, "data_inicial_vigencia",
         db::Variant(day(2027, 1, 1)), db::Variant(day(2027, 2, 1))},
        {"empty to a date", "data_final_vigencia = :d", {{"d", day(2027, 12, 31)}}, "data_final_vigencia", db::Variant(),
         db::Variant(day(2027, 12, 31))},
        {"a value emptied", "codigo_sit_tributaria_ibscbs = null", {}, "codigo_sit_tributaria_ibscbs", db::Variant("000"),
         db::Variant()},
        {"level", "nivel = 2, municipio_destino = null", {}, "nivel", db::Variant(1), db::Variant(2)},
    };
    // Each case leaves its rule in place, so each needs a state of its own to pass the conflict
    // check. The first case moves its rule from SP to RJ, and RJ is left out of the list so that
    // no later rule meets it. The list is indexed by key - 1 and must be at least as long as the
    // cases.
    const char* const states[] = {"SP", "MG", "BA", "PR", "RS", "SC", "GO", "PE"};
    int key = 0;
    for (const Case& c : cases) {
        ++key;
        insertIbs(key, states[key - 1]);
        // A copy, because the key is added to the values and the cases are const.
        Values v = c.values;
        v.push_back({"k", key});
        // The update must touch exactly one row. Otherwise the history checks below would fail
        // without showing that the statement had missed its rule.
        ASSERT_EQ(exec(std::string("update korva_fis.parametros_ibs set ") + c.set +
                           ", usuario_alteracao = 'BEA', data_alteracao = sysdate where id_parametros_ibs = :k",
                       v),
                  1)
            << c.what;
        // Two rows are expected, the update in h[0] and the insertion from insertIbs in h[1].
        const auto h = history(Tributo::IBS, key);
        ASSERT_EQ(h.size(), 2u) << c.what;
        EXPECT_EQ(h[0].operacao, "ALTERACAO") << c.what;
        EXPECT_EQ(h[0].usuario, "BEA") << c.what;
        const auto cols = columns(h[0]);
        ASSERT_EQ(cols.count(c.column), 1u) << c.what;
        // Nulls are compared first and apart, and values as text, so the check does not depend on
        // the literal and the value read from the database holding the same type.
        EXPECT_EQ(cols.at(c.column).first.isNull(), c.before.isNull()) << c.what;
        EXPECT_EQ(cols.at(c.column).second.isNull(), c.after.isNull()) << c.what;
        if (!c.before.isNull()) {
            EXPECT_EQ(cols.at(c.column).first.toString(), c.before.toString()) << c.what;
        }
        if (!c.after.isNull()) {
            EXPECT_EQ(cols.at(c.column).second.toString(), c.after.toString()) << c.what;
        }
        // The stamps are who and when, not changes of the rule.
        EXPECT_EQ(cols.count("usuario_alteracao"), 0u) << c.what;
        EXPECT_EQ(cols.count("data_alteracao"), 0u) << c.what;
        // The level case sets nivel and empties municipio_destino in one statement, so it records
        // two columns. The other cases record one, which shows that untouched columns stay out.
        EXPECT_EQ(cols.size(), std::string(c.what) == "level" ? 2u : 1u) << c.what;
    }
    // An update that does not stamp is the session user's.
    exec("update korva_fis.parametros_ibs set aliquota_municipio = 3 where id_parametros_ibs = 1");
    // The row still holds BEA in usuario_alteracao from the first case, yet the session's user is
    // expected: a stamp left by an earlier update must not be credited with this one.
    EXPECT_EQ(history(Tributo::IBS, 1)[0].usuario, sessionUser);
}

TEST_P(HistoryTest, AnUpdateThatChangesNothingWritesNothing) {
    insertIbs(1);
    // One count covers both updates below. The first writes back what the rule already holds, with
    // 17.5 bound as a float and 20.0 against a stored 20, so a difference in number form must not
    // pass for a change. The second alters nothing but the stamps.
    const int64_t rows = historyRows();
    // The same values, rates as the screen binds them (floats), and new stamps only.
    exec("update korva_fis.parametros_ibs set uf_destino = 'SP', aliquota_uf = :a, aliquota_total = 20.0, "
         "data_inicial_vigencia = :d where id_parametros_ibs = 1",
         {{"a", 17.5}, {"d", day(2027, 1, 1)}});
    exec("update korva_fis.parametros_ibs set usuario_alteracao = 'BEA', data_alteracao = sysdate "
         "where id_parametros_ibs = 1");
    EXPECT_EQ(historyRows(), rows);
}

TEST_P(HistoryTest, ADeleteKeepsTheWholeRuleAndTheSessionUser) {
    insertIbs(1);
    // Fills the two update stamps so that the deletion has values to keep in them. Only stamps
    // change, so this update adds no row of its own.
    exec("update korva_fis.parametros_ibs set usuario_alteracao = 'BEA', data_alteracao = :t where id_parametros_ibs = 1",
         {{"t", db::DateTime::fromParts(2026, 4, 1, 10, 0, 0)}});
    exec("delete korva_fis.parametros_ibs where id_parametros_ibs = 1");
    const auto h = history(Tributo::IBS, 1);
    // The insertion and the deletion only, the stamp update in between having left nothing.
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].operacao, "EXCLUSAO");
    // A delete has no SET list to name a user, so the session's user is recorded and not BEA, the
    // last one stamped on the rule.
    EXPECT_EQ(h[0].usuario, sessionUser);
    const auto c = columns(h[0]);
    // The rule no longer exists afterwards, so the side after must be null for each recorded
    // column.
    for (const auto& [name, value] : c) EXPECT_TRUE(value.second.isNull()) << name;
    EXPECT_EQ(c.at("uf_destino").first, db::Variant("SP"));
    EXPECT_EQ(c.at("usuario_criacao").first, db::Variant("ANA"));
    // Unlike an update, a deletion keeps the stamps among its columns, because they are part of
    // the rule as it stood.
    EXPECT_EQ(c.at("usuario_alteracao").first, db::Variant("BEA"));
    EXPECT_EQ(c.at("data_alteracao").first.toDateTime(), db::DateTime::fromParts(2026, 4, 1, 10, 0, 0));
    EXPECT_DOUBLE_EQ(c.at("aliquota_total_efetiva").first.toDouble(), 8);
}

TEST_P(HistoryTest, ARolledBackOrRefusedWriteLeavesNoHistory) {
    insertIbs(1);
    const int64_t rows = historyRows();
    db->startTransaction();
    insertIbs(2, "RJ");
    exec("update korva_fis.parametros_ibs set aliquota_uf = 1 where id_parametros_ibs = 1");
    exec("delete korva_fis.parametros_ibs where id_parametros_ibs = 1");
    // Three writes give three rows: the insertion of rule 2, then the update and the deletion of
    // rule 1. The count is read inside the transaction, before the rollback takes them away.
    EXPECT_EQ(historyRows(), rows + 3) << "the transaction sees its own history";
    db->rollback();
    EXPECT_EQ(historyRows(), rows);
    // A rule the conflict check refuses.
    EXPECT_NE(errorOf("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, municipio_destino, "
                      "id_cnae, id_classificacao_fiscal, data_inicial_vigencia) values (3, 1, 'SP', 3550308, :c, :f, :d)",
                      {{"c", cnae}, {"f", ncm}, {"d", day(2027, 6, 1)}}),
              "");
    // The rollback brought rule 1 back, and rule 3 repeats its level, state, city, CNAE and
    // classification. Its start on 1 June 2027 falls in the period rule 1 has open since 1 January
    // 2027, so the insert is refused and must leave no row.
    EXPECT_EQ(historyRows(), rows);
}

TEST_P(HistoryTest, AWriteOfAnotherConnectionIsRecordedWithItsUser) {
    // Opens a second connection under another user name. The writes go through it, while the
    // history is read by the module on its usual database.
    db::Handle* other = openSecond("OUTRO");
    auto& d = otherDbs.emplace_back(std::make_unique<db::Database>("Outra"));
    d->attach(other);
    d->execute("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, aliquota) values (7, 6, 0.9)");
    d->execute("update korva_fis.parametros_cbs set aliquota = 1.1 where id_parametros_cbs = 7");
    d->execute("delete korva_fis.parametros_cbs where id_parametros_cbs = 7");
    const auto h = history(Tributo::CBS, 7);
    ASSERT_EQ(h.size(), 3u);
    // On PostgreSQL the second connection is expected to show the same user as the first; on
    // SQLite it shows the name passed to openSecond.
    const std::string otherUser = isPostgres() ? sessionUser : "OUTRO";
    for (const auto& m : h) EXPECT_EQ(m.usuario, otherUser) << m.operacao;
    EXPECT_EQ(h[0].operacao, "EXCLUSAO");
    EXPECT_EQ(h[1].operacao, "ALTERACAO");
    EXPECT_DOUBLE_EQ(columns(h[1]).at("aliquota").first.toDouble(), 0.9);
    EXPECT_DOUBLE_EQ(columns(h[1]).at("aliquota").second.toDouble(), 1.1);
    EXPECT_EQ(h[2].operacao, "INCLUSAO");
}

TEST_P(HistoryTest, TheHistoryRefusesUpdateAndDelete) {
    // Gives the attempts a row to hit, so that the statements filtered by id_parametros = 1 do not
    // pass over an empty set.
    insertIbs(1);
    const int64_t rows = historyRows();
    const std::string message = "O histórico das regras não pode ser alterado nem excluído.";
    std::vector<std::string> attempts = {
        "update korva_fis.historico_parametros set usuario = 'X'",
        "update korva_fis.historico_parametros set antes_aliquota_uf = 0 where id_parametros = 1",
        "delete korva_fis.historico_parametros where id_parametros = 1",
        "delete from korva_fis.historico_parametros",
    };
    // On PostgreSQL the rows are stored in historico_parametros_dados (the view shows them).
    if (isPostgres()) attempts.push_back("truncate table korva_fis.historico_parametros_dados");
    for (const std::string& sql : attempts) {
        const std::string raw = errorOf(sql);
        // Two separate checks: the statement must fail at all, and the text shown to the user must
        // be the history's own message. A failure for another reason, such as a mistyped column,
        // would pass the first and be caught by the second.
        ASSERT_NE(raw, "") << sql;
        EXPECT_EQ(userMessage(raw), message) << sql << ": " << raw;
    }
    EXPECT_EQ(historyRows(), rows);
    // Rule 1 was written once, so there is a single row, and its user must still be the ANA that
    // the first attempt tried to replace with X.
    EXPECT_EQ(scalar("select usuario from korva_fis.historico_parametros").toString(), "ANA");
}

TEST_P(HistoryTest, ARestoreBringsTheDeletedRuleBackUnderANewKeyAndSaysFromWhere) {
    insertIbs(1);
    exec("delete korva_fis.parametros_ibs where id_parametros_ibs = 1");
    // A restore is asked for by the id of the deletion's history row, not by the key of the rule
    // that was deleted.
    const int64_t deletion = history(Tributo::IBS, 1)[0].id;
    // The caller supplies the new key, here 40, and the user who restores.
    const auto r = taxparams::restaurarRegra(session::kDatabaseName, Tributo::IBS, deletion, 40, "CARLA");
    EXPECT_EQ(r, taxparams::Restauracao::Restaurada);
    const auto rule = select("select uf_destino, aliquota_uf, data_inicial_vigencia, usuario_criacao, usuario_alteracao "
                             "from korva_fis.parametros_ibs where id_parametros_ibs = 40");
    ASSERT_EQ(rule.size(), 1u);
    EXPECT_EQ(rule[0][0], db::Variant("SP"));
    EXPECT_DOUBLE_EQ(rule[0][1].toDouble(), 17.5);
    EXPECT_EQ(rule[0][2].toDateTime(), day(2027, 1, 1));
    // The creator comes back as it was, and the restoring user goes into usuario_alteracao, so
    // neither name overwrites the other.
    EXPECT_EQ(rule[0][3], db::Variant("ANA"));
    EXPECT_EQ(rule[0][4], db::Variant("CARLA"));
    const auto h = history(Tributo::IBS, 40);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].operacao, "RESTAURACAO");
    // The new rule's first row points back to the deletion it came from. It replaces the usual
    // INCLUSAO, hence a single row for key 40.
    EXPECT_EQ(h[0].origem, deletion);
    EXPECT_EQ(h[0].usuario, "CARLA");
    // The mark of a restore in progress must be gone once it ends, or a later insert could be
    // taken for a restore.
    EXPECT_EQ(scalar("select count(*) from korva_fis.restauracao_pendente").toInt(), 0);
    // The tab's view shows the deletion as restored by that row.
    const auto tab = taxparams::historicoDoTributo(session::kDatabaseName, Tributo::IBS, day(2000, 1, 1));
    // At least the insertion of rule 1, its deletion and the restore. They belong to two keys, 1
    // and 40, and are listed together with the newest first.
    ASSERT_GE(tab.size(), 3u);
    EXPECT_EQ(tab[0].id, h[0].id);
    EXPECT_EQ(tab[1].id, deletion);
    // The same link in the other direction: origem leads from the restore to the deletion,
    // restauradaPor from the deletion to the restore.
    EXPECT_EQ(tab[1].restauradaPor, h[0].id);
}

TEST_P(HistoryTest, ARefusedRestoreChangesNothing) {
    insertIbs(1);
    exec("delete korva_fis.parametros_ibs where id_parametros_ibs = 1");
    const int64_t deletion = history(Tributo::IBS, 1)[0].id;
    insertIbs(2);  // the same scope and period again
    // Taken after the insertion of rule 2, so the final count covers just the restore attempts and
    // the one deletion between them.
    const int64_t rows = historyRows();
    EXPECT_EQ(taxparams::restaurarRegra(session::kDatabaseName, Tributo::IBS, deletion, 41, "CARLA"),
              taxparams::Restauracao::Conflito);
    // A row that is no deletion of the tax, and a deletion of the other tax.
    const int64_t insertion = history(Tributo::IBS, 2)[0].id;
    EXPECT_EQ(taxparams::restaurarRegra(session::kDatabaseName, Tributo::IBS, insertion, 42, "CARLA"),
              taxparams::Restauracao::NaoExcluida);
    // The id does name a deletion, but one of IBS: the tax passed must match that of the history
    // row.
    EXPECT_EQ(taxparams::restaurarRegra(session::kDatabaseName, Tributo::CBS, deletion, 43, "CARLA"),
              taxparams::Restauracao::NaoExcluida);
    // A write that fails (the new key is taken) takes the restore's mark with it.
    exec("delete korva_fis.parametros_ibs where id_parametros_ibs = 2");
    // With rule 2 deleted the scope is free again, so this restore succeeds and takes key 44 for
    // the attempt that follows.
    const int64_t second = history(Tributo::IBS, 2)[0].id;
    EXPECT_EQ(taxparams::restaurarRegra(session::kDatabaseName, Tributo::IBS, second, 44, "CARLA"),
              taxparams::Restauracao::Restaurada);
    // The taken key comes back as an exception and not as a value of Restauracao. Callers must
    // handle both ways of failing.
    EXPECT_THROW(taxparams::restaurarRegra(session::kDatabaseName, Tributo::IBS, deletion, 44, "CARLA"), db::Error);
    // Keys 41 to 43 were offered to the three refused restores and must hold no rule; key 44 keeps
    // the one rule that was restored into it.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs in (41, 42, 43)").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = 44").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from korva_fis.restauracao_pendente").toInt(), 0);
    EXPECT_EQ(historyRows(), rows + 2);  // the deletion of 2 and its restore only
}

// What `./ibscbs tool history` prints, and its exit status.
#ifndef IBSCBS_TOOL_HISTORY
#define IBSCBS_TOOL_HISTORY ""  // a build without tool/
#endif

// Quotes a text for the POSIX shell that popen starts. A single quote cannot stand inside single
// quotes, so it closes the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// Runs the tool and returns its exit status and its output, with the error stream merged in so
// that usage errors can be checked as well. The arguments go to the shell as they are, so callers
// must quote values themselves. The status is -1 if the shell could not be started or the command
// did not exit normally.
std::pair<int, std::string> runTool(const std::string& args) {
    std::string out;
    FILE* p = popen((quoted(IBSCBS_TOOL_HISTORY) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return {-1, out};
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose waits for the command and returns a wait status, not the exit code, so the code has
    // to be taken out with the macros.
    const int w = pclose(p);
    return {WIFEXITED(w) ? WEXITSTATUS(w) : -1, out};
}

TEST_P(HistoryTest, TheToolPrintsOneLinePerChangedColumn) {
    if (std::string(IBSCBS_TOOL_HISTORY).empty()) GTEST_SKIP() << "tool/ is not in this build";
    exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, aliquota, usuario_criacao) "
         "values (5, 6, 0.9, 'ANA')");
    exec("update korva_fis.parametros_cbs set aliquota = 1.25, data_inicial_vigencia = :d, usuario_alteracao = 'BEA', "
         "data_alteracao = sysdate where id_parametros_cbs = 5",
         {{"d", day(2027, 1, 1)}});
    insertIbs(1);
    const auto h = history(Tributo::CBS, 5);
    ASSERT_EQ(h.size(), 2u);
    // The connection text is quoted because a conninfo or a path may contain spaces. The tool
    // opens the same database as the test, through a connection of its own.
    const std::string db = "--db " + quoted(isPostgres() ? "postgres:" + pgConninfo : "sqlite:" + sqlitePath);
    const auto [status, text] = runTool(db + " --tax cbs --rule 5");
    ASSERT_EQ(status, 0) << text;
    // The part repeated on each line of one change. The two tabs at its end leave restored_from
    // empty, since neither change is a restore, and the column name follows.
    const std::string first = std::to_string(h[1].id) + "\tCBS\t5\t" + h[1].data.toIso() + "\tANA\tINCLUSAO\t\t";
    const std::string second = std::to_string(h[0].id) + "\tCBS\t5\t" + h[0].data.toIso() + "\tBEA\tALTERACAO\t\t";
    // The whole output is compared, so the order counts. Columns do not follow the statement: the
    // update sets aliquota first, yet data_inicial_vigencia is printed before it. An empty side is
    // printed as nothing between its tabs, and the stamps of the update give no line.
    EXPECT_EQ(text, "history\ttax\trule\twhen\twho\toperation\trestored_from\tcolumn\tbefore\tafter\n" + first +
                        "nivel\t\t6\n" + first + "aliquota\t\t0.9\n" + first + "usuario_criacao\t\tANA\n" + second +
                        "data_inicial_vigencia\t\t2027-01-01 00:00:00\n" + second + "aliquota\t0.9\t1.25\n");
    // Both taxes without a filter; a day after today leaves only the header.
    const auto all = runTool(db);
    EXPECT_EQ(all.first, 0);
    // insertIbs(1) is there for this check: without --tax the IBS rule must be listed beside the
    // CBS one.
    EXPECT_NE(all.second.find("\tIBS\t1\t"), std::string::npos) << all.second;
    const db::DateTime tomorrow = db::DateTime::now().addSeconds(86400);
    // The first ten characters of the display form are the date alone, in the day/month/year order
    // that --since takes.
    const auto none = runTool(db + " --since " + tomorrow.toDisplay().substr(0, 10));
    EXPECT_EQ(none.first, 0);
    // One line break means one line, the header.
    EXPECT_EQ(std::count(none.second.begin(), none.second.end(), '\n'), 1) << none.second;
    // Usage: --help exits 0; bad arguments exit 2 with one line and no table.
    const struct {
        const char* args;
        int status;
    } usage[] = {{"--help", 0}, {"--tax ICMS", 2}, {"--rule 5", 2}, {"--tax IBS --rule x", 2},
                 {"--since 31/02/2026", 2}, {"--what", 2}, {"--tax", 2}};
    for (const auto& u : usage) {
        const auto r = runTool(db + " " + u.args);
        EXPECT_EQ(r.first, u.status) << u.args << ": " << r.second;
        // Help and errors are told apart by their text as well as by the status, so a failure of
        // the shell itself, which lacks the tool's prefix, does not count as a usage error.
        EXPECT_NE(r.second.find(u.status == 0 ? "uso: ibscbs tool history" : "ibscbs tool history: "), std::string::npos)
            << u.args << ": " << r.second;
        EXPECT_EQ(r.second.find("history\ttax"), std::string::npos) << u.args;
    }
}

}  // namespace
}  // namespace suitedbtest
