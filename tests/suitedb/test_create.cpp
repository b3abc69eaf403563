// What a new suite database holds, read back through the engine as the module reads it.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"

#include <set>

namespace suitedbtest {
namespace {

// Reads a newly created suite database back through SQL and compares it with fixed counts, rows,
// flags, periods and settings. The parameterized tests start from a database that already holds
// the suite and reach it through the inherited scalar, select, exec and conn. Two of them call
// createSuiteDatabase again on that filled database and expect it to refuse. The last test stands
// apart from the fixture: it opens its own SQLite database in memory, makes a creation fail
// halfway, checks what is left and then runs it again.
class CreateTest : public SuiteDbTest {};

TEST_P(CreateTest, ReferenceTablesHoldTheOfficialCounts) {
    struct Count {
        const char* sql;
        int64_t expected;
    };
    // Some figures back each other up: the 27 states match the 27 distinct uf values among the
    // cities, and 19 situations with 18 active leave one inactive, the CST 210 checked further
    // down. The last rows expect 0 because creation leaves the rule tables empty.
    const Count counts[] = {
        {"select count(*) from korva_mat.estado", 27},
        {"select count(*) from korva_fin.cidade", 5570},
        {"select count(distinct uf) from korva_fin.cidade", 27},
        {"select count(*) from korva_ven.cnae where nivel = 'SECAO'", 21},
        {"select count(*) from korva_ven.cnae where nivel = 'CLASSE'", 673},
        {"select count(*) from korva_ven.cnae where nivel = 'SUBCLASSE'", 1332},
        {"select count(*) from korva_fis.situacao_tributaria_ibscbs", 19},
        {"select count(*) from korva_fis.situacao_tributaria_ibscbs where ativa = 1", 18},
        {"select count(*) from korva_fis.cclasstrib", 173},
        {"select count(*) from korva_fis.classificacao_fiscal where codigo_ncm is not null", 10503},
        {"select count(*) from korva_fis.classificacao_fiscal where codigo_nbs is not null", 922},
        {"select count(*) from korva_fis.empresa", 4},
        {"select count(*) from korva.dual", 1},
        {"select count(*) from korva.config_korva", 1},
        {"select count(*) from korva_fis.inconsistencia_contabilizacao", 0},
        {"select count(*) from korva_fis.parametros_ibs", 0},
        {"select count(*) from korva_fis.parametros_cbs", 0},
    };
    // EXPECT rather than ASSERT, so one run reports each wrong count, with its SQL as the label.
    for (const auto& c : counts) EXPECT_EQ(scalar(c.sql).toInt(), c.expected) << c.sql;
}

TEST_P(CreateTest, KnownRowsReadBackExactly) {
    EXPECT_EQ(scalar("select nome from korva_mat.estado where uf = 'DF'").toString(), "Distrito Federal");
    auto brasilia = select("select id_cidade, descricao, uf from korva_fin.cidade where codigo = 5300108");
    // Stops the test here when the city is missing or doubled, since the next lines index row 0.
    ASSERT_EQ(brasilia.size(), 1u);
    EXPECT_EQ(brasilia[0][1].toString(), "Brasília");
    EXPECT_EQ(brasilia[0][2].toString(), "DF");
    // The city key is our own, not the IBGE code.
    EXPECT_NE(brasilia[0][0].toInt(), 5300108);
    EXPECT_EQ(scalar("select descricao from korva_ven.cnae where codigo_cnae = '0111-3/01'").toString(),
              "Cultivo de arroz");
    // A classification carries its code twice, dotted in codigo_classificacao and as bare digits
    // in codigo_ncm or codigo_nbs, so '0101.21.00' must lead to '01012100'.
    EXPECT_EQ(scalar("select codigo_ncm from korva_fis.classificacao_fiscal where codigo_classificacao = '0101.21.00'")
                  .toString(),
              "01012100");
    EXPECT_EQ(scalar("select descricao from korva_fis.classificacao_fiscal where codigo_ncm = '01012100'").toString(),
              "Cavalos, asininos e muares, vivos - Cavalos - Reprodutores de raça pura");
    EXPECT_EQ(scalar("select codigo_classificacao from korva_fis.classificacao_fiscal where codigo_nbs = '101011100'")
                  .toString(),
              "1.0101.11.00");
    EXPECT_EQ(scalar("select count(*) from korva_fis.classificacao_fiscal where descricao like '%<%'").toInt(), 0);
}

TEST_P(CreateTest, CstAndClassificationFlagsFollowTheOfficialTables) {
    // Base-reduction indicator only for CST 222, single-phase only for CST 620.
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib where ind_redutorbc = 'S'").toInt(),
              scalar("select count(*) from korva_fis.cclasstrib where codigo_sit_tributaria_ibscbs = '222'").toInt());
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib where ind_redutorbc = 'S' "
                     "and codigo_sit_tributaria_ibscbs <> '222'")
                  .toInt(),
              0);
    auto mono = select("select codigo_sit_tributaria_ibscbs from korva_fis.situacao_tributaria_ibscbs "
                       "where tributacao_monofasica <> 0");
    ASSERT_EQ(mono.size(), 1u);
    EXPECT_EQ(mono[0][0].toString(), "620");
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib where codigo_sit_tributaria_ibscbs = '620'").toInt(), 7);
    // Every code starts with its CST.
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib "
                     "where substr(cclass_trib, 1, 3) <> codigo_sit_tributaria_ibscbs")
                  .toInt(),
              0);
    // 200025 is the code with different reductions.
    auto asym = select("select predibs, predcbs from korva_fis.cclasstrib where cclass_trib = '200025'");
    ASSERT_EQ(asym.size(), 1u);
    // The two reductions differ on purpose of the check: 60 for IBS and 100 for CBS, so swapped
    // columns would fail here.
    EXPECT_DOUBLE_EQ(asym[0][0].toDouble(), 60.0);
    EXPECT_DOUBLE_EQ(asym[0][1].toDouble(), 100.0);
    // The withdrawn CST 210 stays readable, inactive, with its end date.
    auto cst210 = select("select ativa, data_fim_vigencia, descricao from korva_fis.situacao_tributaria_ibscbs "
                         "where codigo_sit_tributaria_ibscbs = '210'");
    ASSERT_EQ(cst210.size(), 1u);
    EXPECT_EQ(cst210[0][0].toInt(), 0);
    EXPECT_EQ(cst210[0][1].toDateTime(), db::DateTime::fromParts(2025, 11, 24));
    EXPECT_EQ(cst210[0][2].toString(), "Redução de alíquota com redutor de base de cálculo");
    // 220001-220003 end on 2026-01-01; their successors start that day.
    EXPECT_EQ(scalar("select data_fim_vigencia from korva_fis.cclasstrib where cclass_trib = '220001'").toDateTime(),
              db::DateTime::fromParts(2026, 1, 1));
    // An open-ended code holds null, not a far-away date.
    EXPECT_TRUE(scalar("select data_fim_vigencia from korva_fis.cclasstrib where cclass_trib = '000001'").isNull());
}

TEST_P(CreateTest, ClassificationsHaveExpiredCurrentAndFuturePeriods) {
    // A fixed day instead of the current date keeps the three period counts the same whenever the
    // test runs.
    const Values day = {{"d", db::DateTime::fromParts(2026, 12, 15)}};
    // Rows without an end date compare as null and drop out, so only periods that really ended are
    // counted.
    EXPECT_GE(scalar("select count(*) from korva_fis.classificacao_fiscal where fim_vigencia < :d", day).toInt(), 12);
    EXPECT_GE(scalar("select count(*) from korva_fis.classificacao_fiscal where inicio_vigencia > :d", day).toInt(), 3);
    // nvl puts the tested day itself in place of a missing bound, so an open side is met by any
    // day, and both bounds are inclusive. With no start and an end of 2026-12-31 the test reads
    // 12-15 between 12-15 and 12-31, which holds.
    EXPECT_GT(scalar("select count(*) from korva_fis.classificacao_fiscal where :d between nvl(inicio_vigencia, :d) "
                     "and nvl(fim_vigencia, :d)",
                     day)
                  .toInt(),
              11000);
    // The official "no end" 9999-12-31 is stored as no end.
    EXPECT_EQ(scalar("select count(*) from korva_fis.classificacao_fiscal where fim_vigencia > :d",
                     {{"d", db::DateTime::fromParts(2100, 1, 1)}})
                  .toInt(),
              0);
}

TEST_P(CreateTest, LevelViewsNameTheScopeOfEachLevel) {
    for (const char* view : {"KORVA_FIS.V_REGRAS_IBS", "KORVA_FIS.V_REGRAS_CBS"}) {
        auto levels = select(std::string("SELECT NIVEL, DESCRICAO FROM ") + view + " ORDER BY NIVEL");
        ASSERT_EQ(levels.size(), 6u) << view;
        std::set<std::string> names;
        for (int i = 0; i < 6; ++i) {
            // With the rows ordered by level, this demands exactly 1 to 6, without gaps or
            // repeats.
            EXPECT_EQ(levels[size_t(i)][0].toInt(), i + 1);
            names.insert(levels[size_t(i)][1].toString());
        }
        // The set drops equal names, so fewer than six entries means two levels share a
        // description.
        EXPECT_EQ(names.size(), 6u) << view << ": level names must differ";
    }
    auto name = [&](const char* view, int nivel) {
        return scalar(std::string("select descricao from ") + view + " where nivel = :n", {{"n", nivel}}).toString();
    };
    // The same level number can mean another scope for each tax: level 3 is UF + NCM/NBS for IBS
    // but CNAE + NCM/NBS for CBS.
    EXPECT_EQ(name("korva_fis.v_regras_ibs", 1), "UF + Município + CNAE + NCM/NBS");
    EXPECT_EQ(name("korva_fis.v_regras_ibs", 3), "UF + NCM/NBS");
    EXPECT_EQ(name("korva_fis.v_regras_cbs", 3), "CNAE + NCM/NBS");
    EXPECT_EQ(name("korva_fis.v_regras_ibs", 5), "Somente UF");
    EXPECT_EQ(name("korva_fis.v_regras_cbs", 5), "Somente CNAE");
}

TEST_P(CreateTest, ConfigurationRowHasTheReformStartAndTheReturnCst) {
    auto row = select("select inicio_reforma_tributaria, cod_sit_tributaria_ibscbs_dev from korva.config_korva");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].toDateTime(), db::DateTime::fromParts(2026, 1, 1));
    EXPECT_EQ(row[0][1].toString(), "000");
    EXPECT_EQ(suitedb::clockOffset(conn()), 0);
}

TEST_P(CreateTest, RoleHashIsSaltedAndNeverThePassword) {
    auto row = select("select role, algoritmo, iteracoes, sal, hash_senha from korva.role_senha");
    ASSERT_EQ(row.size(), 1u);
    EXPECT_EQ(row[0][0].toString(), "KORVA_USER");
    EXPECT_EQ(row[0][1].toString(), "pbkdf2-sha256");
    // A lower bound, so the iteration count can be raised without touching this test.
    EXPECT_GE(row[0][2].toInt(), 10000);
    EXPECT_EQ(row[0][3].toString().size(), 32u);
    EXPECT_EQ(row[0][4].toString().size(), 64u);
    // Searches each selected column, not just the hash, for the password as part of a longer text.
    for (size_t i = 0; i < row[0].size(); ++i)
        EXPECT_EQ(row[0][i].toString().find(kTestPassword), std::string::npos);
}

TEST_P(CreateTest, SecondCreationIsRefusedAndChangesNothing) {
    EXPECT_TRUE(suitedb::suiteDatabaseExists(conn()));
    // Works as a marker: a second creation that rewrote the configuration would bring back the
    // '000' of a new database.
    exec("update korva.config_korva set cod_sit_tributaria_ibscbs_dev = '200'");
    suitedb::Options o;
    // A password has to be given here, because without one the call ends in std::invalid_argument
    // and never shows the refusal under test.
    o.rolePassword = "outra";
    try {
        suitedb::createSuiteDatabase(conn(), o);
        // Reached only if the call returns normally; FAIL leaves the test at once, so the checks
        // below do not run.
        FAIL() << "a second creation must be refused";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("korva.config_korva"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scalar("select cod_sit_tributaria_ibscbs_dev from korva.config_korva").toString(), "200");
    EXPECT_EQ(scalar("select count(*) from korva_mat.estado").toInt(), 27);
    // The refused call must not leave a transaction open on the shared connection, or later
    // statements would run inside it.
    EXPECT_FALSE(conn().inTransaction());
}

TEST_P(CreateTest, CreationNeedsTheRolePassword) {
    // The database already exists here, yet the expected type is std::invalid_argument and not
    // db::Error, so the password is checked before the existing suite is noticed.
    EXPECT_THROW(suitedb::createSuiteDatabase(conn(), suitedb::Options{}), std::invalid_argument);
}

SUITEDB_TEST_P_BOTH(CreateTest);

// A failed creation leaves nothing behind, so it can simply be run again.
TEST(CreateSqlite, FailedCreationRollsBackEverything) {
    suitedb::registerSqliteFunctions();
    auto& s = db::Session::defaultSession();
    // The database lives in memory and disappears with its connection, so the test leaves no file.
    db::Handle* h = s.open("sqlite", {{"DATABASE", ":memory:"}});
    auto& c = db::Session::connectionOf(h);
    c.executeScript("CREATE TABLE korva_fis__parametros_cbs (x INTEGER)");  // collides with the schema
    suitedb::Options o;
    o.rolePassword = kTestPassword;
    EXPECT_THROW(suitedb::createSuiteDatabase(c, o), db::Error);
    EXPECT_FALSE(suitedb::suiteDatabaseExists(c));
    auto cur = c.query("SELECT count(*) FROM sqlite_master WHERE name LIKE 'korva%'", {});
    db::Variant n;
    ASSERT_TRUE(cur->next(&n));
    // The one name left is the colliding table, made before the creation began. A higher count
    // would mean that objects from the failed run survived.
    EXPECT_EQ(n.toInt(), 1);
    // Releases the cursor first, since SQLite refuses to drop a table while a SELECT is still open
    // on the connection.
    cur.reset();
    c.executeScript("DROP TABLE korva_fis__parametros_cbs");
    // Same connection and same options as the failed call; only the obstacle is gone.
    suitedb::createSuiteDatabase(c, o);
    EXPECT_TRUE(suitedb::suiteDatabaseExists(c));
    s.close(h);
}

}  // namespace
}  // namespace suitedbtest
