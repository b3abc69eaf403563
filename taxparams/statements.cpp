/*
 * Supplies the SQL that the tax-parameter code runs, as lists of lines; nothing here opens a query
 * or binds a value. The functions returning Lines give a reference to text made once, on the first
 * call, in a function-local static, so the reference stays valid and must not be altered. Fixed
 * statements are raw texts cut by split() or short literal lists. Those that vary by tax, level or
 * given keys are all prepared up front and picked by an index computed from the arguments. The
 * history, restore and succession statements share one column list per tax, which keeps their
 * columns in step.
 */
#include "taxparams/statements.h"

#include "taxparams/colunas.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace taxparams::sql {

namespace {

// Statements are written as they are read, one raw text, and kept as lines.
Lines split(const char* text) {
    Lines lines;
    std::string line;
    // The line break itself is dropped, and an empty line inside the text is kept. "a", a break, a
    // second break and "b" give three lines, the middle one empty; a break at the very end adds no
    // line, and an empty text gives none.
    for (const char* p = text; *p; ++p) {
        if (*p == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += *p;
        }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

// Left joins keep a rule whose state, city, activity or classification is null. The constant 0 in
// selecionado makes every read start with no rule marked. expirada looks at the end date of the
// rule's cClassTrib, not of the rule: a code ending today still gives 0, one that ended yesterday
// gives 1, and one with no end gives 0. The highest key comes first.
const Lines& regrasIBS() {
    static const Lines lines = split(R"sql(select 0 selecionado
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
 order by pi.id_parametros_ibs desc)sql");
    return lines;
}

// The CBS counterpart of regrasIBS(), with one rate and one effective rate where IBS has state,
// city and total. The columns both taxes share carry the same names, redutor_base_calculo_ibs
// included, so code reading those fields can serve either tax.
const Lines& regrasCBS() {
    static const Lines lines = split(R"sql(select 0 selecionado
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
 order by pc.id_parametros_cbs desc)sql");
    return lines;
}

// The left join keeps the configuration row when no return situation is set; the description is
// then null.
const Lines& config() {
    static const Lines lines = split(R"sql(select cs.inicio_reforma_tributaria
     , cs.cod_sit_tributaria_ibscbs_dev
     , st.descricao descricao_situacao_tributaria
  from korva.config_korva cs
  left join korva_fis.situacao_tributaria_ibscbs st
         on(st.codigo_sit_tributaria_ibscbs = cs.cod_sit_tributaria_ibscbs_dev))sql");
    return lines;
}

// The levels come from the same view that regrasIBS() joins for its level description, so a list
// filled from here and the grid show the same texts.
const Lines& niveisIBS() {
    static const Lines lines = split(R"sql(SELECT TMP.*
  FROM (SELECT NIVEL
            ,  DESCRICAO
         FROM KORVA_FIS.V_REGRAS_IBS
       )TMP
 order by TMP.NIVEL)sql");
    return lines;
}

// The same read over the CBS view, whose levels are described apart from those of IBS.
const Lines& niveisCBS() {
    static const Lines lines = split(R"sql(SELECT TMP.*
  FROM (SELECT NIVEL
            ,  DESCRICAO
         FROM KORVA_FIS.V_REGRAS_CBS
       )TMP
 order by TMP.NIVEL)sql");
    return lines;
}

// NLSSORT with GENERIC_M orders by linguistic rules instead of character codes, so an accented
// letter sorts beside its plain form rather than after Z.
const Lines& cnae() {
    static const Lines lines = split(R"sql(SELECT TMP.CODIGO_CNAE
     , TMP.DESCRICAO
     , TMP.ID_CNAE
  FROM(SELECT C.CODIGO_CNAE
           ,  C.DESCRICAO
           ,  C.ID_CNAE
         FROM KORVA_VEN.CNAE C
      )TMP
    ORDER BY NLSSORT(DESCRICAO, 'NLS_SORT=GENERIC_M'))sql");
    return lines;
}

// The inner join leaves out a code whose situation is not registered. A missing start or end is
// replaced by today, so it never excludes the code: no start and an end of yesterday gives 'Não',
// no dates at all gives 'Sim'. Within a situation, VIGENTE in descending order puts 'Sim' before
// 'Não', so the codes in force come first. The reduction listed is the IBS one, PREDIBS.
const Lines& cClassTrib() {
    static const Lines lines = split(R"sql(SELECT TMP.CCLASS_TRIB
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
    ORDER BY TMP.CODIGO_SIT_TRIBUTARIA_IBSCBS,TMP.VIGENTE DESC,TMP.DESCRICAO)sql");
    return lines;
}

// The row is found by the key it had when read, :old_id_parametros_ibs, and the key itself is not
// changed. A rate left null is stored as 0 here, while the dates, the base and the scope keys go
// in as bound, null included.
const Lines& modificaIBS() {
    static const Lines lines = split(R"sql(update korva_fis.parametros_ibs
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
 where id_parametros_ibs = :old_id_parametros_ibs)sql");
    return lines;
}

// Columns and values are matched by position, so a new column must go into both lists at the same
// place, and into modificaIBS() and colunasDaTabela() as well. Unlike the update, the rates are
// passed as bound, without turning null into 0.
const Lines& insereIBS() {
    static const Lines lines = split(R"sql(insert into korva_fis.parametros_ibs
     ( id_parametros_ibs
     , nivel
     , uf_destino
     , municipio_destino
     , id_cnae
     , id_classificacao_fiscal
     , id_cclasstrib
     , codigo_sit_tributaria_ibscbs
     , usuario_criacao
     , data_criacao
     , usuario_alteracao
     , data_alteracao
     , aliquota_uf
     , aliquota_municipio
     , aliquota_total
     , aliquota_reducao
     , aliquota_uf_efetiva
     , aliquota_municipio_efetiva
     , aliquota_total_efetiva
     , base_calculo
     , data_inicial_vigencia
     , data_final_vigencia
     )
values
     ( :id_parametros_ibs
     , :nivel
     , :uf_destino
     , :municipio_destino
     , :id_cnae
     , :id_classificacao_fiscal
     , :id_cclasstrib
     , :codigo_sit_tributaria_ibscbs
     , :usuario_criacao
     , :data_criacao
     , :usuario_alteracao
     , :data_alteracao
     , :aliquota_uf
     , :aliquota_municipio
     , :aliquota_total
     , :aliquota_reducao
     , :aliquota_uf_efetiva
     , :aliquota_municipio_efetiva
     , :aliquota_total_efetiva
     , :base_calculo
     , :data_inicial_vigencia
     , :data_final_vigencia
     ))sql");
    return lines;
}

// DELETE without FROM is accepted by Oracle. The key parameter has the same name as in
// modificaIBS().
const Lines& excluiIBS() {
    static const Lines lines = split(R"sql(delete korva_fis.parametros_ibs
 where id_parametros_ibs = :old_id_parametros_ibs)sql");
    return lines;
}

// The same shape as modificaIBS() with the three CBS rates, which are stored as bound: a null rate
// is passed on as null, not as 0.
const Lines& modificaCBS() {
    static const Lines lines = split(R"sql(update korva_fis.parametros_cbs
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
 where id_parametros_cbs = :old_id_parametros_cbs)sql");
    return lines;
}

// Eighteen columns against the 22 of IBS, since one rate and one effective rate replace the three
// of each. The two lists must keep the same order.
const Lines& insereCBS() {
    static const Lines lines = split(R"sql(insert into korva_fis.parametros_cbs
     ( id_parametros_cbs
     , nivel
     , uf_destino
     , municipio_destino
     , id_cnae
     , id_classificacao_fiscal
     , id_cclasstrib
     , codigo_sit_tributaria_ibscbs
     , usuario_criacao
     , data_criacao
     , usuario_alteracao
     , data_alteracao
     , aliquota
     , aliquota_reducao
     , aliquota_efetiva
     , base_calculo
     , data_inicial_vigencia
     , data_final_vigencia
     )
values
     ( :id_parametros_cbs
     , :nivel
     , :uf_destino
     , :municipio_destino
     , :id_cnae
     , :id_classificacao_fiscal
     , :id_cclasstrib
     , :codigo_sit_tributaria_ibscbs
     , :usuario_criacao
     , :data_criacao
     , :usuario_alteracao
     , :data_alteracao
     , :aliquota
     , :aliquota_reducao
     , :aliquota_efetiva
     , :base_calculo
     , :data_inicial_vigencia
     , :data_final_vigencia
     ))sql");
    return lines;
}

// Removes one rule by the key it was read with, as excluiIBS() does for the other table.
const Lines& excluiCBS() {
    static const Lines lines = split(R"sql(delete korva_fis.parametros_cbs
 where id_parametros_cbs = :old_id_parametros_cbs)sql");
    return lines;
}

// Like config(), it names no row, so the two values apply to the configuration table as a whole.
const Lines& modificaConfig() {
    static const Lines lines = split(R"sql(update korva.config_korva
   set cod_sit_tributaria_ibscbs_dev = :cod_sit_tributaria_ibscbs_dev
    ,  inicio_reforma_tributaria     = :inicio_reforma_tributaria)sql");
    return lines;
}

namespace {

// The conflict statement of a rule table without its scope conditions. The
// reform start date is that of the configuration row with id 1 (no row: no
// date), read once by the join. A stored rule's end is compared as the column
// holds it: its day is on or after the candidate's first day exactly when the
// column is.
Lines conflitoBase(const char* tabela, const char* alias, const char* chave) {
    // The table, alias and key names are joined into the text itself because a parameter can stand
    // for a value only. They come from the constants in the two functions below.
    const std::string t(tabela), a(alias), k(chave);
    // A stored rule without its own start counts from the start of the reform. If that date is
    // missing too, the start stays null and the condition below takes it as open.
    const std::string inicio = "nvl(" + a + ".data_inicial_vigencia, g.inicio_reforma_tributaria)";
    // Two periods conflict when each starts no later than the other ends, and an open side always
    // passes. For a candidate covering 2026, a rule that ended on 31/12/2025 is not returned,
    // while one starting on 01/03/2026 with no end is. With :data_fim null the start is compared
    // with itself, which holds. :id_parametros leaves the candidate out; it needs a value even for
    // a new rule, as a comparison with null matches no row. The "where" line must stay at index 4,
    // since regraExistente() replaces it there.
    return {
        "select " + a + "." + k,
        "  from " + t + " " + a,
        "  left join korva.config_korva g",
        "         on(g.id_config_korva = 1)",
        " where " + a + ".nivel = :nivel",
        "   and " + a + "." + k + " <> :id_parametros",
        "   and (" + a + ".data_final_vigencia is null",
        "        or nvl(:data_ini, trunc(g.inicio_reforma_tributaria)) is null",
        "        or " + a + ".data_final_vigencia >= nvl(:data_ini, trunc(g.inicio_reforma_tributaria)))",
        "   and (" + inicio + " is null",
        "        or trunc(" + inicio + ") <= nvl(:data_fim, trunc(" + inicio + ")))",
    };
}

}  // namespace

// Holds the level as the parameter :nivel and no scope condition. regraExistente() copies this
// text and extends the copy, so the alias "pi" must stay the one it uses for its added lines.
const Lines& regraExistenteIBS() {
    static const Lines lines = conflitoBase("korva_fis.parametros_ibs", "pi", "id_parametros_ibs");
    return lines;
}

// The same statement over the CBS table; its alias "pc" is likewise repeated in regraExistente().
const Lines& regraExistenteCBS() {
    static const Lines lines = conflitoBase("korva_fis.parametros_cbs", "pc", "id_parametros_cbs");
    return lines;
}

// Returns the conflict statement narrowed to the keys present in the scope. The caller binds only
// the parameters that the chosen text holds: no :nivel for levels 1 to 6, and no key parameter for
// a key that is absent.
const Lines& regraExistente(Tributo tributo, int64_t nivel, const Escopo& chaves) {
    // One text per tax, level (1 to 6 as a constant, any other bound as
    // :nivel) and combination of keys, made once.
    static const auto textos = [] {
        // Two taxes, seven level slots (0 for the bound level, 1 to 6) and sixteen key
        // combinations make 224 texts, so the choice at each call is only an index.
        std::array<Lines, 2 * 7 * 16> t;
        for (int tax = 0; tax < 2; ++tax)
            for (int n = 0; n <= 6; ++n)
                for (int mask = 0; mask < 16; ++mask) {
                    const bool ibs = tax == 0;
                    const std::string a = ibs ? "pi" : "pc";
                    Lines l = ibs ? regraExistenteIBS() : regraExistenteCBS();
                    // Index 4 is the "where" line of conflitoBase(). Slot 0 leaves it alone and
                    // keeps :nivel.
                    if (n > 0) l[4] = " where " + a + ".nivel = " + std::to_string(n);
                    if (mask & 1) l.push_back("   and " + a + ".uf_destino = :uf_destino");
                    if (mask & 2) l.push_back("   and " + a + ".municipio_destino = :municipio_destino");
                    if (mask & 4) l.push_back("   and " + a + ".id_cnae = :id_cnae");
                    if (mask & 8) l.push_back("   and " + a + ".id_classificacao_fiscal = :id_classificacao_fiscal");
                    // The tax counts most, then the level, then the keys. CBS, level 3, with state
                    // and activity is (1 * 7 + 3) * 16 + 5 = 165; the last slot is (7 + 6) * 16 +
                    // 15 = 223. The return below must use the same formula.
                    t[size_t((tax * 7 + n) * 16 + mask)] = std::move(l);
                }
        return t;
    }();
    // The bits must match those tested while the texts are built: state 1, city 2, activity 4,
    // classification 8. State with activity gives 5.
    const int mask = (chaves.uf ? 1 : 0) | (chaves.municipio ? 2 : 0) | (chaves.cnae ? 4 : 0) | (chaves.ncm ? 8 : 0);
    // The range is tested on the 64-bit value before the cast, so a large level cannot be cut down
    // into 1 to 6. A level outside the range uses slot 0, and its value has to be bound.
    const int n = nivel >= 1 && nivel <= 6 ? int(nivel) : 0;
    return textos[size_t(((tributo == Tributo::IBS ? 0 : 1) * 7 + n) * 16 + mask)];
}

namespace {

// A column's name as the statements spell it.
std::string minusculas(std::string nome) {
    // tolower() is defined only for values of unsigned char and EOF, so the character is taken as
    // unsigned; a plain char may be negative.
    std::transform(nome.begin(), nome.end(), nome.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return nome;
}

// The resolver's statement for one tax and the keys an operation has. The
// branches read only the keys of the matching rules from an index (SQLite
// scans a whole table rather than fetch a level's rows through an index
// it thinks unselective, as the general level's is); the rules are then
// read by key. The first branch's DISTINCT changes no row (a rule belongs to
// one level) but keeps SQLite from copying the rule read and its eight
// look-ups into every branch (a compound holding a DISTINCT term is not
// flattened): the keys are gathered first and one join reads them, which
// takes 40% less time. The dates are compared as the columns hold them: the
// operation's date is a day, so a rule's end day is on or after it exactly
// when the column is, and its first day is on or before it exactly when the
// column is before the next day (:dia_seguinte). The reader orders the few
// rows found (SQLite would copy each whole row into a sorter).
Lines resolucao(Tributo tributo, int mask) {
    // The statement is put together in three parts: the columns to read, one branch per level that
    // gathers keys, and the joins and date conditions over the rules those keys name.
    const bool ibs = tributo == Tributo::IBS;
    const std::string tabela = ibs ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs";
    const std::string a = ibs ? "pi" : "pc";
    const std::string chave = ibs ? "id_parametros_ibs" : "id_parametros_cbs";
    // The key is renamed to id_parametros, so the reader finds it under one name for both taxes.
    // The level and the scope keys are returned as well, which lets it tell how specific each rule
    // is.
    Lines l = {"select r.nivel",
               "     , rn.descricao descricao_regra_nivel",
               "     , r." + chave + " id_parametros",
               "     , r.uf_destino",
               "     , e.nome descricao_uf_destino",
               "     , r.municipio_destino",
               "     , c.descricao descricao_municipio_destino",
               "     , r.id_cnae",
               "     , cn.codigo_cnae",
               "     , cn.descricao descricao_cnae",
               "     , r.id_classificacao_fiscal",
               "     , nvl(cf.codigo_ncm, cf.codigo_nbs) codigo_ncm",
               "     , r.data_inicial_vigencia",
               "     , r.data_final_vigencia",
               "     , g.inicio_reforma_tributaria",
               "     , r.id_cclasstrib",
               "     , ct.cclass_trib",
               "     , ct.nome_cclass_trib",
               "     , r.codigo_sit_tributaria_ibscbs",
               "     , st.descricao descricao_situacao_tributaria"};
    // The rate columns are the part of the list that differs between the taxes. They come from the
    // shared column list, put in lower case to match the rest of the text.
    for (const char* c : colunas::aliquotas(tributo)) l.push_back("     , r." + minusculas(c));
    l.push_back("     , r.base_calculo");
    l.push_back("     , decode(nvl(r.base_calculo,1),1,'Valor Operação','Valor Ad Rem') descricao_base_calculo");
    l.push_back("  from (");
    // Marks the first branch actually written, which need not be level 1, as a level can be
    // skipped. The DISTINCT and the absence of "union all" both belong to that branch.
    bool primeiro = true;
    for (int nivel = 1; nivel <= 6; ++nivel) {
        const Escopo e = escopoDoNivel(tributo, nivel);
        // The keys the level demands, in the same bits as mask. A level demanding state and
        // activity has 5: an operation with state only (1) gives 5 & 1 = 1 and skips it, while one
        // with state, city and activity (7) gives 5 and keeps it. With mask 0 only a level that
        // demands no key is written, and the inner select needs at least one such branch.
        const int exige = (e.uf ? 1 : 0) | (e.municipio ? 2 : 0) | (e.cnae ? 4 : 0) | (e.ncm ? 8 : 0);
        if ((exige & mask) != exige) continue;  // the level carries a key the operation lacks
        if (!primeiro) l.push_back("        union all");
        l.push_back(std::string("        select ") + (primeiro ? "distinct " : "") + a + "." + chave);
        primeiro = false;
        l.push_back("          from " + tabela + " " + a);
        // The level is written as a constant, so the only parameters of a branch are its keys. A
        // key repeated in several branches uses the same parameter name and the same value.
        l.push_back("         where " + a + ".nivel = " + std::to_string(nivel));
        if (e.uf) l.push_back("           and " + a + ".uf_destino = :uf_destino");
        if (e.municipio) l.push_back("           and " + a + ".municipio_destino = :municipio_destino");
        if (e.cnae) l.push_back("           and " + a + ".id_cnae = :id_cnae");
        if (e.ncm) l.push_back("           and " + a + ".id_classificacao_fiscal = :id_classificacao_fiscal");
    }
    // A rule with no start of its own is taken to start with the reform. The configuration row is
    // joined by id 1 and adds no row to the result.
    const std::string inicio = "nvl(r.data_inicial_vigencia, g.inicio_reforma_tributaria)";
    // The left joins bring only descriptions, so a missing description never drops a rule. For an
    // operation on 10/03/2026, :dia_seguinte is 11/03/2026: a rule starting on the 10th at 08:00
    // passes, and one that ended on the 9th does not. With both dates null, today takes their
    // place, so the two must be bound together or left null together.
    const Lines resto = {
        "       ) k",
        "  join " + tabela + " r",
        "         on(r." + chave + " = k." + chave + ")",
        "  left join korva.config_korva g",
        "         on(g.id_config_korva = 1)",
        std::string("  left join korva_fis.") + (ibs ? "v_regras_ibs" : "v_regras_cbs") + " rn",
        "         on(rn.nivel = r.nivel)",
        "  left join korva_mat.estado e",
        "         on(e.uf = r.uf_destino)",
        "  left join korva_fin.cidade c",
        "         on(c.id_cidade = r.municipio_destino)",
        "  left join korva_ven.cnae cn",
        "         on(cn.id_cnae = r.id_cnae)",
        "  left join korva_fis.classificacao_fiscal cf",
        "         on(cf.id_classificacao_fiscal = r.id_classificacao_fiscal)",
        "  left join korva_fis.cclasstrib ct",
        "         on(ct.id_cclasstrib = r.id_cclasstrib)",
        "  left join korva_fis.situacao_tributaria_ibscbs st",
        "         on(st.codigo_sit_tributaria_ibscbs = r.codigo_sit_tributaria_ibscbs)",
        " where (" + inicio + " is null",
        "        or " + inicio + " < :dia_seguinte",
        "        or (:dia_seguinte is null and trunc(" + inicio + ") <= trunc(sysdate)))",
        "   and (r.data_final_vigencia is null",
        "        or r.data_final_vigencia >= nvl(:data_operacao, trunc(sysdate)))",
    };
    l.insert(l.end(), resto.begin(), resto.end());
    return l;
}

}  // namespace

// Returns the resolver's text for the keys the operation has. The rows come in no set order, and
// each key in the scope must be bound, along with the two dates.
const Lines& regrasAplicaveis(Tributo tributo, const Escopo& chaves) {
    static const auto textos = [] {
        // IBS takes slots 0 to 15 and CBS 16 to 31, with the key bits as the offset inside each
        // half.
        std::array<Lines, 32> t;
        for (int mask = 0; mask < 16; ++mask) {
            t[size_t(mask)] = resolucao(Tributo::IBS, mask);
            t[size_t(16 + mask)] = resolucao(Tributo::CBS, mask);
        }
        return t;
    }();
    // These are the bits resolucao() tests, in the same order. CBS with state and classification
    // is 16 + 1 + 8 = 25.
    const int mask = (chaves.uf ? 1 : 0) | (chaves.municipio ? 2 : 0) | (chaves.cnae ? 4 : 0) | (chaves.ncm ? 8 : 0);
    return textos[size_t((tributo == Tributo::IBS ? 0 : 16) + mask)];
}

// The quoted aliases keep their upper and lower case in the result; unquoted names do not in
// Oracle.
const Lines& pesquisaUF() {
    static const Lines lines = {R"sql(SELECT UF "UF", NOME "Nome" FROM KORVA_MAT.ESTADO ORDER BY NLSSORT(NOME, 'NLS_SORT=GENERIC_M') )sql"};
    return lines;
}

// The text stops after "uf = ", so it is not a statement on its own: the state has to follow, and
// then ordemMunicipios().
const Lines& pesquisaMunicipio() {
    static const Lines lines = {
        R"sql(SELECT DESCRICAO "Cidade", UF, ID_CIDADE "Id Cidade", CODIGO "Código" FROM KORVA_FIN.CIDADE where uf = )sql"};
    return lines;
}

// Kept apart because it can only follow the state value that completes pesquisaMunicipio(). The
// leading space separates it from that value.
const char* ordemMunicipios() { return " ORDER BY NLSSORT(DESCRICAO, 'NLS_SORT=GENERIC_M') "; }

// Lists only classifications in force today; a missing start or end counts as today and so does
// not exclude the row. The NCM and NBS codes stay in separate columns here.
const Lines& pesquisaNCM() {
    static const Lines lines = {
        R"sql( select codigo_ncm "NCM", codigo_nbs "NBS", substr(descricao,1,50) "Descrição", codigo_classificacao "Cód. Classificação", id_classificacao_fiscal id  from korva_fis.classificacao_fiscal  where trunc(sysdate) between trunc(nvl(inicio_vigencia, sysdate)) and trunc(nvl( fim_vigencia, sysdate)) )sql"};
    return lines;
}

// Finds the name for a stored city key, and gives no row when the key is unknown.
const Lines& nomeMunicipio() {
    static const Lines lines = {"select DESCRICAO from KORVA_FIN.CIDADE where ID_CIDADE = :id_cidade"};
    return lines;
}

// Takes the NBS code where there is no NCM code, as the rule lists do, so the same row shows the
// same code in both.
const Lines& codigoClassificacao() {
    static const Lines lines = {
        "select NVL(codigo_ncm, codigo_nbs) codigo from korva_fis.classificacao_fiscal where id_classificacao_fiscal = "
        ":id_classificacao_fiscal"};
    return lines;
}

// Accepts what was typed either as the exact code or as the name in any letter case. The
// parentheses keep the state condition over both: without them a city of the same name in another
// state would match. Several rows are possible, and the order by key makes the first one the same
// each time.
const Lines& municipioDigitado() {
    static const Lines lines = {
        "select ID_CIDADE, DESCRICAO from KORVA_FIN.CIDADE where UF = :uf and (CODIGO = :codigo or "
        "upper(DESCRICAO) = upper(:nome)) order by ID_CIDADE"};
    return lines;
}

// One typed code is tried as NCM and as NBS, and the parentheses keep the date test over both.
// Classifications outside their period are not found, and the lowest key comes first when several
// match.
const Lines& ncmDigitado() {
    static const Lines lines = {
        "select id_classificacao_fiscal, NVL(codigo_ncm, codigo_nbs) codigo from korva_fis.classificacao_fiscal "
        "where (codigo_ncm = :codigo or codigo_nbs = :codigo) and trunc(sysdate) between "
        "trunc(nvl(inicio_vigencia, sysdate)) and trunc(nvl(fim_vigencia, sysdate)) order by id_classificacao_fiscal"};
    return lines;
}

// Takes the reduction off as a percentage of the rate: 10 with a reduction of 60 is 10 - 6 = 4. A
// null reduction counts as 0 and leaves the rate whole, while a null rate gives a null result.
const Lines& aliquotaEfetiva() {
    static const Lines lines = {"select abs(:aliquota - ((:aliquota * nvl(:aliquota_reducao, 0)) / 100)) valor  from korva.dual "};
    return lines;
}

// Adds the state and city rates. If either is null the sum is null, so both need a value.
const Lines& somaAliquotas() {
    static const Lines lines = {"select abs(:aliquota_uf  + :aliquota_municipio)valor from korva.dual  "};
    return lines;
}

// Works out all the IBS totals in one trip. With state 10, city 4 and a reduction of 50, the total
// is 14, the effective rates 5 and 2, and their total 7. A value in :aliquota_uf_efetiva replaces
// the computed state rate in the effective total only: with 6 there, that total is 8 while
// uf_efetiva still returns 5.
const Lines& aliquotasIBS() {
    static const Lines lines = {
        "select abs(:aliquota_uf + :aliquota_municipio) total",
        "     , e.uf_efetiva",
        "     , e.municipio_efetiva",
        "     , abs(nvl(:aliquota_uf_efetiva, e.uf_efetiva) + e.municipio_efetiva) total_efetiva",
        "  from (select abs(:aliquota_uf - ((:aliquota_uf * nvl(:aliquota_reducao, 0)) / 100)) uf_efetiva",
        "             , abs(:aliquota_municipio - ((:aliquota_municipio * nvl(:aliquota_reducao, 0)) / 100)) municipio_efetiva",
        "          from korva.dual) e"};
    return lines;
}

// Only active situations are offered for choice.
const Lines& pesquisaCSTAtiva() {
    static const Lines lines = split(R"sql(select codigo_sit_tributaria_ibscbs "Código"     ,   descricao "Descrição"                    from korva_fis.situacao_tributaria_ibscbs st   where st.ativa = 1    )sql");
    return lines;
}

// Reads one situation by code, active or not. The flag is returned instead of filtered on, so the
// caller can tell an inactive code from one that does not exist.
const Lines& situacaoTributaria() {
    static const Lines lines = split(R"sql(   select codigo_sit_tributaria_ibscbs
      ,   descricao
      ,   st.ativa
     from korva_fis.situacao_tributaria_ibscbs st
     where codigo_sit_tributaria_ibscbs = :codigo_sit_tributaria_ibscbs
   )sql");
    return lines;
}

// The states by name, in the linguistic order used by the other lists.
const Lines& copiaUf() {
    static const Lines lines = split(R"sql(SELECT E.UF
     , E.NOME
  FROM KORVA_MAT.ESTADO E
 ORDER BY NLSSORT(E.NOME, 'NLS_SORT=GENERIC_M'))sql");
    return lines;
}

// With a state bound, only its cities are listed. With null, DECODE yields the row's own state,
// and the condition becomes C.UF = C.UF, which holds for every city that has one.
const Lines& copiaCidade() {
    static const Lines lines = split(R"sql(SELECT C.DESCRICAO
     , C.UF
     , C.ID_CIDADE
  FROM KORVA_FIN.CIDADE C
 WHERE C.UF = DECODE(NVL(:UF,''),'',C.UF,:UF)
 ORDER BY NLSSORT(C.DESCRICAO, 'NLS_SORT=GENERIC_M'))sql");
    return lines;
}

// The same activities and order as cnae(), without the inner select.
const Lines& copiaCNAE() {
    static const Lines lines = split(R"sql(SELECT C.CODIGO_CNAE
     , C.DESCRICAO
     , C.ID_CNAE
  FROM KORVA_VEN.CNAE C
 ORDER BY NLSSORT(C.DESCRICAO, 'NLS_SORT=GENERIC_M'))sql");
    return lines;
}

// Lists the classifications in force today, with open dates counting as today. Only the NCM code
// is read, so a row that has just an NBS code comes with a null code.
const Lines& copiaNCM() {
    static const Lines lines = split(R"sql(SELECT C.CODIGO_NCM
     , SUBSTR(C.DESCRICAO, 1, 200) DESCRICAO
     , C.ID_CLASSIFICACAO_FISCAL
  FROM KORVA_FIS.CLASSIFICACAO_FISCAL C
 WHERE TRUNC(SYSDATE) BETWEEN TRUNC(NVL(C.INICIO_VIGENCIA , SYSDATE)) AND TRUNC(NVL(C.FIM_VIGENCIA , SYSDATE))
 ORDER BY NLSSORT(C.DESCRICAO, 'NLS_SORT=GENERIC_M'))sql");
    return lines;
}

// ------------------------------------------------------------------ history

namespace {

// This text is compared with the tributo column of the history table, so it must be spelled
// exactly as the rows store it.
const char* nomeDoTributo(Tributo t) { return t == Tributo::IBS ? "IBS" : "CBS"; }

// The rule table's columns in insert order (the key first).
const std::vector<std::string>& colunasDaTabela(Tributo t) {
    // Position 0 is the key, and the loops below start at 1 to leave it out. Every other name is
    // also used with the prefixes antes_ and depois_, so a column added here must exist in the
    // rule table and, in both forms, in the history table. The order is that of the insert
    // statements.
    static const std::vector<std::string> ibs = {
        "id_parametros_ibs", "nivel", "uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal",
        "id_cclasstrib", "codigo_sit_tributaria_ibscbs", "usuario_criacao", "data_criacao", "usuario_alteracao",
        "data_alteracao", "aliquota_uf", "aliquota_municipio", "aliquota_total", "aliquota_reducao",
        "aliquota_uf_efetiva", "aliquota_municipio_efetiva", "aliquota_total_efetiva", "base_calculo",
        "data_inicial_vigencia", "data_final_vigencia"};
    static const std::vector<std::string> cbs = {
        "id_parametros_cbs", "nivel", "uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal",
        "id_cclasstrib", "codigo_sit_tributaria_ibscbs", "usuario_criacao", "data_criacao", "usuario_alteracao",
        "data_alteracao", "aliquota", "aliquota_reducao", "aliquota_efetiva", "base_calculo",
        "data_inicial_vigencia", "data_final_vigencia"};
    return t == Tributo::IBS ? ibs : cbs;
}

// The restore of a deletion, when the history row names one, beside each change.
const char* const kRestauracao =
    "     , (select min(r.id_historico) from korva_fis.historico_parametros r\n"
    "         where r.id_historico_origem = h.id_historico) id_restauracao";

}  // namespace

// Reads the changes of one rule, latest first, with each column's value before and after the
// change side by side.
const Lines& historicoDaRegra(Tributo tributo) {
    // The columns of the tax only: the read is one rule's few rows, and each
    // column read costs as much as the row.
    const auto texto = [](Tributo t) {
        std::string s = "select h.id_historico, h.tributo, h.id_parametros, h.operacao, h.data_operacao, h.usuario"
                        "\n     , h.id_historico_origem";
        // Starts at 1 because the history keeps the rule's key once, as id_parametros, without
        // before and after forms. For IBS this adds 21 pairs of columns, for CBS 17.
        for (size_t i = 1; i < colunasDaTabela(t).size(); ++i)
            s += "\n     , h.antes_" + colunasDaTabela(t)[i] + ", h.depois_" + colunasDaTabela(t)[i];
        s += "\n  from korva_fis.historico_parametros h\n where h.tributo = '" + std::string(nomeDoTributo(t)) +
             "'\n   and h.id_parametros = :id_parametros\n order by h.id_historico desc";
        return split(s.c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Reads the changes of all the tax's rules from :desde on, latest first. h.* also brings the
// columns that belong to the other tax. The added id_restauracao is null unless some history row
// names this one as its origin.
const Lines& historicoDoTributo(Tributo tributo) {
    const auto texto = [](Tributo t) {
        return split((std::string("select h.*\n") + kRestauracao +
                      "\n  from korva_fis.historico_parametros h\n where h.tributo = '" + nomeDoTributo(t) +
                      "'\n   and h.data_operacao >= :desde\n order by h.id_historico desc")
                         .c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Returns the history in the order it was written, oldest first, unlike the two reads above.
// :id_parametros and :desde appear only in the texts that filter on them, so the caller binds just
// those it asked for.
const Lines& historico(std::optional<Tributo> tributo, bool porRegra, bool desde) {
    // Per tax (none, IBS, CBS), rule filter and day filter.
    static const std::array<Lines, 12> textos = [] {
        std::array<Lines, 12> t;
        // The quotient of i by 4 is the tax (0 none, 1 IBS, 2 CBS), bit 1 the rule filter and bit
        // 2 the day filter.
        for (int i = 0; i < 12; ++i) {
            std::string s = std::string("select h.*\n") + kRestauracao + "\n  from korva_fis.historico_parametros h";
            // The first condition added opens the "where" and switches the connector to "and" for
            // those that follow. With no filter neither word is written.
            const char* ligacao = "\n where ";
            const auto condicao = [&](const std::string& c) {
                s += ligacao + c;
                ligacao = "\n   and ";
            };
            if (i / 4 == 1) condicao("h.tributo = 'IBS'");
            if (i / 4 == 2) condicao("h.tributo = 'CBS'");
            if (i & 1) condicao("h.id_parametros = :id_parametros");
            if (i & 2) condicao("h.data_operacao >= :desde");
            s += "\n order by h.id_historico";
            t[size_t(i)] = split(s.c_str());
        }
        return t;
    }();
    // An absent tax takes group 0, which has no tax condition. CBS with both filters is 2 * 4 + 1
    // + 2 = 11, the last slot.
    const int porTributo = !tributo ? 0 : *tributo == Tributo::IBS ? 1 : 2;
    return textos[size_t(porTributo * 4 + (porRegra ? 1 : 0) + (desde ? 2 : 0))];
}

// Reads the values a deleted rule had, taken from the antes_ columns of its history row. The tax
// and the operation are tested as well as the id, so the id of an edit, or of a deletion in the
// other tax, gives no row.
const Lines& regraExcluida(Tributo tributo) {
    const auto texto = [](Tributo t) {
        std::string s = "select h.id_historico";
        // Unlike historicoDaRegra(), only the values before are read.
        for (size_t i = 1; i < colunasDaTabela(t).size(); ++i) s += "\n     , h.antes_" + colunasDaTabela(t)[i];
        s += "\n  from korva_fis.historico_parametros h\n where h.id_historico = :id_historico\n   and h.tributo = '" +
             std::string(nomeDoTributo(t)) + "'\n   and h.operacao = 'EXCLUSAO'";
        return split(s.c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Ties a rule key to the history row it is being restored from. desmarcaRestauracao() removes the
// row by tax and key, so both statements must be bound to the same two values.
const Lines& marcaRestauracao() {
    static const Lines lines = split(R"sql(insert into korva_fis.restauracao_pendente
       (tributo, id_parametros, id_historico_origem)
values (:tributo, :id_parametros, :id_historico))sql");
    return lines;
}

// The origin is not part of the condition: every pending row of that tax and key goes.
const Lines& desmarcaRestauracao() {
    static const Lines lines = split(R"sql(delete korva_fis.restauracao_pendente
 where tributo = :tributo
   and id_parametros = :id_parametros)sql");
    return lines;
}

// Inserts the deleted rule straight from its history row, so the old values never pass through the
// program. If the id is not a deletion of this tax, the select finds nothing and no rule is
// inserted; the number of rows affected tells the two cases apart.
const Lines& restauraRegra(Tributo tributo) {
    const auto texto = [](Tributo t) {
        const auto& colunas = colunasDaTabela(t);
        std::string s = "insert into korva_fis.parametros_" + std::string(t == Tributo::IBS ? "ibs" : "cbs") + "\n     (";
        // The column list and the select list below both walk colunas from first to last, which
        // keeps each value under its own column.
        for (size_t i = 0; i < colunas.size(); ++i) s += (i ? ", " : "") + colunas[i];
        s += ")\nselect :id_parametros";
        for (size_t i = 1; i < colunas.size(); ++i) {
            // The restored rule is stamped with the user and time of the restore as its last
            // change. Its creation user and date are taken from the history like the other values.
            if (colunas[i] == "usuario_alteracao") s += "\n     , :usuario_alteracao";
            else if (colunas[i] == "data_alteracao") s += "\n     , sysdate";
            else s += "\n     , h.antes_" + colunas[i];
        }
        s += "\n  from korva_fis.historico_parametros h\n where h.id_historico = :id_historico\n   and h.tributo = '" +
             std::string(nomeDoTributo(t)) + "'\n   and h.operacao = 'EXCLUSAO'";
        return split(s.c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Gives code outside this file the very list the statements are built from, with the key at
// position 0.
const std::vector<std::string>& colunasDaRegra(Tributo tributo) { return colunasDaTabela(tributo); }

namespace {

// The rule's columns, its key as ID_PARAMETROS and its classification's
// reduction for the tax, from the rule table r.
std::string leituraParaSucessao(Tributo t) {
    // The key comes out twice, as id_parametros for code that serves both taxes and under its own
    // name with the other columns. The reduction is predibs or predcbs according to the tax, and
    // the left join leaves it null for a rule with no classification.
    const bool ibs = t == Tributo::IBS;
    std::string s = "select r." + colunasDaTabela(t)[0] + " id_parametros";
    for (const std::string& c : colunasDaTabela(t)) s += "\n     , r." + c;
    s += std::string("\n     , ct.") + (ibs ? "predibs" : "predcbs") + " reducao_classificacao";
    s += std::string("\n  from korva_fis.parametros_") + (ibs ? "ibs" : "cbs") + " r";
    s += "\n  left join korva_fis.cclasstrib ct\n         on(ct.id_cclasstrib = r.id_cclasstrib)";
    return s;
}

// Writes ":id_1, :id_2, ..." up to kChavesPorLeitura, so one prepared text serves each group of
// keys. With fewer keys than that, a parameter left null matches no row, as null equals nothing in
// an IN list.
std::string listaDeChaves() {
    std::string s;
    for (int i = 1; i <= kChavesPorLeitura; ++i) s += (i > 1 ? ", :id_" : ":id_") + std::to_string(i);
    return s;
}

}  // namespace

// Reads the rules by key, in key order rather than in the order of the list. A key that no longer
// exists gives no row, and one bound twice gives a single row.
const Lines& regrasParaSucessao(Tributo tributo) {
    const auto texto = [](Tributo t) {
        const std::string s = leituraParaSucessao(t) + "\n where r." + colunasDaTabela(t)[0] + " in (" +
                              listaDeChaves() + ")\n order by r." + colunasDaTabela(t)[0];
        return split(s.c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Finds the rules in force on the day :vespera, narrowed by the scope columns asked for. With
// :vespera 31/12/2026, a rule ending that day is returned, one ending on the 30th or starting on
// 01/01/2027 is not. A null start is replaced by :vespera and so counts as already begun.
const Lines& regrasEmVigor(Tributo tributo, bool nivel, bool uf, bool municipio, bool cnae, bool ncm) {
    static const auto textos = [] {
        std::array<Lines, 2 * 32> t;
        for (int tax = 0; tax < 2; ++tax)
            for (int mask = 0; mask < 32; ++mask) {
                const Tributo tr = tax == 0 ? Tributo::IBS : Tributo::CBS;
                std::string s = leituraParaSucessao(tr) +
                                "\n where trunc(nvl(r.data_inicial_vigencia, :vespera)) <= :vespera"
                                "\n   and (r.data_final_vigencia is null or trunc(r.data_final_vigencia) >= :vespera)";
                // Here the level takes bit 1 and the keys move up by one (state 2, city 4,
                // activity 8, classification 16), so these masks cannot be exchanged with those of
                // regraExistente() or regrasAplicaveis().
                if (mask & 1) s += "\n   and r.nivel = :nivel";
                if (mask & 2) s += "\n   and r.uf_destino = :uf_destino";
                if (mask & 4) s += "\n   and r.municipio_destino = :municipio_destino";
                if (mask & 8) s += "\n   and r.id_cnae = :id_cnae";
                if (mask & 16) s += "\n   and r.id_classificacao_fiscal = :id_classificacao_fiscal";
                s += "\n order by r." + colunasDaTabela(tr)[0];
                t[size_t(tax * 32 + mask)] = split(s.c_str());
            }
        return t;
    }();
    // Must follow the bits used above. CBS with level and activity is 32 + 1 + 8 = 41 of the 64
    // texts.
    const int mask = (nivel ? 1 : 0) | (uf ? 2 : 0) | (municipio ? 4 : 0) | (cnae ? 8 : 0) | (ncm ? 16 : 0);
    return textos[size_t((tributo == Tributo::IBS ? 0 : 32) + mask)];
}

// Draws one sequence number for each existing rule in the list and returns it beside the old key.
// The pairs must be matched by id_parametros, not by position: Oracle does not allow NEXTVAL
// together with ORDER BY. Each run uses up new numbers, even if they are never inserted.
const Lines& novasChaves(Tributo tributo) {
    const auto texto = [](Tributo t) {
        const bool ibs = t == Tributo::IBS;
        const std::string& chave = colunasDaTabela(t)[0];
        const std::string s = "select r." + chave + " id_parametros\n     , KORVA_FIS.SQ_PARAMETROS_" +
                              (ibs ? "IBS" : "CBS") + ".NEXTVAL novo\n  from korva_fis.parametros_" +
                              (ibs ? "ibs" : "cbs") + " r\n where r." + chave + " in (" + listaDeChaves() + ")";
        return split(s.c_str());
    };
    static const Lines ibs = texto(Tributo::IBS), cbs = texto(Tributo::CBS);
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Sets only the end date and the stamp of the last change, so the rates and scope of the old rule
// stay as they were. The key parameter is :id_parametros for both taxes, not the :old_ name of the
// screen's updates.
const Lines& encerraRegra(Tributo tributo) {
    static const Lines ibs = split(R"sql(update korva_fis.parametros_ibs
   set data_final_vigencia = :data_final_vigencia
    ,  usuario_alteracao   = :usuario_alteracao
    ,  data_alteracao      = :data_alteracao
 where id_parametros_ibs = :id_parametros)sql");
    static const Lines cbs = split(R"sql(update korva_fis.parametros_cbs
   set data_final_vigencia = :data_final_vigencia
    ,  usuario_alteracao   = :usuario_alteracao
    ,  data_alteracao      = :data_alteracao
 where id_parametros_cbs = :id_parametros)sql");
    return tributo == Tributo::IBS ? ibs : cbs;
}

// User and time come from the database session in one read, so they do not depend on the clock of
// the workstation.
const Lines& usuarioEHora() {
    static const Lines lines = split(R"sql(select user usuario
     , sysdate agora
  from dual)sql");
    return lines;
}

// Reads the whole classification table, ended codes included, since no date is tested. The order
// by code gives a steady sequence to compare against.
const Lines& tabelaCClassTrib() {
    static const Lines lines = split(R"sql(select c.id_cclasstrib
     , c.cclass_trib
     , c.nome_cclass_trib
     , c.codigo_sit_tributaria_ibscbs
     , c.tipo_aliquota
     , c.predibs
     , c.predcbs
     , c.ind_redutorbc
     , c.data_inicio_vigencia
     , c.data_fim_vigencia
  from korva_fis.cclasstrib c
 order by c.cclass_trib)sql");
    return lines;
}

// The situations in full, active or not, in code order as above.
const Lines& tabelaCST() {
    static const Lines lines = split(R"sql(select st.codigo_sit_tributaria_ibscbs
     , st.descricao
     , st.tributacao_monofasica
     , st.redutor_base_calculo
     , st.ativa
     , st.data_inicio_vigencia
     , st.data_fim_vigencia
  from korva_fis.situacao_tributaria_ibscbs st
 order by st.codigo_sit_tributaria_ibscbs)sql");
    return lines;
}

// Reads the row with id 1, the same one the conflict and resolver statements join. Without that
// row the result is empty, which is not the same as a null date.
const Lines& inicioReforma() {
    static const Lines lines = split(R"sql(select cs.inicio_reforma_tributaria
  from korva.config_korva cs
 where cs.id_config_korva = 1)sql");
    return lines;
}

// The latest application comes first. The statement returns all of them, so a caller that wants
// the last one reads only the first row.
const Lines& ultimaTabelaAplicada() {
    static const Lines lines = split(R"sql(select a.origem
     , a.data_publicacao
     , a.hash_conteudo
     , a.usuario
     , a.data_aplicacao
  from korva_fis.atualizacao_tabela_oficial a
 where a.tabela = 'CCLASSTRIB'
 order by a.id_atualizacao desc)sql");
    return lines;
}

// max() over an empty table gives one row holding null, and nvl turns it into 0, so the caller
// always gets a number to count on from.
const Lines& maiorIdCClassTrib() {
    static const Lines lines = split(R"sql(select nvl(max(c.id_cclasstrib), 0) maior
  from korva_fis.cclasstrib c)sql");
    return lines;
}

// The code itself is the key of this table, so no number has to be drawn for it.
const Lines& insereCST() {
    static const Lines lines = split(R"sql(insert into korva_fis.situacao_tributaria_ibscbs
     ( codigo_sit_tributaria_ibscbs
     , descricao
     , tributacao_monofasica
     , redutor_base_calculo
     , ativa
     , data_inicio_vigencia
     , data_fim_vigencia )
values
     ( :codigo_sit_tributaria_ibscbs
     , :descricao
     , :tributacao_monofasica
     , :redutor_base_calculo
     , :ativa
     , :data_inicio_vigencia
     , :data_fim_vigencia ))sql");
    return lines;
}

// Replaces every column except the code, which finds the row. A value left null in the parameters
// clears the one stored.
const Lines& alteraCST() {
    static const Lines lines = split(R"sql(update korva_fis.situacao_tributaria_ibscbs
   set descricao             = :descricao
    ,  tributacao_monofasica = :tributacao_monofasica
    ,  redutor_base_calculo  = :redutor_base_calculo
    ,  ativa                 = :ativa
    ,  data_inicio_vigencia  = :data_inicio_vigencia
    ,  data_fim_vigencia     = :data_fim_vigencia
 where codigo_sit_tributaria_ibscbs = :codigo_sit_tributaria_ibscbs)sql");
    return lines;
}

// The id is supplied by the caller as a parameter; no sequence is used here.
const Lines& insereCClassTrib() {
    static const Lines lines = split(R"sql(insert into korva_fis.cclasstrib
     ( id_cclasstrib
     , cclass_trib
     , nome_cclass_trib
     , codigo_sit_tributaria_ibscbs
     , tipo_aliquota
     , predibs
     , predcbs
     , ind_redutorbc
     , data_inicio_vigencia
     , data_fim_vigencia )
values
     ( :id_cclasstrib
     , :cclass_trib
     , :nome_cclass_trib
     , :codigo_sit_tributaria_ibscbs
     , :tipo_aliquota
     , :predibs
     , :predcbs
     , :ind_redutorbc
     , :data_inicio_vigencia
     , :data_fim_vigencia ))sql");
    return lines;
}

// The row is found by its code and keeps its id_cclasstrib. Rules point to that id, so they stay
// tied to the code after the update.
const Lines& alteraCClassTrib() {
    static const Lines lines = split(R"sql(update korva_fis.cclasstrib
   set nome_cclass_trib             = :nome_cclass_trib
    ,  codigo_sit_tributaria_ibscbs = :codigo_sit_tributaria_ibscbs
    ,  tipo_aliquota                = :tipo_aliquota
    ,  predibs                      = :predibs
    ,  predcbs                      = :predcbs
    ,  ind_redutorbc                = :ind_redutorbc
    ,  data_inicio_vigencia         = :data_inicio_vigencia
    ,  data_fim_vigencia            = :data_fim_vigencia
 where cclass_trib = :cclass_trib)sql");
    return lines;
}

// Records one applied table with its counts. The aggregate without GROUP BY yields exactly one
// row, so the insert works on an empty table too, where nvl gives id 1; after id 7 the next is 8.
// The user name is cut to 30 characters, and the name and time come from the database.
const Lines& registraTabelaAplicada() {
    static const Lines lines = split(R"sql(insert into korva_fis.atualizacao_tabela_oficial
     ( id_atualizacao
     , tabela
     , origem
     , formato
     , data_publicacao
     , hash_conteudo
     , codigos_incluidos
     , codigos_encerrados
     , codigos_alterados
     , csts_incluidos
     , csts_encerrados
     , csts_alterados
     , regras_afetadas
     , insistida
     , usuario
     , data_aplicacao )
select nvl(max(a.id_atualizacao), 0) + 1
     , 'CCLASSTRIB'
     , :origem
     , :formato
     , :data_publicacao
     , :hash_conteudo
     , :codigos_incluidos
     , :codigos_encerrados
     , :codigos_alterados
     , :csts_incluidos
     , :csts_encerrados
     , :csts_alterados
     , :regras_afetadas
     , :insistida
     , substr(user, 1, 30)
     , sysdate
  from korva_fis.atualizacao_tabela_oficial a)sql");
    return lines;
}

// Counts the rules that use one classification, whatever their dates, so ended and future rules
// are included. It returns one row even when the count is 0.
const Lines& contaRegrasDoCClassTrib(Tributo tributo) {
    static const Lines ibs = split(R"sql(select count(*) quantidade
  from korva_fis.parametros_ibs p
 where p.id_cclasstrib = :id_cclasstrib)sql");
    static const Lines cbs = split(R"sql(select count(*) quantidade
  from korva_fis.parametros_cbs p
 where p.id_cclasstrib = :id_cclasstrib)sql");
    return tributo == Tributo::IBS ? ibs : cbs;
}

// Lists the keys behind the count above, with no date test either, so the caller has to leave out
// the rules that do not suit its day. The shared alias id_parametros lets one loop read both
// taxes.
const Lines& regrasDoCClassTrib(Tributo tributo) {
    static const Lines ibs = split(R"sql(select p.id_parametros_ibs id_parametros
  from korva_fis.parametros_ibs p
 where p.id_cclasstrib = :id_cclasstrib
 order by p.id_parametros_ibs)sql");
    static const Lines cbs = split(R"sql(select p.id_parametros_cbs id_parametros
  from korva_fis.parametros_cbs p
 where p.id_cclasstrib = :id_cclasstrib
 order by p.id_parametros_cbs)sql");
    return tributo == Tributo::IBS ? ibs : cbs;
}

}  // namespace taxparams::sql
