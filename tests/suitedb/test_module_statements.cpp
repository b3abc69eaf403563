// Every statement text the module sends (session, forms and screen), run in
// order on the suite database of each driver, with the columns each select
// must return. Texts are the module's own, letter for letter.
#include "suitedb_fixture.h"

#include "db/error.h"

namespace suitedbtest {
namespace {

struct Statement {
    const char* what;
    std::string sql;
    Values values;
    std::vector<std::string> columns;  // empty: a statement that returns no rows
};

// The search dialogs wrap a caller's statement in these lines.
std::string searchLayout(const std::string& callers, const std::string& order = "") {
    std::string s = "SELECT * FROM (\n" + callers + "\n)\n/* Clausula WHERE */\n/* Clausula ORDER BY */";
    if (!order.empty()) s += "\nORDER BY \"" + order + "\"";
    return s;
}

const char* kQrCbs = R"(select 0 selecionado
    ,  pc.id_parametros_cbs
    ,  pc.nivel
    ,  rc.descricao descricao_regra_nivel
    ,  pc.uf_destino
    ,  e.nome descricao_uf_destino
    ,  pc.municipio_destino
    ,  cd.descricao descricao_municipio_destino
    ,  pc.id_cnae
    ,  cn.codigo_cnae
    ,  cn.descricao descricao_cnae
    ,  pc.id_classificacao_fiscal
    ,  cf.descricao descricao_classificacao_fiscal
    ,  nvl(cf.codigo_ncm, cf.codigo_nbs) as codigo_ncm
    ,  pc.id_cclasstrib
    ,  ct.cclass_trib
    ,  ct.nome_cclass_trib
    ,  ct.ind_redutorbc redutor_base_calculo_ibs
    ,  pc.codigo_sit_tributaria_ibscbs
    ,  st.descricao descricao_situacao_tributaria
    ,  pc.usuario_criacao
    ,  pc.data_criacao
    ,  pc.usuario_alteracao
    ,  pc.data_alteracao
    ,  pc.aliquota
    ,  pc.aliquota_reducao
    ,  pc.aliquota_efetiva
    ,  pc.base_calculo
    ,  decode(nvl(pc.base_calculo,1),1,'Valor Operação','Valor Ad Rem')  descricao_base_calculo
    ,  pc.data_inicial_vigencia
    ,  pc.data_final_vigencia
    ,  case when (ct.data_fim_vigencia is null or ct.data_fim_vigencia >= trunc(sysdate)) then
         0
       else
         1
       end expirada
  from korva_fis.parametros_cbs pc
  left join korva_fis.v_regras_cbs rc
         on(rc.nivel = pc.nivel)
  left join korva_mat.estado e
         on(e.uf = pc.uf_destino)
  left join korva_fin.cidade cd
         on(cd.id_cidade = pc.municipio_destino)
  left join korva_ven.cnae cn
         on(cn.id_cnae = pc.id_cnae)
  left join korva_fis.classificacao_fiscal cf
         on(cf.id_classificacao_fiscal = pc.id_classificacao_fiscal)
  left join korva_fis.cclasstrib ct
         on(ct.id_cclasstrib = pc.id_cclasstrib)
  left join korva_fis.situacao_tributaria_ibscbs st
         on(st.codigo_sit_tributaria_ibscbs = pc.codigo_sit_tributaria_ibscbs)
 order by pc.id_parametros_cbs desc)";

const char* kInsertCbs = R"(insert into korva_fis.parametros_cbs
  (id_parametros_cbs, nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib,
   codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, aliquota,
   aliquota_reducao, aliquota_efetiva, base_calculo, data_inicial_vigencia, data_final_vigencia)
values
  (:id_parametros_cbs, :nivel, :uf_destino, :municipio_destino, :id_cnae, :id_classificacao_fiscal, :id_cclasstrib,
   :codigo_sit_tributaria_ibscbs, :usuario_criacao, :data_criacao, :usuario_alteracao, :data_alteracao, :aliquota,
   :aliquota_reducao, :aliquota_efetiva, :base_calculo, :data_inicial_vigencia, :data_final_vigencia))";

const char* kUpdateCbs = R"(update korva_fis.parametros_cbs
   set nivel                        = :nivel
    ,  uf_destino                   = :uf_destino
    ,  municipio_destino            = :municipio_destino
    ,  id_cnae                      = :id_cnae
    ,  id_classificacao_fiscal      = :id_classificacao_fiscal
    ,  id_cclasstrib                = :id_cclasstrib
    ,  codigo_sit_tributaria_ibscbs = :codigo_sit_tributaria_ibscbs
    ,  usuario_criacao              = :usuario_criacao
    ,  data_criacao                 = :data_criacao
    ,  usuario_alteracao            = :usuario_alteracao
    ,  data_alteracao               = :data_alteracao
    ,  aliquota                     = :aliquota
    ,  aliquota_reducao             = :aliquota_reducao
    ,  aliquota_efetiva             = :aliquota_efetiva
    ,  base_calculo                 = :base_calculo
    ,  data_inicial_vigencia        = :data_inicial_vigencia
    ,  data_final_vigencia          = :data_final_vigencia
 where id_parametros_cbs = :old_id_parametros_cbs)";

const char* kCstSearch =
    R"(select codigo_sit_tributaria_ibscbs "Código"     ,   descricao "Descrição"                    from korva_fis.situacao_tributaria_ibscbs st   where st.ativa = 1    )";
const char* kNcmSearch =
    R"( select codigo_ncm "NCM", codigo_nbs "NBS", substr(descricao,1,50) "Descrição", codigo_classificacao "Cód. Classificação", id_classificacao_fiscal id  from korva_fis.classificacao_fiscal  where trunc(sysdate) between trunc(nvl(inicio_vigencia, sysdate)) and trunc(nvl( fim_vigencia, sysdate)) )";

class ModuleStatements : public SuiteDbTest {};

TEST_P(ModuleStatements, EveryStatementRunsWithItsColumns) {
    const db::DateTime hoje = db::DateTime::fromParts(2026, 12, 1, 9, 15, 0);
    const Values cbsRow = {{"id_parametros_cbs", 900.0}, {"nivel", 5.0}, {"uf_destino", ""},
                           {"municipio_destino", db::Variant()}, {"id_cnae", 1.0},
                           {"id_classificacao_fiscal", db::Variant()}, {"id_cclasstrib", 1.0},
                           {"codigo_sit_tributaria_ibscbs", "000"}, {"usuario_criacao", "TESTER"},
                           {"data_criacao", hoje}, {"usuario_alteracao", ""}, {"data_alteracao", db::Variant()},
                           {"aliquota", 0.9}, {"aliquota_reducao", 0.0}, {"aliquota_efetiva", 0.9},
                           {"base_calculo", 1.0}, {"data_inicial_vigencia", db::DateTime::fromParts(2026, 1, 1)},
                           {"data_final_vigencia", db::Variant()}};
    Values cbsUpdate = cbsRow;
    cbsUpdate.push_back({"old_id_parametros_cbs", 900.0});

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
        {"CBS insert", kInsertCbs, cbsRow, {}},
        {"CBS rules", kQrCbs, {}, {}},
        {"CBS update", kUpdateCbs, cbsUpdate, {}},
        {"CBS delete", "delete korva_fis.parametros_cbs\n where id_parametros_cbs = :old_id_parametros_cbs",
         {{"old_id_parametros_cbs", 900.0}}, {}},
        {"CBS levels",
         "SELECT TMP.*\n  FROM (SELECT NIVEL\n            ,  DESCRICAO\n         FROM KORVA_FIS.V_REGRAS_CBS\n       )TMP\n"
         " order by TMP.NIVEL",
         {}, {"NIVEL", "DESCRICAO"}},
        {"CNAE list",
         "SELECT TMP.CODIGO_CNAE\n     , TMP.DESCRICAO\n     , TMP.ID_CNAE\n  FROM(SELECT C.CODIGO_CNAE\n"
         "           ,  C.DESCRICAO\n           ,  C.ID_CNAE\n         FROM KORVA_VEN.CNAE C\n      )TMP\n"
         "    ORDER BY DESCRICAO",
         {}, {"CODIGO_CNAE", "DESCRICAO", "ID_CNAE"}},
        {"general parameters",
         "select cs.inicio_reforma_tributaria\n     , cs.cod_sit_tributaria_ibscbs_dev\n"
         "     , st.descricao descricao_situacao_tributaria\n  from korva.config_korva cs\n"
         "  left join korva_fis.situacao_tributaria_ibscbs st\n"
         "         on(st.codigo_sit_tributaria_ibscbs = cs.cod_sit_tributaria_ibscbs_dev)",
         {}, {"INICIO_REFORMA_TRIBUTARIA", "COD_SIT_TRIBUTARIA_IBSCBS_DEV", "DESCRICAO_SITUACAO_TRIBUTARIA"}},
        {"general parameters write",
         "update korva.config_korva\n   set cod_sit_tributaria_ibscbs_dev = :cod_sit_tributaria_ibscbs_dev\n"
         "    ,  inicio_reforma_tributaria     = :inicio_reforma_tributaria",
         {{"cod_sit_tributaria_ibscbs_dev", "410"}, {"inicio_reforma_tributaria", db::DateTime::fromParts(2026, 1, 1)}},
         {}},
        // searches and lookups of the screen, as the search dialog lays them out
        {"CST search", searchLayout(kCstSearch), {}, {"Código", "Descrição"}},
        {"city search",
         searchLayout("SELECT DESCRICAO \"Cidade\", UF, ID_CIDADE \"Id Cidade\", CODIGO \"Código\" FROM "
                      "KORVA_FIN.CIDADE where uf = 'SP' ORDER BY DESCRICAO"),
         {}, {"Cidade", "UF", "Id Cidade", "Código"}},
        {"city name", "select DESCRICAO from KORVA_FIN.CIDADE where ID_CIDADE = :id", {{"id", 1.0}}, {"DESCRICAO"}},
        {"NCM search", searchLayout(kNcmSearch, "NCM"), {}, {"NCM", "NBS", "Descrição", "Cód. Classificação", "ID"}},
        {"NCM code", "select NVL(codigo_ncm, codigo_nbs) codigo from korva_fis.classificacao_fiscal where "
                     "id_classificacao_fiscal = :id",
         {{"id", 1.0}}, {"CODIGO"}},
        {"effective rate",
         "select abs(:aliquota - ((:aliquota * nvl(:aliquota_reducao, 0)) / 100)) valor  from korva.dual ",
         {{"aliquota", 17.5}, {"aliquota_reducao", 60.0}}, {"VALOR"}},
        {"rate sum", "select abs(:aliquota_uf  + :aliquota_municipio)valor from korva.dual  ",
         {{"aliquota_uf", 17.5}, {"aliquota_municipio", 2.5}}, {"VALOR"}},
    };

    for (const auto& st : statements) {
        SCOPED_TRACE(st.what);
        db::Query q;
        q.setDatabase(db.get());
        q.setSqlText(st.sql);
        // A write statement takes the values of the fields it names, as cached updates do.
        for (const auto& [name, v] : st.values)
            if (db::Param* p = q.findParam(name)) p->setValue(v);
        std::string verb = st.sql.substr(st.sql.find_first_not_of(" \n"), 6);
        for (char& c : verb) c = char(std::toupper(static_cast<unsigned char>(c)));
        const bool isSelect = verb == "SELECT";
        try {
            if (isSelect) {
                q.open();
                if (!st.columns.empty()) {
                    std::vector<std::string> names;
                    for (int i = 0; i < q.fieldCount(); ++i) names.push_back(q.field(i).name());
                    EXPECT_EQ(names, st.columns);
                }
            } else {
                q.execSQL();
            }
        } catch (const db::Error& e) {
            ADD_FAILURE() << st.what << ": " << e.what();
        }
    }
    // What the run left behind reads back as the module expects.
    EXPECT_EQ(scalar("select cod_sit_tributaria_ibscbs_dev from korva.config_korva").toString(), "410");
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_cbs").toInt(), 0);
    EXPECT_DOUBLE_EQ(scalar("select abs(:a - ((:a * nvl(:r, 0)) / 100)) valor from korva.dual",
                            {{"a", 17.5}, {"r", 60.0}})
                         .toDouble(),
                     7.0);
}

SUITEDB_TEST_P_BOTH(ModuleStatements);

}  // namespace
}  // namespace suitedbtest
