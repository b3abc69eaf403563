// Demo rules: counts, levels, scopes, rates, and no conflict as the screen's
// conflict check sees it (each stored rule checked as if it were being saved).
#include "tests/suitedb/suitedb_fixture.h"

#include "taxparams/conflitos.h"

#include <cmath>
#include <map>
#include <set>

namespace suitedbtest {
namespace {

// Generates demo rules for IBS and CBS and checks them with SQL for number, level scope,
// references, rates and repeatability. The tests call generateDemoRules first and then read the
// stored rules back. For conflicts, conflictsOf feeds each stored rule to the query that taxparams
// prepares and counts the rules that get at least one row back. A conflicting pair therefore
// counts as two, one for each side.
class DemoTest : public SuiteDbTest {
protected:
    // Every stored rule checked as the screen checks a rule being saved (mode "N").
    int conflictsOf(const std::string& tax) {
        // The tax goes straight into table and column names, so callers must pass "ibs" or "cbs"
        // in lower case.
        const std::string table = "parametros_" + tax, key = "id_parametros_" + tax;
        // Anything other than "ibs" is taken as CBS.
        const auto tributo = tax == "ibs" ? taxparams::Tributo::IBS : taxparams::Tributo::CBS;
        db::Query check;
        check.setDatabase(db.get());
        int conflicts = 0;
        for (auto& r : select("select " + key + ", nivel, uf_destino, municipio_destino, id_cnae, "
                              "id_classificacao_fiscal, data_inicial_vigencia, data_final_vigencia from korva_fis." +
                              table)) {
            // An empty scope key is passed on as 0, so 0 must not be a real city, CNAE or
            // classification key.
            auto number = [](const db::Variant& v) { return v.isNull() ? 0.0 : v.toDouble(); };
            // The fields are filled by position and the order differs from the select: level
            // first, then state, then the rule's own key. The key matters because the rule is
            // already stored, and a result of 0 is only possible if the check leaves that row out.
            taxparams::RegraCandidata regra{r[1].toInt(), r[2].toString(), r[0].toDouble(), number(r[3]),
                                            number(r[4]),  number(r[5]),   {},               {}};
            // A null date leaves the field as it was initialized, so an open start or end stays
            // open in the check.
            if (!r[6].isNull()) regra.inicio = r[6].toDateTime();
            if (!r[7].isNull()) regra.fim = r[7].toDateTime();
            taxparams::prepararVerificacaoDeConflito(check, tributo, regra);
            check.open();
            // Counts rules, not rows: a rule that meets three others still adds one.
            if (check.recordCount() > 0) ++conflicts;
        }
        return conflicts;
    }
};

TEST_P(DemoTest, RulesCoverEveryLevelWithTheScopeOfTheLevel) {
    suitedb::generateDemoRules(conn(), 400);
    for (const std::string tax : {"ibs", "cbs"}) {
        const std::string table = "korva_fis.parametros_" + tax;
        EXPECT_EQ(scalar("select count(*) from " + table).toInt(), 400);
        auto levels = select("select nivel, count(*) from " + table + " group by nivel order by nivel");
        // The grouping returns a row only for levels in use, so six rows mean that no level was
        // left without a rule.
        ASSERT_EQ(levels.size(), 6u) << tax;
        // Carried keys are set, the others empty, exactly as the level table says.
        const std::string mismatch =
            "select count(*) from " + table + " r join korva_fis.nivel_regra n on n.nivel = r.nivel and n.tributo = :t "
            "where (n.usa_uf = 1) <> (r.uf_destino is not null) or (n.usa_municipio = 1) <> (r.municipio_destino is not null) "
            "or (n.usa_cnae = 1) <> (r.id_cnae is not null) or (n.usa_ncm = 1) <> (r.id_classificacao_fiscal is not null)";
        // Each term of the query compares a flag with the presence of its key. On IBS level 5,
        // "Somente UF", a rule with no state or with a CNAE would be counted.
        EXPECT_EQ(scalar(mismatch, {{"t", tax == "ibs" ? "IBS" : "CBS"}}).toInt(), 0) << tax;
        // Every reference exists and a city lies in the rule's state.
        EXPECT_EQ(scalar("select count(*) from " + table + " r left join korva_fin.cidade c on c.id_cidade = "
                         "r.municipio_destino where r.municipio_destino is not null and (c.uf is null or c.uf <> r.uf_destino)")
                      .toInt(),
                  0);
        // Left joins keep a rule whose reference is missing, which then shows up as null; an inner
        // join would hide it. A missing CNAE only counts when the rule carries one.
        EXPECT_EQ(scalar("select count(*) from " + table + " r left join korva_fis.cclasstrib ct on ct.id_cclasstrib = "
                         "r.id_cclasstrib left join korva_ven.cnae cn on cn.id_cnae = r.id_cnae "
                         "where ct.id_cclasstrib is null or ct.codigo_sit_tributaria_ibscbs <> r.codigo_sit_tributaria_ibscbs "
                         "or (r.id_cnae is not null and cn.id_cnae is null)")
                      .toInt(),
                  0);
        // Some rules carry a classification that has expired.
        EXPECT_GT(scalar("select count(*) from " + table + " r join korva_fis.cclasstrib ct on ct.id_cclasstrib = "
                         "r.id_cclasstrib where ct.data_fim_vigencia < trunc(sysdate)")
                      .toInt(),
                  0);
    }
}

TEST_P(DemoTest, RatesFollowTheReformPeriodsAndReductions) {
    suitedb::generateDemoRules(conn(), 300);
    auto ibs = select("select r.aliquota_uf, r.aliquota_municipio, r.aliquota_total, r.aliquota_reducao, "
                      "r.aliquota_uf_efetiva, r.aliquota_municipio_efetiva, r.aliquota_total_efetiva, ct.predibs, "
                      "r.base_calculo, st.tributacao_monofasica, r.data_inicial_vigencia "
                      "from korva_fis.parametros_ibs r join korva_fis.cclasstrib ct on ct.id_cclasstrib = r.id_cclasstrib "
                      "join korva_fis.situacao_tributaria_ibscbs st on st.codigo_sit_tributaria_ibscbs = r.codigo_sit_tributaria_ibscbs");
    // The joins are inner, so getting all 300 back also proves that each rule found its
    // classification and its situation.
    ASSERT_EQ(ibs.size(), 300u);
    for (auto& r : ibs) {
        const double uf = r[0].toDouble(), mun = r[1].toDouble(), red = r[3].toDouble();
        EXPECT_NEAR(r[2].toDouble(), uf + mun, 1e-4);
        EXPECT_DOUBLE_EQ(red, r[7].toDouble());
        // The reduction is a percentage taken off the nominal rate: 0.1 with a reduction of 60
        // gives 0.1 * 0.4 = 0.04. The tolerance absorbs rounding of stored values.
        EXPECT_NEAR(r[4].toDouble(), uf * (1 - red / 100), 1e-4);
        EXPECT_NEAR(r[6].toDouble(), r[4].toDouble() + r[5].toDouble(), 1e-4);
        // The base type follows the situation: 2 when the tax is single-phase, otherwise 1.
        EXPECT_EQ(r[8].toInt(), r[9].toInt() == 1 ? 2 : 1);
        EXPECT_LE(uf + mun, 19.0);
        // Only rules that start exactly on 2026-01-01 have their rates pinned. Rules with another
        // start, or none, only have to satisfy the relations above.
        if (!r[10].isNull() && r[10].toDateTime() == db::DateTime::fromParts(2026, 1, 1)) {
            EXPECT_DOUBLE_EQ(uf, 0.1);
            EXPECT_DOUBLE_EQ(mun, 0.0);
        }
    }
    auto cbs = select("select r.aliquota, r.aliquota_reducao, r.aliquota_efetiva, ct.predcbs, r.data_inicial_vigencia "
                      "from korva_fis.parametros_cbs r join korva_fis.cclasstrib ct on ct.id_cclasstrib = r.id_cclasstrib");
    ASSERT_EQ(cbs.size(), 300u);
    for (auto& r : cbs) {
        EXPECT_DOUBLE_EQ(r[1].toDouble(), r[3].toDouble());
        // With the 0.9 of 2026, a reduction of 60 leaves 0.36 and one of 100 leaves 0.
        EXPECT_NEAR(r[2].toDouble(), r[0].toDouble() * (1 - r[1].toDouble() / 100), 1e-4);
        if (!r[4].isNull() && r[4].toDateTime() == db::DateTime::fromParts(2026, 1, 1)) {
            EXPECT_DOUBLE_EQ(r[0].toDouble(), 0.9);
        }
    }
}

TEST_P(DemoTest, NoRuleConflictsWithAnotherAsTheScreenChecks) {
    suitedb::generateDemoRules(conn(), 250);
    EXPECT_EQ(conflictsOf("ibs"), 0);
    EXPECT_EQ(conflictsOf("cbs"), 0);
    // Level 6 has a single scope: its rules must sit in separate periods.
    EXPECT_GE(scalar("select count(*) from korva_fis.parametros_ibs where nivel = 6").toInt(), 2);
    // The check does see a conflict: a copy of a closed-period rule under a new key
    // conflicts both ways. The database refuses such a copy, so it goes in as a
    // rule of before the database's own check.
    suitedb::setRuleConflictCheck(conn(), false);
    // The insert names no columns, so the select must list them in the table's own order, and a
    // new column in the table has to be added here too. Only the key changes; scope and period
    // stay those of the original.
    exec("insert into korva_fis.parametros_cbs select 999999, nivel, uf_destino, municipio_destino, id_cnae, "
         "id_classificacao_fiscal, id_cclasstrib, codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, "
         "usuario_alteracao, data_alteracao, aliquota, aliquota_reducao, aliquota_efetiva, base_calculo, "
         "data_inicial_vigencia, data_final_vigencia from korva_fis.parametros_cbs "
         "where id_parametros_cbs = (select min(id_parametros_cbs) from korva_fis.parametros_cbs "
         "where nivel = 2 and data_final_vigencia is not null)");
    // Switched back on right after the insert, so the copy is the only row that gets past the
    // check.
    suitedb::setRuleConflictCheck(conn(), true);
    // The original finds the copy and the copy finds the original, hence 2 for a single pair.
    EXPECT_EQ(conflictsOf("cbs"), 2);
}

TEST_P(DemoTest, SecondRunAddsRulesWithoutConflictsAndKeysFromTheSequences) {
    suitedb::generateDemoRules(conn(), 120, 1);
    suitedb::generateDemoRules(conn(), 120, 2);
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_cbs").toInt(), 240);
    EXPECT_EQ(conflictsOf("ibs"), 0);
    EXPECT_EQ(conflictsOf("cbs"), 0);
    const int64_t maxKey = scalar("select max(id_parametros_ibs) from korva_fis.parametros_ibs").toInt();
    // If the sequence lagged behind the stored keys, the next rule saved would run into a
    // duplicate key.
    EXPECT_GT(scalar("SELECT KORVA_FIS.SQ_PARAMETROS_IBS.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), maxKey);
}

TEST_P(DemoTest, SameSeedGivesTheSameRules) {
    suitedb::generateDemoRules(conn(), 50, 7);
    // The key only sets the order and is not selected, because a second run may number its rules
    // differently.
    const char* digest = "select nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, aliquota "
                         "from korva_fis.parametros_cbs order by id_parametros_cbs";
    auto first = select(digest);
    // Both tables are emptied, so the second run starts from the same state as the first and not
    // from rules it has to avoid.
    exec("delete korva_fis.parametros_cbs");
    exec("delete korva_fis.parametros_ibs");
    suitedb::generateDemoRules(conn(), 50, 7);
    EXPECT_EQ(select(digest), first);
}

SUITEDB_TEST_P_BOTH(DemoTest);

}  // namespace
}  // namespace suitedbtest
