// The database's check of rule conflicts. On PostgreSQL it is a trigger
// function of the packages script (korva_fis.verifica_conflito_regra); on
// SQLite, which has no procedural language, the triggers below, made when the
// database is created. Both read the scope keys of each level from
// korva_fis.nivel_regra when a rule is written.
//
// SQLite has one writer at a time, so the look-up of a trigger always sees
// every committed rule. To let the look-up go through the scope indexes, each
// trigger has one branch per combination of compared keys (a key is compared
// when the level carries it and the new rule has it); the branch is chosen
// once per row, and only its index probe runs.
#include "suitedb/suitedb.h"

#include "suitedb/native.h"

#include "db/error.h"

#include <string>

namespace suitedb {
namespace {

struct Chave {
    const char* coluna;
    const char* usa;
    const char* presente;  // the new rule has the key
};

const Chave kChaves[] = {
    {"uf_destino", "usa_uf", "coalesce(NEW.uf_destino, '') <> ''"},
    {"municipio_destino", "usa_municipio", "coalesce(NEW.municipio_destino, 0) <> 0"},
    {"id_cnae", "usa_cnae", "coalesce(NEW.id_cnae, 0) <> 0"},
    {"id_classificacao_fiscal", "usa_ncm", "coalesce(NEW.id_classificacao_fiscal, 0) <> 0"},
};

const char* const kTributos[] = {"ibs", "cbs"};

std::string nomeDoGatilho(const std::string& tributo, bool alteracao) {
    return "tg_parametros_" + tributo + (alteracao ? "_conflito_alteracao" : "_conflito_inclusao");
}

std::string gatilhoSqlite(const std::string& tributo, bool alteracao) {
    const std::string tabela = "korva_fis__parametros_" + tributo;
    const std::string chave = "id_parametros_" + tributo;
    const std::string reforma =
        "(SELECT g.inicio_reforma_tributaria FROM korva__config_korva g WHERE g.id_config_korva = 1)";
    const std::string inicio = "date(coalesce(NEW.data_inicial_vigencia, " + reforma + "))";
    const std::string inicioOutra = "coalesce(p.data_inicial_vigencia, " + reforma + ")";
    const char* periodo[] = {"nivel", "uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal",
                             "data_inicial_vigencia", "data_final_vigencia"};

    std::string sql = "CREATE TRIGGER " + nomeDoGatilho(tributo, alteracao) + " BEFORE ";
    if (alteracao) {
        // Only a change of level, scope or period is checked.
        sql += "UPDATE OF ";
        for (size_t i = 0; i < std::size(periodo); ++i) sql += std::string(i ? ", " : "") + periodo[i];
        sql += " ON " + tabela + " WHEN ";
        for (size_t i = 0; i < std::size(periodo); ++i)
            sql += std::string(i ? " OR " : "") + "NEW." + periodo[i] + " IS NOT OLD." + periodo[i];
    } else {
        sql += "INSERT ON " + tabela;
    }
    sql += "\nBEGIN\n  SELECT RAISE(ABORT, 'REGRA_EM_CONFLITO: a regra de korva_fis.parametros_" + tributo +
           " tem nível, escopo e vigência em comum com uma regra já existente')\n"
           "    FROM korva__dual d LEFT JOIN korva_fis__nivel_regra n ON n.tributo = '" +
           (tributo == "ibs" ? std::string("IBS") : std::string("CBS")) + "' AND n.nivel = NEW.nivel\n   WHERE CASE ";
    for (int k = 0; k < 4; ++k)
        sql += std::string(k ? " + " : "") + "(CASE WHEN n." + kChaves[k].usa + " = 1 AND " + kChaves[k].presente +
               " THEN " + std::to_string(1 << k) + " ELSE 0 END)";
    for (int mask = 0; mask < 16; ++mask) {
        sql += "\n     WHEN " + std::to_string(mask) + " THEN EXISTS (SELECT 1 FROM " + tabela +
               " p WHERE p.nivel = NEW.nivel AND p." + chave + " <> NEW." + chave;
        if (alteracao) sql += " AND p." + chave + " <> OLD." + chave;
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k))
                sql += std::string(" AND p.") + kChaves[k].coluna + " = NEW." + kChaves[k].coluna;
        sql += " AND (" + inicio + " IS NULL OR p.data_final_vigencia IS NULL OR date(p.data_final_vigencia) >= " +
               inicio + ") AND (NEW.data_final_vigencia IS NULL OR " + inicioOutra + " IS NULL OR date(" +
               inicioOutra + ") <= date(NEW.data_final_vigencia)))";
    }
    sql += "\n   END;\nEND;\n";
    return sql;
}

}  // namespace

void setRuleConflictCheck(db::Connection& c, bool on) {
    if (isSqlite(c)) {
        if (on == ruleConflictCheck(c)) return;
        std::string script;
        for (const std::string tributo : kTributos)
            for (bool alteracao : {false, true})
                script += on ? gatilhoSqlite(tributo, alteracao)
                             : "DROP TRIGGER IF EXISTS " + nomeDoGatilho(tributo, alteracao) + ";\n";
        c.executeScript(script);
        return;
    }
    std::string script;
    for (const std::string tributo : kTributos)
        script += "ALTER TABLE korva_fis.parametros_" + tributo + (on ? " ENABLE" : " DISABLE") +
                  " TRIGGER tg_parametros_" + tributo + "_conflito;\n";
    c.executeScript(script);
}

bool ruleConflictCheck(db::Connection& c) {
    if (isSqlite(c))
        return scalar(c, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name IN ('" +
                             nomeDoGatilho("ibs", false) + "', '" + nomeDoGatilho("cbs", false) + "')")
                   .toInt() == 2;
    return scalar(c, "SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgname IN ('tg_parametros_ibs_conflito', "
                     "'tg_parametros_cbs_conflito') AND tgenabled <> 'D'")
               .toInt() == 2;
}

}  // namespace suitedb
