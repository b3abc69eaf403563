// The module's own statement texts run against the suite database on both
// drivers: the objects must have the names, columns and behaviour they expect.
#include "suitedb_fixture.h"

#include "db/error.h"

namespace suitedbtest {
namespace {

const char* kQrIbs = R"(select 0 selecionado
   ,   pi.id_parametros_ibs
   ,   pi.nivel
   ,   ri.descricao descricao_regra_nivel
   ,   pi.uf_destino
   ,   e.nome descricao_uf_destino
   ,   pi.municipio_destino
   ,   c.descricao as descricao_municipio_destino
   ,   pi.id_cnae
   ,   cn.codigo_cnae
   ,   cn.descricao descricao_cnae
   ,   pi.id_classificacao_fiscal
   ,   cf.descricao descricao_classificacao_fiscal
   ,   nvl(cf.codigo_ncm, cf.codigo_nbs) as codigo_ncm
   ,   pi.id_cclasstrib
   ,   ct.cclass_trib
   ,   ct.nome_cclass_trib
   ,   pi.codigo_sit_tributaria_ibscbs
   ,   st.descricao descricao_situacao_tributaria
   ,   pi.usuario_criacao
   ,   pi.data_criacao
   ,   pi.usuario_alteracao
   ,   pi.data_alteracao
   ,   pi.aliquota_uf
   ,   pi.aliquota_municipio
   ,   pi.aliquota_total
   ,   pi.aliquota_reducao
   ,   pi.aliquota_uf_efetiva
   ,   pi.aliquota_municipio_efetiva
   ,   pi.aliquota_total_efetiva
   ,   ct.ind_redutorbc redutor_base_calculo_ibs
   ,   pi.base_calculo
   ,   decode(nvl(pi.base_calculo,1),1,'Valor Operação','Valor Ad Rem')  descricao_base_calculo
   ,   case when (ct.data_fim_vigencia is null or ct.data_fim_vigencia >= trunc(sysdate)) then
         0
       else
         1
       end expirada
   ,   pi.data_inicial_vigencia
   ,   pi.data_final_vigencia
  from korva_fis.parametros_ibs pi
  left join korva_fis.v_regras_ibs ri
         on(ri.nivel = pi.nivel)
  left join korva_mat.estado e
         on(e.uf = pi.uf_destino)
  left join korva_fin.cidade c
         on(c.id_cidade = pi.municipio_destino)
  left join korva_ven.cnae cn
         on(cn.id_cnae = pi.id_cnae)
  left join korva_fis.classificacao_fiscal cf
         on(cf.id_classificacao_fiscal = pi.id_classificacao_fiscal)
  left join korva_fis.cclasstrib ct
         on(ct.id_cclasstrib = pi.id_cclasstrib)
  left join korva_fis.situacao_tributaria_ibscbs st
         on(st.codigo_sit_tributaria_ibscbs = pi.codigo_sit_tributaria_ibscbs)
 order by pi.id_parametros_ibs desc)";

const char* kInsertIbs = R"(insert into korva_fis.parametros_ibs
  (id_parametros_ibs, nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib,
   codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, aliquota_uf,
   aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva,
   aliquota_total_efetiva, base_calculo, data_inicial_vigencia, data_final_vigencia)
values
  (:id_parametros_ibs, :nivel, :uf_destino, :municipio_destino, :id_cnae, :id_classificacao_fiscal, :id_cclasstrib,
   :codigo_sit_tributaria_ibscbs, :usuario_criacao, :data_criacao, :usuario_alteracao, :data_alteracao, :aliquota_uf,
   :aliquota_municipio, :aliquota_total, :aliquota_reducao, :aliquota_uf_efetiva, :aliquota_municipio_efetiva,
   :aliquota_total_efetiva, :base_calculo, :data_inicial_vigencia, :data_final_vigencia))";

const char* kUpdateIbs = R"(update korva_fis.parametros_ibs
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
    ,  aliquota_uf                  = nvl(:aliquota_uf,0)
    ,  aliquota_municipio           = nvl(:aliquota_municipio,0)
    ,  aliquota_total               = nvl(:aliquota_total,0)
    ,  aliquota_reducao             = nvl(:aliquota_reducao,0)
    ,  aliquota_uf_efetiva          = nvl(:aliquota_uf_efetiva,0)
    ,  aliquota_municipio_efetiva   = nvl(:aliquota_municipio_efetiva,0)
    ,  aliquota_total_efetiva       = nvl(:aliquota_total_efetiva,0)
    ,  base_calculo                 = :base_calculo
    ,  data_inicial_vigencia        = :data_inicial_vigencia
    ,  data_final_vigencia          = :data_final_vigencia
 where id_parametros_ibs = :old_id_parametros_ibs)";

const char* kConflictIbs = R"(select pi.*
  from korva_fis.parametros_ibs pi
    ,  korva.config_korva g
  where pi.id_parametros_ibs <> :id_parametros
    and pi.nivel = :nivel
    and ( (nvl(:uf_destino,'X') = 'X'  or
           (:uf_destino is not null and pi.uf_destino = :uf_destino)
           )
         )
    and ( (nvl(:municipio_destino,0) = 0  or
           (:municipio_destino is not null and pi.municipio_destino = :municipio_destino)or
           (:municipio_destino = 0 and pi.municipio_destino is null)
           )
         )
    and ( (nvl(:id_cnae,0) = 0  or
           (:id_cnae is not null and pi.id_cnae = :id_cnae)or
           (:id_cnae = 0 and pi.id_cnae is null)
           )
         )
    and ( (nvl(:id_classificacao_fiscal,0) = 0  or
           (:id_classificacao_fiscal is not null and pi.id_classificacao_fiscal = :id_classificacao_fiscal)or
           (:id_classificacao_fiscal = 0 and pi.id_classificacao_fiscal is null)
           )
         )
    and ((nvl(:data_ini, trunc(g.inicio_reforma_tributaria)) between trunc(nvl(pi.data_inicial_vigencia, g.inicio_reforma_tributaria)) and trunc(nvl(pi.data_final_vigencia, sysdate))) or
       (nvl(:data_fim, trunc(sysdate)) between  trunc(nvl(pi.data_inicial_vigencia, g.inicio_reforma_tributaria)) and trunc(nvl(pi.data_final_vigencia, sysdate))))
)";

const char* kCClassiTrib = R"(SELECT TMP.CCLASS_TRIB
     , TMP.DESCRICAO
     , TMP.CODIGO_SIT_TRIBUTARIA_IBSCBS
     , TMP.DESCRICAO_CST
     , TMP.ALIQUOTA_REDUCAO
     , TMP.MONOFASICA
     , CASE WHEN TMP.MONOFASICA = 0 THEN
        'Não'
       ELSE
        'Sim'
       END DESCRICAO_MONOFASICA
     , TMP.REDUTOR_BASE_CALCULO_IBS
     , CASE WHEN TMP.REDUTOR_BASE_CALCULO_IBS = 'S' THEN
        'Sim'
       ELSE
        'Não'
       END DESCRICAO_REDUTOR_BASE
     , TMP.DATA_INICIO_VIGENCIA
     , TMP.DATA_FIM_VIGENCIA
     , TMP.ID_CCLASSTRIB
     , TMP.VIGENTE
  FROM(SELECT C.ID_CCLASSTRIB
           ,  C.CCLASS_TRIB
           ,  SUBSTR(C.NOME_CCLASS_TRIB ,1,200) DESCRICAO
           ,  C.CODIGO_SIT_TRIBUTARIA_IBSCBS
           ,  ST.DESCRICAO DESCRICAO_CST
           ,  ST.TRIBUTACAO_MONOFASICA MONOFASICA
           ,  C.PREDIBS ALIQUOTA_REDUCAO
           ,  C.IND_REDUTORBC REDUTOR_BASE_CALCULO_IBS
           ,  C.DATA_INICIO_VIGENCIA
           ,  C.DATA_FIM_VIGENCIA
           ,  CASE WHEN TRUNC(SYSDATE) BETWEEN TRUNC(NVL(C.DATA_INICIO_VIGENCIA, SYSDATE)) AND TRUNC(NVL( C.DATA_FIM_VIGENCIA, SYSDATE)) THEN
              'Sim'
              ELSE
               'Não'
              END VIGENTE
           , TRUNC(C.CCLASS_TRIB)ORDEM
         FROM KORVA_FIS.CCLASSTRIB C
        INNER JOIN KORVA_FIS.SITUACAO_TRIBUTARIA_IBSCBS ST
                ON(ST.CODIGO_SIT_TRIBUTARIA_IBSCBS = C.CODIGO_SIT_TRIBUTARIA_IBSCBS)
      )TMP
    ORDER BY TMP.CODIGO_SIT_TRIBUTARIA_IBSCBS,TMP.VIGENTE DESC,TMP.DESCRICAO)";

class StatementsTest : public SuiteDbTest {
protected:
    int64_t idOf(const std::string& sql) { return scalar(sql).toInt(); }

    // One IBS rule through the insert statement, values as the screen binds them.
    Values ibsRule(double id) {
        const int64_t cidade = idOf("select id_cidade from korva_fin.cidade where codigo = 3550308");
        const int64_t cnae = idOf("select id_cnae from korva_ven.cnae where codigo_cnae = '4711-3/02'");
        const int64_t ncm = idOf("select id_classificacao_fiscal from korva_fis.classificacao_fiscal "
                                 "where codigo_ncm = '01012100'");
        const int64_t ct = idOf("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '200032'");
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
    EXPECT_EQ(id, 1.0);
    EXPECT_EQ(exec(kInsertIbs, ibsRule(id)), 1);

    db::Query q;
    q.setDatabase(db.get());
    q.setSqlText(kQrIbs);
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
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
    EXPECT_TRUE(q.fieldByName("USUARIO_ALTERACAO").isNull());
    EXPECT_EQ(q.fieldByName("DATA_CRIACAO").asDateTime(), db::DateTime::fromParts(2026, 12, 1, 10, 30, 5));
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_TOTAL_EFETIVA").asFloat(), 8.0);
    EXPECT_TRUE(q.fieldByName("DATA_FINAL_VIGENCIA").isNull());
}

TEST_P(StatementsTest, UpdateTurnsEmptyRatesIntoZeroAndDeleteTouchesOneRow) {
    ASSERT_EQ(exec(kInsertIbs, ibsRule(5)), 1);
    Values upd = ibsRule(5);
    upd.push_back({"old_id_parametros_ibs", 5.0});
    for (auto& [name, v] : upd)
        if (name.rfind("aliquota", 0) == 0) v = db::Variant();
    EXPECT_EQ(exec(kUpdateIbs, upd), 1);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_total_efetiva from korva_fis.parametros_ibs where id_parametros_ibs = 5")
                         .toDouble(),
                     0.0);
    EXPECT_EQ(exec("delete korva_fis.parametros_ibs\n where id_parametros_ibs = :old_id_parametros_ibs",
                   {{"old_id_parametros_ibs", 5.0}}),
              1);
    EXPECT_EQ(exec("delete korva_fis.parametros_ibs\n where id_parametros_ibs = :old_id_parametros_ibs",
                   {{"old_id_parametros_ibs", 5.0}}),
              0);
}

TEST_P(StatementsTest, ExpiredClassificationIsFlaggedAgainstTheServerDate) {
    Values v = ibsRule(7);
    const int64_t expired = idOf("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '220001'");
    for (auto& [name, value] : v)
        if (name == "id_cclasstrib") value = double(expired);
    ASSERT_EQ(exec(kInsertIbs, v), 1);
    const char* expirada = "select case when (ct.data_fim_vigencia is null or ct.data_fim_vigencia >= trunc(sysdate)) "
                           "then 0 else 1 end expirada from korva_fis.parametros_ibs pi "
                           "left join korva_fis.cclasstrib ct on(ct.id_cclasstrib = pi.id_cclasstrib)";
    // 220001 ends on 2026-01-01: expired from the next day on, not on that day.
    const auto now = db::DateTime::now();
    const auto endDay = db::DateTime::fromParts(2026, 1, 1, 12);
    suitedb::setClockOffset(conn(), (endDay.msecs - now.msecs) / 1000);
    EXPECT_EQ(scalar(expirada).toInt(), 0);
    suitedb::setClockOffset(conn(), (endDay.msecs - now.msecs) / 1000 + 86400);
    EXPECT_EQ(scalar(expirada).toInt(), 1);
}

TEST_P(StatementsTest, ConflictQueryFindsTheStoredRuleOfTheSameScope) {
    ASSERT_EQ(exec(kInsertIbs, ibsRule(3)), 1);
    Values rule = ibsRule(3);
    auto value = [&](const char* name) {
        for (auto& [n, v] : rule)
            if (n == name) return v;
        return db::Variant();
    };
    auto conflicts = [&](double key, const db::Variant& uf, const db::Variant& ini, const db::Variant& fim) {
        return select(kConflictIbs, {{"id_parametros", key},
                                     {"nivel", 1},
                                     {"uf_destino", uf},
                                     {"municipio_destino", value("municipio_destino")},
                                     {"id_cnae", value("id_cnae")},
                                     {"id_classificacao_fiscal", value("id_classificacao_fiscal")},
                                     {"data_ini", ini},
                                     {"data_fim", fim}})
            .size();
    };
    const db::Variant none;
    EXPECT_EQ(conflicts(0, "SP", db::DateTime::fromParts(2026, 6, 1), none), 1u);
    EXPECT_EQ(conflicts(3, "SP", db::DateTime::fromParts(2026, 6, 1), none), 0u) << "a rule never conflicts with itself";
    EXPECT_EQ(conflicts(0, "RJ", db::DateTime::fromParts(2026, 6, 1), none), 0u);
    EXPECT_EQ(conflicts(0, "", db::DateTime::fromParts(2026, 6, 1), none), 1u) << "an empty state matches any";
    EXPECT_EQ(conflicts(0, "SP", db::DateTime::fromParts(2025, 1, 1), db::DateTime::fromParts(2025, 12, 31)), 0u);
}

TEST_P(StatementsTest, ScreenListsAndConfigurationStatementsRun) {
    auto cclass = select(kCClassiTrib);
    EXPECT_EQ(cclass.size(), 173u);
    auto levels = select("SELECT TMP.*\n  FROM (SELECT NIVEL\n            ,  DESCRICAO\n         FROM KORVA_FIS.V_REGRAS_CBS\n"
                         "       )TMP\n order by TMP.NIVEL");
    EXPECT_EQ(levels.size(), 6u);
    auto cnae = select("SELECT TMP.CODIGO_CNAE\n     , TMP.DESCRICAO\n     , TMP.ID_CNAE\n  FROM(SELECT C.CODIGO_CNAE\n"
                       "           ,  C.DESCRICAO\n           ,  C.ID_CNAE\n         FROM KORVA_VEN.CNAE C\n      )TMP\n"
                       "    ORDER BY DESCRICAO");
    EXPECT_EQ(cnae.size(), 21u + 673u + 1332u);
    auto config = select("select cs.inicio_reforma_tributaria\n     , cs.cod_sit_tributaria_ibscbs_dev\n"
                         "     , st.descricao descricao_situacao_tributaria\n  from korva.config_korva cs\n"
                         "  left join korva_fis.situacao_tributaria_ibscbs st\n"
                         "         on(st.codigo_sit_tributaria_ibscbs = cs.cod_sit_tributaria_ibscbs_dev)");
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(config[0][2].toString(), "Tributação integral");
    EXPECT_EQ(exec("update korva.config_korva\n   set cod_sit_tributaria_ibscbs_dev = :cod_sit_tributaria_ibscbs_dev\n"
                   "    ,  inicio_reforma_tributaria     = :inicio_reforma_tributaria",
                   {{"cod_sit_tributaria_ibscbs_dev", "410"},
                    {"inicio_reforma_tributaria", db::DateTime::fromParts(2026, 1, 1)}}),
              1);
    auto states = select("SELECT UF \"UF\", NOME \"Nome\" FROM KORVA_MAT.ESTADO ORDER BY NOME ");
    EXPECT_EQ(states.size(), 27u);
    auto cities = select("SELECT DESCRICAO \"Cidade\", UF, ID_CIDADE \"Id Cidade\", CODIGO \"Código\" "
                         "FROM KORVA_FIN.CIDADE where uf = 'RR' ORDER BY DESCRICAO ");
    EXPECT_EQ(cities.size(), 15u);
    auto classif = select(" select codigo_ncm \"NCM\", codigo_nbs \"NBS\", substr(descricao,1,50) \"Descrição\", "
                          "codigo_classificacao \"Cód. Classificação\", id_classificacao_fiscal id  "
                          "from korva_fis.classificacao_fiscal  where trunc(sysdate) between "
                          "trunc(nvl(inicio_vigencia, sysdate)) and trunc(nvl( fim_vigencia, sysdate)) ");
    EXPECT_GT(classif.size(), 11000u);
    EXPECT_LT(classif.size(), 11425u);
}

TEST_P(StatementsTest, RatesAreComputedOverTheOneRowObject) {
    EXPECT_DOUBLE_EQ(scalar("select abs(:aliquota - ((:aliquota * nvl(:aliquota_reducao, 0)) / 100)) valor  "
                            "from korva.dual ",
                            {{"aliquota", 17.5}, {"aliquota_reducao", 60.0}})
                         .toDouble(),
                     7.0);
    EXPECT_DOUBLE_EQ(scalar("select abs(:aliquota_uf  + :aliquota_municipio)valor from korva.dual  ",
                            {{"aliquota_uf", 17.5}, {"aliquota_municipio", 2.5}})
                         .toDouble(),
                     20.0);
}

TEST_P(StatementsTest, SessionRoutinesReadUserCompanyAndSequences) {
    EXPECT_EQ(scalar("select user \"USER\" from dual").toString(), isPostgres() ? "POSTGRES" : "TESTER");
    EXPECT_EQ(scalar("select RAZAO_SOCIAL NOME from KORVA_FIS.EMPRESA WHERE Codigo_Empresa=:empresa",
                     {{"empresa", 7.0}})
                  .toString(),
              "Korva Demonstração Comércio Varejista do Nordeste Ltda");
    EXPECT_EQ(scalar("SELECT KORVA_FIS.SQ_PARAMETROS_CBS.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 1);
    EXPECT_EQ(scalar("SELECT KORVA_FIS.SQ_PARAMETROS_CBS.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 2);
    EXPECT_EQ(scalar("SELECT KORVA_FIS.SQ_PARAMETROS_IBS.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 1);

    exec("insert into korva.korva_session (name, c_value, n_value) values (:n, :c, :v)",
         {{"n", "*BDE*LANGUAGE"}, {"c", "1"}, {"v", 2}});
    exec("insert into korva.korva_session (name, c_value, n_value) values (:n, :c, :v)",
         {{"n", "*BDE*USER NAME"}, {"c", "FISCAL"}, {"v", 1}});
    auto rows = select("select * from korva.korva_session where name like '*BDE*%' order by n_value");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0].toString(), "*BDE*USER NAME");
    EXPECT_EQ(rows[1][1].toString(), "1");
    EXPECT_EQ(exec("delete korva.korva_session where name like '*BDE*%'"), 2);
    EXPECT_TRUE(select("select * from korva.korva_session").empty());
}

SUITEDB_TEST_P_BOTH(StatementsTest);

}  // namespace
}  // namespace suitedbtest
