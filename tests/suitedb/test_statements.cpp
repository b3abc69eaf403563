// The module's own statement texts run against the suite database on both
// drivers: the objects must have the names, columns and behaviour they expect.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"
#include "taxparams/conflitos.h"
#include "taxparams/statements.h"

#include <algorithm>
#include <optional>

namespace suitedbtest {
namespace {

namespace sql = taxparams::sql;

// The screen's statement, as its datasets join the lines.
std::string text(const sql::Lines& lines) {
    // A break is added before a line once r holds text, so the result has no leading newline and
    // none is added after the last line. Tests below rely on this when they append a quoted state
    // straight after the city statement.
    std::string r;
    for (const std::string& l : lines) r += (r.empty() ? "" : "\n") + l;
    return r;
}

// Rules enter through sql::insereIBS with the values of ibsRule and are then read, changed,
// deleted or checked for conflicts. A test that needs a different rule edits the returned list by
// parameter name, so the names there must match the parameters of the statements.
class StatementsTest : public SuiteDbTest {
protected:
    int64_t idOf(const std::string& sql) { return scalar(sql).toInt(); }

    // One IBS rule through the insert statement, values as the screen binds them.
    Values ibsRule(double id) {
        // The ids are looked up by published code, so the rule does not depend on how the database
        // numbered its reference rows.
        const int64_t cidade = idOf("select id_cidade from korva_fin.cidade where codigo = 3550308");
        const int64_t cnae = idOf("select id_cnae from korva_ven.cnae where codigo_cnae = '4711-3/02'");
        const int64_t ncm = idOf("select id_classificacao_fiscal from korva_fis.classificacao_fiscal "
                                 "where codigo_ncm = '01012100'");
        const int64_t ct = idOf("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '200032'");
        // The rates agree with each other: 17.5 + 2.5 = 20, and a reduction of 60 leaves 40
        // percent, so 17.5 becomes 7, 2.5 becomes 1 and 20 becomes 8. The null end date leaves the
        // rule open-ended, which the conflict test depends on.
        return {{"id_parametros_ibs", id},
                {"nivel", 1.0},
                {"uf_destino", "SP"},
                {"municipio_destino", double(cidade)},
                {"id_cnae", double(cnae)},
                {"id_classificacao_fiscal", double(ncm)},
                {"id_cclasstrib", double(ct)},
                {"codigo_sit_tributaria_ibscbs", "200"},
                {"usuario_criacao", "TESTER"},
                {"data_criacao", db::DateTime::fromParts(2026, 12, 1, 10, 30, 5)},
                {"usuario_alteracao", ""},
                {"data_alteracao", db::Variant()},
                {"aliquota_uf", 17.5},
                {"aliquota_municipio", 2.5},
                {"aliquota_total", 20.0},
                {"aliquota_reducao", 60.0},
                {"aliquota_uf_efetiva", 7.0},
                {"aliquota_municipio_efetiva", 1.0},
                {"aliquota_total_efetiva", 8.0},
                {"base_calculo", 1.0},
                {"data_inicial_vigencia", db::DateTime::fromParts(2026, 1, 1)},
                {"data_final_vigencia", db::Variant()}};
    }
};

TEST_P(StatementsTest, RuleWrittenByTheScreenReadsBackWithItsDescriptions) {
    const double id = scalar("SELECT KORVA_FIS.SQ_PARAMETROS_IBS.NEXTVAL SEQUENCIAL FROM DUAL").toDouble();
    // The first value being 1 requires that nothing has drawn from this sequence in the database
    // yet.
    EXPECT_EQ(id, 1.0);
    EXPECT_EQ(exec(text(sql::insereIBS()), ibsRule(id)), 1);

    db::Query q;
    q.setDatabase(db.get());
    q.setSqlText(text(sql::regrasIBS()));
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    // From here on this lambda hides the function text(), so the statement text has to be built
    // before it.
    auto text = [&](const char* f) { return q.fieldByName(f).asString(); };
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("SELECIONADO").asInteger(), 0);
    EXPECT_EQ(text("DESCRICAO_REGRA_NIVEL"), "UF + Município + CNAE + NCM/NBS");
    EXPECT_EQ(text("DESCRICAO_UF_DESTINO"), "São Paulo");
    EXPECT_EQ(text("DESCRICAO_MUNICIPIO_DESTINO"), "São Paulo");
    EXPECT_EQ(text("CODIGO_CNAE"), "4711-3/02");
    EXPECT_EQ(text("CODIGO_NCM"), "01012100");
    EXPECT_EQ(text("CCLASS_TRIB"), "200032");
    EXPECT_EQ(text("DESCRICAO_SITUACAO_TRIBUTARIA"), "Alíquota reduzida");
    EXPECT_EQ(text("REDUTOR_BASE_CALCULO_IBS"), "N");
    EXPECT_EQ(text("DESCRICAO_BASE_CALCULO"), "Valor Operação");
    EXPECT_EQ(q.fieldByName("EXPIRADA").asInteger(), 0);
    // The insert bound an empty string here, and it must read back as null on both drivers.
    EXPECT_TRUE(q.fieldByName("USUARIO_ALTERACAO").isNull());
    EXPECT_EQ(q.fieldByName("DATA_CRIACAO").asDateTime(), db::DateTime::fromParts(2026, 12, 1, 10, 30, 5));
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_TOTAL_EFETIVA").asFloat(), 8.0);
    EXPECT_TRUE(q.fieldByName("DATA_FINAL_VIGENCIA").isNull());
}

TEST_P(StatementsTest, UpdateTurnsEmptyRatesIntoZeroAndDeleteTouchesOneRow) {
    ASSERT_EQ(exec(text(sql::insereIBS()), ibsRule(5)), 1);
    // The row to change is found by old_id_parametros_ibs, the parameter that also selects the row
    // in the delete. The other values are the new contents.
    Values upd = ibsRule(5);
    upd.push_back({"old_id_parametros_ibs", 5.0});
    // Searching from position 0 makes rfind a starts-with test. It clears the seven rate
    // parameters and leaves base_calculo alone. The total effective rate was 8, so reading 0
    // afterwards proves that null was turned into zero and the old value was not kept.
    for (auto& [name, v] : upd)
        if (name.rfind("aliquota", 0) == 0) v = db::Variant();
    EXPECT_EQ(exec(text(sql::modificaIBS()), upd), 1);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_total_efetiva from korva_fis.parametros_ibs where id_parametros_ibs = 5")
                         .toDouble(),
                     0.0);
    EXPECT_EQ(exec(text(sql::excluiIBS()), {{"old_id_parametros_ibs", 5.0}}), 1);
    // Deleting a key that is already gone is no error: the statement runs and reports zero rows.
    EXPECT_EQ(exec(text(sql::excluiIBS()), {{"old_id_parametros_ibs", 5.0}}), 0);
}

TEST_P(StatementsTest, ExpiredClassificationIsFlaggedAgainstTheServerDate) {
    Values v = ibsRule(7);
    const int64_t expired = idOf("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '220001'");
    for (auto& [name, value] : v)
        if (name == "id_cclasstrib") value = double(expired);
    ASSERT_EQ(exec(text(sql::insereIBS()), v), 1);
    const char* expirada = "select case when (ct.data_fim_vigencia is null or ct.data_fim_vigencia >= trunc(sysdate)) "
                           "then 0 else 1 end expirada from korva_fis.parametros_ibs pi "
                           "left join korva_fis.cclasstrib ct on(ct.id_cclasstrib = pi.id_cclasstrib)";
    // 220001 ends on 2026-01-01: expired from the next day on, not on that day.
    const auto now = db::DateTime::now();
    const auto endDay = db::DateTime::fromParts(2026, 1, 1, 12);
    // The offset is in seconds and moves the server clock to noon of the end day. Noon keeps the
    // date stable while the test runs. Adding 86400 then gives noon of 2026-01-02, where the end
    // date is earlier than trunc(sysdate) and the flag turns to 1.
    suitedb::setClockOffset(conn(), (endDay.msecs - now.msecs) / 1000);
    EXPECT_EQ(scalar(expirada).toInt(), 0);
    suitedb::setClockOffset(conn(), (endDay.msecs - now.msecs) / 1000 + 86400);
    EXPECT_EQ(scalar(expirada).toInt(), 1);
}

TEST_P(StatementsTest, ConflictCheckFindsTheStoredRuleOfTheSameScope) {
    ASSERT_EQ(exec(text(sql::insereIBS()), ibsRule(3)), 1);
    const Values stored = ibsRule(3);
    // Reads the scope ids back from the list that was inserted, so the candidate below has the
    // same city, CNAE and NCM as rule 3. A misspelled name would give 0.
    auto value = [&](const char* name) {
        for (const auto& [n, v] : stored)
            if (n == name) return v.toDouble();
        return 0.0;
    };
    // The candidate differs from the stored rule just in key, state and period. Key 0 belongs to
    // no stored rule here, while key 3 is the stored rule itself.
    auto conflicts = [&](double key, const std::string& uf, db::DateTime ini, std::optional<db::DateTime> fim) {
        taxparams::RegraCandidata r;
        r.nivel = 1;
        r.id = key;
        r.uf = uf;
        r.municipio = value("municipio_destino");
        r.cnae = value("id_cnae");
        r.classificacao = value("id_classificacao_fiscal");
        r.inicio = ini;
        r.fim = fim;
        return taxparams::existeConflito(db->databaseName(), taxparams::Tributo::IBS, r);
    };
    const auto june = db::DateTime::fromParts(2026, 6, 1);
    // The stored rule runs from 2026-01-01 with no end, so an open period from June overlaps it.
    // The last case below ends on 2025-12-31, one day before the stored rule starts, and does not.
    EXPECT_TRUE(conflicts(0, "SP", june, std::nullopt));
    EXPECT_FALSE(conflicts(3, "SP", june, std::nullopt)) << "a rule never conflicts with itself";
    EXPECT_FALSE(conflicts(0, "RJ", june, std::nullopt));
    EXPECT_TRUE(conflicts(0, "", june, std::nullopt)) << "an empty state matches any";
    EXPECT_FALSE(conflicts(0, "SP", db::DateTime::fromParts(2025, 1, 1), db::DateTime::fromParts(2025, 12, 31)));
}

TEST_P(StatementsTest, ScreenListsAndConfigurationStatementsRun) {
    auto cclass = select(text(sql::cClassTrib()));
    EXPECT_EQ(cclass.size(), 173u);
    EXPECT_EQ(select(text(sql::niveisCBS())).size(), 6u);
    EXPECT_EQ(select(text(sql::niveisIBS())).size(), 6u);
    EXPECT_EQ(select(text(sql::cnae())).size(), 21u + 673u + 1332u);
    auto config = select(text(sql::config()));
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0][2].toString(), "Tributação integral");
    EXPECT_EQ(exec(text(sql::modificaConfig()),
                   {{"cod_sit_tributaria_ibscbs_dev", "410"},
                    {"inicio_reforma_tributaria", db::DateTime::fromParts(2026, 1, 1)}}),
              1);
    EXPECT_EQ(select(text(sql::pesquisaUF())).size(), 27u);
    // The city statement ends where the state literal belongs, so the quoted value is appended as
    // text, not bound.
    EXPECT_EQ(select(text(sql::pesquisaMunicipio()) + "'RR'").size(), 15u);
    auto classif = select(text(sql::pesquisaNCM()));
    EXPECT_GT(classif.size(), 11000u);
    EXPECT_LT(classif.size(), 11425u);
}

TEST_P(StatementsTest, StateAndCityListsAreInTheOrderPeopleReadThem) {
    // By bytes "Pará" would follow "Paraíba" and "Águas de São Pedro" every Z.
    const auto column = [](const std::vector<std::vector<db::Variant>>& rows, size_t c) {
        std::vector<std::string> out;
        for (const auto& r : rows) out.push_back(r.at(c).toString());
        return out;
    };
    // A name missing from the list gives false, so a true result also proves that both names were
    // returned.
    const auto before = [](const std::vector<std::string>& list, const std::string& a, const std::string& b) {
        const auto ia = std::find(list.begin(), list.end(), a), ib = std::find(list.begin(), list.end(), b);
        return ia != list.end() && ib != list.end() && ia < ib;
    };
    const std::vector<std::string> states = column(select(text(sql::pesquisaUF())), 1);
    // With accents ignored, "Para" is a prefix of "Paraiba", and "Paraiba" precedes "Parana"
    // because i comes before n. In UTF-8 an accented letter starts with a byte above every ASCII
    // letter, which would reverse both pairs.
    EXPECT_TRUE(before(states, "Pará", "Paraíba"));
    EXPECT_TRUE(before(states, "Paraíba", "Paraná"));
    EXPECT_TRUE(before(states, "Amapá", "Amazonas"));
    const std::vector<std::string> copyStates = column(select(text(sql::copiaUf())), 1);
    EXPECT_EQ(copyStates, states);

    // The order clause is kept apart from the city statement because the state literal has to
    // stand between them.
    const std::vector<std::string> cities =
        column(select(text(sql::pesquisaMunicipio()) + "'SP'" + sql::ordemMunicipios()), 0);
    EXPECT_TRUE(before(cities, "Águas de São Pedro", "Americana"));
    EXPECT_TRUE(before(cities, "Adamantina", "Águas de São Pedro"));
    // Without accents, o comes before r in the third letter. By bytes the accented second letter
    // would put São Paulo last.
    EXPECT_TRUE(before(cities, "São Paulo", "Sarapuí"));
    EXPECT_EQ(column(select(text(sql::copiaCidade()), {{"uf", "SP"}}), 0), cities);
}

SUITEDB_TEST_P_BOTH(StatementsTest);

}  // namespace
}  // namespace suitedbtest
