// Every statement text the module sends (session, forms and screen), run in
// order on the suite database of each driver, with the columns each select
// must return. The screen's texts are its own (taxparams/statements.h); the
// session's and the forms' are pinned here, once.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"
#include "taxparams/statements.h"

namespace suitedbtest {
namespace {

namespace sql = taxparams::sql;

// One entry of the run. The name in what appears in failure messages, and the values are matched
// to the statement's parameters by name.
struct Statement {
    const char* what;
    std::string sql;
    Values values;
    std::vector<std::string> columns;  // empty: a statement that returns no rows
};

// The search dialogs wrap a caller's statement in these lines.
std::string searchLayout(const std::string& callers, const std::string& order = "") {
    // The two comment lines are part of the text the dialog sends, so they are kept to have the
    // driver read them too. The order, when given, is the name of a result column in double
    // quotes: NCM adds ORDER BY "NCM" as the last line.
    std::string s = "SELECT * FROM (\n" + callers + "\n)\n/* Clausula WHERE */\n/* Clausula ORDER BY */";
    if (!order.empty()) s += "\nORDER BY \"" + order + "\"";
    return s;
}

// The screen's statement, as the datasets and searches join its lines.
std::string text(const taxparams::sql::Lines& lines) {
    // Puts a line break between lines and none at the end, so {"a", "b"} gives a, a break and b.
    // The city search relies on the text ending with its last line, as it appends the state 'SP'
    // directly to it.
    std::string r;
    for (const std::string& l : lines) r += (r.empty() ? "" : "\n") + l;
    return r;
}

class ModuleStatements : public SuiteDbTest {};

// The statements share one database and run in the order listed, so each can depend on those
// before it. The CBS row is inserted, listed, updated and deleted, and the session rows are read
// before they are removed. A new entry has to be placed with that in mind.
TEST_P(ModuleStatements, EveryStatementRunsWithItsColumns) {
    // A fixed time, so the row written does not depend on the day of the run.
    const db::DateTime hoje = db::DateTime::fromParts(2026, 12, 1, 9, 15, 0);
    // One value for each field of the rule, used by the insert and the update. Empty text fields
    // are bound as "" and empty numbers and dates as a null Variant, so both forms of an empty
    // value reach the driver. The rates agree: 0.9 with a reduction of 0 stays 0.9.
    const Values cbsRow = {{"id_parametros_cbs", 900.0}, {"nivel", 5.0}, {"uf_destino", ""},
                           {"municipio_destino", db::Variant()}, {"id_cnae", 1.0},
                           {"id_classificacao_fiscal", db::Variant()}, {"id_cclasstrib", 1.0},
                           {"codigo_sit_tributaria_ibscbs", "000"}, {"usuario_criacao", "TESTER"},
                           {"data_criacao", hoje}, {"usuario_alteracao", ""}, {"data_alteracao", db::Variant()},
                           {"aliquota", 0.9}, {"aliquota_reducao", 0.0}, {"aliquota_efetiva", 0.9},
                           {"base_calculo", 1.0}, {"data_inicial_vigencia", db::DateTime::fromParts(2026, 1, 1)},
                           {"data_final_vigencia", db::Variant()}};
    Values cbsUpdate = cbsRow;
    // The update sets the key like any other field, so it needs the former key under an old_ name
    // to find its row. The delete uses the same parameter.
    cbsUpdate.push_back({"old_id_parametros_cbs", 900.0});

    // Entries with a column list are checked for names, order and letter case. Aliases in double
    // quotes, such as "Data", must keep their case, while plain ones are expected in capitals.
    const std::vector<Statement> statements = {
        // session data module and routines
        {"role", "BEGIN KORVA.PKG_KORVA.SET_ROLE(:papel, :senha); END;",
         {{"papel", "KORVA_USER"}, {"senha", kTestPassword}}, {}},
        {"national language", "BEGIN KORVA.SET_NLS_PARAMETERS; END;", {}, {}},
        {"company", "BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); END;", {{"empresa", 2.0}}, {}},
        {"user", "select user \"USER\" from dual", {}, {"USER"}},
        {"lookup", "SELECT NOME FROM KORVA_MAT.ESTADO WHERE UF = :1\nAND (UF <> 'XX')", {{"1", "SP"}}, {"NOME"}},
        {"current company", "select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual", {}, {"EMPRESA"}},
        {"company name", "select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa",
         {{"empresa", 1.0}}, {"NOME"}},
        {"sequence", "SELECT KORVA_FIS.SQ_PARAMETROS_CBS.NEXTVAL SEQUENCIAL FROM DUAL", {}, {"SEQUENCIAL"}},
        {"server clock", "SELECT SYSDATE \"Data\" FROM DUAL", {}, {"Data"}},
        {"session rows", "select * from korva.korva_session where name like '*BDE*%' order by n_value", {},
         {"NAME", "C_VALUE", "N_VALUE"}},
        {"session rows consumed", "delete korva.korva_session where name like '*BDE*%'", {}, {}},
        // error dialog and accounting report
        {"user message", "select korva.pkg_erro.mensagem_erro(:1) mensagem from dual", {{"1", "Update failed"}},
         {"MENSAGEM"}},
        {"accounting record", "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;", {}, {}},
        {"inconsistencies",
         "select i.*,\n       substr(i.descricao_erro, 1, 250) descricao\n  from korva_fis.inconsistencia_contabilizacao i\n"
         "order by i.data,\n         i.especie",
         {}, {}},
        {"accounting reset",
         "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;  DELETE "
         "KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;",
         {}, {}},
        // screen: rules, writes, lists, general parameters
        {"CBS insert", text(sql::insereCBS()), cbsRow, {}},
        {"CBS rules", text(sql::regrasCBS()), {}, {}},
        {"CBS update", text(sql::modificaCBS()), cbsUpdate, {}},
        {"CBS delete", text(sql::excluiCBS()), {{"old_id_parametros_cbs", 900.0}}, {}},
        {"CBS levels", text(sql::niveisCBS()), {}, {"NIVEL", "DESCRICAO"}},
        {"CNAE list", text(sql::cnae()), {}, {"CODIGO_CNAE", "DESCRICAO", "ID_CNAE"}},
        {"general parameters", text(sql::config()), {},
         {"INICIO_REFORMA_TRIBUTARIA", "COD_SIT_TRIBUTARIA_IBSCBS_DEV", "DESCRICAO_SITUACAO_TRIBUTARIA"}},
        {"general parameters write", text(sql::modificaConfig()),
         {{"cod_sit_tributaria_ibscbs_dev", "410"}, {"inicio_reforma_tributaria", db::DateTime::fromParts(2026, 1, 1)}},
         {}},
        // searches and lookups of the screen, as the search dialog lays them out
        {"CST search", searchLayout(text(sql::pesquisaCSTAtiva())), {}, {"Código", "Descrição"}},
        {"state search", searchLayout(text(sql::pesquisaUF())), {}, {"UF", "Nome"}},
        {"city search", searchLayout(text(sql::pesquisaMunicipio()) + "'SP'"), {},
         {"Cidade", "UF", "Id Cidade", "Código"}},
        {"city name", text(sql::nomeMunicipio()), {{"id_cidade", 1.0}}, {"DESCRICAO"}},
        {"NCM search", searchLayout(text(sql::pesquisaNCM()), "NCM"), {},
         {"NCM", "NBS", "Descrição", "Cód. Classificação", "ID"}},
        {"NCM code", text(sql::codigoClassificacao()), {{"id_classificacao_fiscal", 1.0}}, {"CODIGO"}},
        {"city typed", text(sql::municipioDigitado()), {{"uf", "PR"}, {"codigo", 4106902.0}, {"nome", "curitiba"}},
         {"ID_CIDADE", "DESCRICAO"}},
        {"NCM typed", text(sql::ncmDigitado()), {{"codigo", "01012100"}}, {"ID_CLASSIFICACAO_FISCAL", "CODIGO"}},
        {"effective rate", text(sql::aliquotaEfetiva()), {{"aliquota", 17.5}, {"aliquota_reducao", 60.0}},
         {"VALOR"}},
        {"rate sum", text(sql::somaAliquotas()), {{"aliquota_uf", 17.5}, {"aliquota_municipio", 2.5}}, {"VALOR"}},
    };

    for (const auto& st : statements) {
        // Adds the entry's name to each failure inside the loop, as the checks below would not say
        // which statement they belong to.
        SCOPED_TRACE(st.what);
        // A new query for each statement, so no parameter or open result is carried over from the
        // one before.
        db::Query q;
        q.setDatabase(db.get());
        q.setSqlText(st.sql);
        // A write statement takes the values of the fields it names, as cached updates do.
        for (const auto& [name, v] : st.values)
            if (db::Param* p = q.findParam(name)) p->setValue(v);
        // The first six characters after leading blanks and line breaks decide how the statement
        // is run. "select" and "SELECT" both count as a select once in capitals, while a block
        // gives "BEGIN " and a write gives "INSERT", "UPDATE" or "DELETE".
        std::string verb = st.sql.substr(st.sql.find_first_not_of(" \n"), 6);
        // toupper is undefined for negative values, so the character is made unsigned first.
        for (char& c : verb) c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool isSelect = verb == "SELECT";
        // A database error is added as a failure and the loop goes on, so one run reports every
        // statement that fails and not just the first.
        try {
            if (isSelect) {
                q.open();
                // Some selects, such as the CBS rules, are listed without columns. They are opened
                // to show that they run, but their names are not compared.
                if (!st.columns.empty()) {
                    std::vector<std::string> names;
                    for (int i = 0; i < q.fieldCount(); ++i) names.push_back(q.field(i).name());
                    EXPECT_EQ(names, st.columns);
                }
            } else {
                // Blocks and writes return no result set and are executed instead of opened.
                q.execSQL();
            }
        } catch (const db::Error& e) {
            ADD_FAILURE() << st.what << ": " << e.what();
        }
    }
    // What the run left behind reads back as the module expects.
    EXPECT_EQ(scalar("select cod_sit_tributaria_ibscbs_dev from korva.config_korva").toString(), "410");
    // The delete must have found row 900 through its old key; if the insert, the update and the
    // delete did not agree on the key, a row would remain.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_cbs").toInt(), 0);
    // The run above checked only the column of these two selects, so their results are checked
    // here: a reduction of 60 leaves 40 percent of 17.5, which is 7, and 17.5 + 2.5 is 20.
    EXPECT_DOUBLE_EQ(scalar(text(sql::aliquotaEfetiva()), {{"aliquota", 17.5}, {"aliquota_reducao", 60.0}}).toDouble(),
                     7.0);
    EXPECT_DOUBLE_EQ(scalar(text(sql::somaAliquotas()), {{"aliquota_uf", 17.5}, {"aliquota_municipio", 2.5}}).toDouble(),
                     20.0);
}

SUITEDB_TEST_P_BOTH(ModuleStatements);

}  // namespace
}  // namespace suitedbtest
