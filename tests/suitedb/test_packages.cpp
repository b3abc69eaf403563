// The packages, called as the module calls them: procedures in anonymous
// blocks, functions selected from dual.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"

namespace suitedbtest {
namespace {

// Much of what the packages hold belongs to one session, so many tests open a second connection to
// the same database and compare what the two see.
class PackagesTest : public SuiteDbTest {
protected:
    // Opens another session and leaves its Database in otherDbs, which owns it. The pointer stays
    // valid when further ones are added, because the list holds unique_ptrs and only those move.
    db::Database* secondDatabase() {
        auto d = std::make_unique<db::Database>("Other_Base");
        d->attach(openSecond());
        otherDbs.push_back(std::move(d));
        return otherDbs.back().get();
    }
    // Null until the session has set a company. Pass a second database to ask for that session's
    // value.
    db::Variant empresa(db::Database* on = nullptr) {
        return scalar("select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual", {}, on);
    }
};

TEST_P(PackagesTest, CurrentCompanyBelongsToTheSession) {
    // A new session starts without a company. After that each side sets its own, 7 and 2, and the
    // first is read again to show that the second did not replace it.
    EXPECT_TRUE(empresa().isNull());
    exec("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;", {{"empresa", 7.0}});
    EXPECT_EQ(empresa().toInt(), 7);

    db::Database* other = secondDatabase();
    EXPECT_TRUE(empresa(other).isNull());
    exec("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;", {{"empresa", 2.0}}, other);
    EXPECT_EQ(empresa(other).toInt(), 2);
    EXPECT_EQ(empresa().toInt(), 7);

    // Set once more in the same session, this time with an integer bound instead of a float: the
    // later value replaces the 7.
    exec("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;", {{"empresa", 3}});
    EXPECT_EQ(empresa().toInt(), 3);
}

TEST_P(PackagesTest, NationalLanguageParametersAreSetForTheSession) {
    const char* nls = "select KORVA.PKG_KORVA.GET_NLS(:nome) valor from dual";
    // Nothing is set before the procedure runs, so the values below can only come from it.
    EXPECT_TRUE(scalar(nls, {{"nome", "NLS_DATE_FORMAT"}}).isNull());
    exec("BEGIN KORVA.SET_NLS_PARAMETERS; END;");
    EXPECT_EQ(scalar(nls, {{"nome", "NLS_DATE_FORMAT"}}).toString(), "DD/MM/YYYY");
    // The name is asked for in small letters here, so the lookup must ignore case.
    EXPECT_EQ(scalar(nls, {{"nome", "nls_numeric_characters"}}).toString(), ",.");
    EXPECT_EQ(scalar(nls, {{"nome", "NLS_LANGUAGE"}}).toString(), "BRAZILIAN PORTUGUESE");
    // A name that is not among the parameters gives null and no error.
    EXPECT_TRUE(scalar(nls, {{"nome", "SESSAO"}}).isNull());
    EXPECT_TRUE(scalar(nls, {{"nome", "NLS_DATE_FORMAT"}}, secondDatabase()).isNull());
}

TEST_P(PackagesTest, RoleIsEnabledOnlyWithItsPassword) {
    const char* enabled = "select KORVA.PKG_KORVA.ROLE_HABILITADA(:role) ativa from dual";
    const char* setRole = "BEGIN KORVA.PKG_KORVA.SET_ROLE(:role, :senha); END;";
    // Enabled and refused cases use the same block, so the differences come from the bound values
    // alone.
    EXPECT_EQ(scalar(enabled, {{"role", "KORVA_USER"}}).toInt(), 0);

    const std::string wrong = errorOf(setRole, {{"role", "KORVA_USER"}, {"senha", "senha-errada"}});
    EXPECT_NE(wrong.find("ORA-01979"), std::string::npos) << wrong;
    EXPECT_EQ(wrong.find("senha-errada"), std::string::npos) << "the password must not appear in errors";
    // An empty password is refused with the same error as a wrong one, while an unknown role has a
    // code of its own even with the right password.
    EXPECT_NE(errorOf(setRole, {{"role", "KORVA_USER"}, {"senha", ""}}).find("ORA-01979"), std::string::npos);
    EXPECT_NE(errorOf(setRole, {{"role", "OUTRA_ROLE"}, {"senha", kTestPassword}}).find("ORA-01919"),
              std::string::npos);
    // Asked again after the three refusals: none of them may have left the role enabled.
    EXPECT_EQ(scalar(enabled, {{"role", "KORVA_USER"}}).toInt(), 0);

    // The role is given in small letters and found enabled under its name in capitals, so its name
    // is matched without regard to case.
    exec(setRole, {{"role", "korva_user"}, {"senha", kTestPassword}});
    EXPECT_EQ(scalar(enabled, {{"role", "KORVA_USER"}}).toInt(), 1);
    EXPECT_EQ(scalar(enabled, {{"role", "KORVA_USER"}}, secondDatabase()).toInt(), 0);
}

TEST_P(PackagesTest, AccountingFailureIsRecordedReportedAndReset) {
    const char* report = "select i.*,\n       substr(i.descricao_erro, 1, 250) descricao\n"
                         "  from korva_fis.inconsistencia_contabilizacao i\norder by i.data,\n         i.especie";
    const char* grava = "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;";
    const char* zera = "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  "
                       "DELETE KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;";
    const char* contabiliza = "BEGIN KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao; END;";

    // With nothing staged the accounting run succeeds, which shows that the later failure comes
    // from the staged rows.
    EXPECT_EQ(errorOf(contabiliza), "");
    // The rows are staged with the later date first, so the report has to sort them. The second
    // has a description of 300 characters, longer than the 250 the report cuts it to.
    suitedb::stageAccountingFailure(
        conn(), {{1, db::DateTime::fromParts(2026, 12, 10), 501, "NF-e", "000123", "Conta contábil não informada"},
                 {1, db::DateTime::fromParts(2026, 12, 9), 502, "CT-e", "000077", std::string(300, 'x')}});
    const std::string failure = errorOf(contabiliza);
    EXPECT_NE(failure.find("CTB_ONLINE"), std::string::npos) << failure;

    // The failed run leaves its inconsistencies in the package, and this call writes them to the
    // table that the report reads.
    exec(grava);
    auto rows = select(report);
    ASSERT_EQ(rows.size(), 2u);
    // A Query is used for the details because its fields can be read by name.
    db::Query q;
    q.setDatabase(db.get());
    q.setSqlText(report);
    q.open();
    // 9 December comes before 10 December, so the CT-e staged second is the first row.
    EXPECT_EQ(q.fieldByName("ESPECIE").asString(), "CT-e");
    EXPECT_EQ(q.fieldByName("CODIGO_EMPRESA").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("DOCUMENTO").asString(), "000077");
    // The shortened copy has 250 characters while the full column beside it keeps its 300.
    EXPECT_EQ(q.fieldByName("DESCRICAO").asString().size(), 250u);
    EXPECT_EQ(q.fieldByName("DESCRICAO_ERRO").asString().size(), 300u);
    q.close();

    exec(zera);
    EXPECT_TRUE(select(report).empty());
    // The reset must clear the staged failure as well as the table, so the same run succeeds
    // again.
    EXPECT_EQ(errorOf(contabiliza), "");
    exec(grava);
    EXPECT_TRUE(select(report).empty()) << "after the reset the package holds nothing to write";
}

TEST_P(PackagesTest, AccountingInconsistenciesBelongToTheSession) {
    // Staged on the first connection only: the same block must then succeed in the second session
    // and fail in the first.
    suitedb::stageAccountingFailure(conn(), {{2, db::DateTime::fromParts(2026, 12, 1), 9, "NF-e", "1", "Falha"}});
    db::Database* other = secondDatabase();
    EXPECT_EQ(errorOf("BEGIN KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao; END;", {}, other), "");
    EXPECT_NE(errorOf("BEGIN KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao; END;").find("CTB_ONLINE"),
              std::string::npos);
}

TEST_P(PackagesTest, SessionHandOverRowsArePrivateToTheSession) {
    exec("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '3', 1)");
    db::Database* other = secondDatabase();
    EXPECT_TRUE(select("select * from korva.korva_session where name like '*BDE*%'", {}, other).empty());
    // The other session's delete matches no row, so it cannot consume what the first one left for
    // itself. The row is counted afterwards to confirm it.
    EXPECT_EQ(exec("delete korva.korva_session where name like '*BDE*%'", {}, other), 0);
    EXPECT_EQ(select("select * from korva.korva_session where name like '*BDE*%'").size(), 1u);
}

TEST_P(PackagesTest, ClockOffsetMovesSysdateForEverySession) {
    const char* now = "SELECT SYSDATE \"Data\" FROM DUAL";
    // True when the two times are less than two minutes apart. Client and server clocks are read
    // at different moments, and the offsets tested are of ten days or more, so this slack cannot
    // hide a missing one.
    auto near = [](db::DateTime a, db::DateTime b) { return std::llabs(a.msecs - b.msecs) < 120 * 1000; };
    const db::DateTime before = scalar(now).toDateTime();
    EXPECT_TRUE(near(before, db::DateTime::now())) << before.toIso();
    EXPECT_EQ(before.msecs % 1000, 0) << "SYSDATE has no fraction of a second";

    // Ten days and one hour, 867600 seconds. The odd hour shows that the time of day moves along
    // with the date.
    suitedb::setClockOffset(conn(), 10 * 86400 + 3600);
    EXPECT_EQ(suitedb::clockOffset(conn()), 10 * 86400 + 3600);
    EXPECT_TRUE(near(scalar(now).toDateTime(), db::DateTime::now().addSeconds(10 * 86400 + 3600)));
    // Opened after the offset was set, and it must still see it: the offset belongs to the
    // database and not to the session that set it.
    db::Database* other = secondDatabase();
    EXPECT_TRUE(near(scalar(now, {}, other).toDateTime(), db::DateTime::now().addSeconds(10 * 86400 + 3600)));

    // A negative offset moves the clock back. trunc(sysdate) is midnight of the moved day, so it
    // is compared with the date part of the expected time.
    suitedb::setClockOffset(conn(), -400 * 86400);
    EXPECT_TRUE(near(scalar("select trunc(sysdate) d from dual").toDateTime(),
                     db::DateTime::now().addSeconds(-400 * 86400).date()));
    // An offset of 0 must bring back the real time and not add to the one before.
    suitedb::setClockOffset(conn(), 0);
    EXPECT_TRUE(near(scalar(now).toDateTime(), db::DateTime::now()));
}

SUITEDB_TEST_P_BOTH(PackagesTest);

}  // namespace
}  // namespace suitedbtest
