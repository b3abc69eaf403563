// The database's check of rule conflicts: triggers of the two rule tables,
// made when the database is created, from one definition for both drivers.
//
// A rule written (inserted, or updated with a new level, scope key or date)
// conflicts with a stored rule of the same table when both have the same
// level, equal values of the scope keys the level carries (read from
// korva_fis.nivel_regra when the rule is written; a key the new rule leaves
// empty matches any value) and a common day in force. A rule is in force from
// its start day (the reform start date when it has none; no lower limit when
// that is empty too) to its end day (no limit when it has none), both days
// included. The rule itself (its old and new key) is never its own conflict.
// On PostgreSQL the level table and the reform start date are read once per
// transaction.
// Rules stored before the check are only checked when they are rewritten with
// a new level, scope or period.
//
// The look-up must go through the scope indexes whatever the table holds when
// a session plans it, so each trigger has one query per combination of compared
// keys with an equality for each (16 per table); the combination is worked out
// once per row and only its query runs.
//
// PostgreSQL: writers of one tax, level and scope are serialised by
// transaction-level advisory locks taken before the look-up; the look-up runs
// after the lock is granted and, in READ COMMITTED, sees what the previous
// holder committed. A rule with an empty carried key can meet rules of any
// value of that key: it takes its level's lock exclusively, every other writer
// of the level takes it shared. Scopes share 512 locks by hash (lock class 2;
// levels are class 1), so a transaction writing thousands of rules holds a
// bounded number of locks; two writers of different scopes that meet in one
// lock only wait for each other. SQLite has one writer at a time: the look-up
// always sees every committed rule.
#include "suitedb/suitedb.h"

#include "suitedb/native.h"

#include <functional>
#include <iterator>
#include <string>

namespace suitedb {
namespace {

struct Chave {
    const char* coluna;
    const char* usa;        // its column in korva_fis.nivel_regra
    const char* variavel;   // PostgreSQL: the compared value, null when not compared
    const char* presente;   // SQLite: the new rule has the key
};

const Chave kChaves[] = {
    {"uf_destino", "usa_uf", "v_uf", "coalesce(NEW.uf_destino, '') <> ''"},
    {"municipio_destino", "usa_municipio", "v_municipio", "coalesce(NEW.municipio_destino, 0) <> 0"},
    {"id_cnae", "usa_cnae", "v_cnae", "coalesce(NEW.id_cnae, 0) <> 0"},
    {"id_classificacao_fiscal", "usa_ncm", "v_ncm", "coalesce(NEW.id_classificacao_fiscal, 0) <> 0"},
};

// What an update must change to be checked.
const char* const kDefinicao[] = {"nivel", "uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal",
                                  "data_inicial_vigencia", "data_final_vigencia"};

const char* const kTributos[] = {"ibs", "cbs"};

const char* const kMensagem = "REGRA_EM_CONFLITO: a regra de korva_fis.parametros_%s tem nível, escopo e vigência "
                              "em comum com uma regra já existente";

std::string upper(const std::string& tributo) { return tributo == "ibs" ? "IBS" : "CBS"; }

std::string mensagem(const std::string& tributo) {
    std::string m = kMensagem;
    m.replace(m.find("%s"), 2, tributo);
    return m;
}

// ---------------------------------------------------------------- PostgreSQL

std::string funcaoPostgres(const std::string& tributo) {
    const std::string tabela = "korva_fis.parametros_" + tributo, id = "id_parametros_" + tributo;
    std::string s =
        "CREATE OR REPLACE FUNCTION korva_fis.verifica_conflito_parametros_" + tributo +
        "() RETURNS trigger\n"
        "  LANGUAGE plpgsql VOLATILE SET enable_seqscan = off AS $$\n"
        "DECLARE\n"
        "  n            record;\n"
        "  v_cache      text;\n"
        "  v_uf         text;\n"
        "  v_municipio  numeric;\n"
        "  v_cnae       numeric;\n"
        "  v_ncm        numeric;\n"
        "  v_chaves     integer;\n"
        "  v_curinga    boolean;\n"
        "  v_nivel      integer;\n"
        "  v_reforma    timestamp;\n"
        "  v_inicio     date;\n"
        "  v_fim        date;\n"
        "  v_id_antigo  numeric;\n"
        "  v_outra      numeric;\n"
        "BEGIN\n"
        "  IF TG_OP = 'UPDATE'";
    for (const char* c : kDefinicao) s += std::string("\n     AND NEW.") + c + " IS NOT DISTINCT FROM OLD." + c;
    s += " THEN\n    RETURN NEW;\n  END IF;\n"
         "  IF NEW.nivel IS NULL THEN\n    RETURN NEW;  -- no level, no scope: the NOT NULL constraint refuses the row\n  END IF;\n"
         "  v_id_antigo := CASE WHEN TG_OP = 'UPDATE' THEN OLD." + id + " ELSE NEW." + id + " END;\n"
         "  -- The level's keys and the reform start date, read once per transaction\n"
         "  -- (a load of thousands of rules reads them once). A level missing from\n"
         "  -- the level table carries no key.\n"
         "  v_cache := current_setting('korva.conflito_" + tributo + "_' || NEW.nivel, true);\n"
         "  IF v_cache IS NULL OR v_cache = '' THEN\n"
         "    SELECT g.inicio_reforma_tributaria, l.usa_uf, l.usa_municipio, l.usa_cnae, l.usa_ncm INTO n\n"
         "      FROM korva.config_korva g LEFT JOIN korva_fis.nivel_regra l\n"
         "        ON l.tributo = '" + upper(tributo) + "' AND l.nivel = NEW.nivel\n"
         "     WHERE g.id_config_korva = 1;\n"
         "    v_cache := CASE WHEN n.usa_uf = 1 THEN '1' ELSE '0' END || CASE WHEN n.usa_municipio = 1 THEN '1' ELSE '0' END\n"
         "            || CASE WHEN n.usa_cnae = 1 THEN '1' ELSE '0' END || CASE WHEN n.usa_ncm = 1 THEN '1' ELSE '0' END\n"
         "            || coalesce(to_char(n.inicio_reforma_tributaria, 'YYYY-MM-DD HH24:MI:SS'), '');\n"
         "    PERFORM set_config('korva.conflito_" + tributo + "_' || NEW.nivel, v_cache, true);\n"
         "  END IF;\n"
         "  v_reforma := nullif(substr(v_cache, 5), '')::timestamp;\n"
         "  v_uf := CASE WHEN substr(v_cache, 1, 1) = '1' THEN nullif(NEW.uf_destino, '') END;\n"
         "  v_municipio := CASE WHEN substr(v_cache, 2, 1) = '1' THEN nullif(NEW.municipio_destino, 0) END;\n"
         "  v_cnae := CASE WHEN substr(v_cache, 3, 1) = '1' THEN nullif(NEW.id_cnae, 0) END;\n"
         "  v_ncm := CASE WHEN substr(v_cache, 4, 1) = '1' THEN nullif(NEW.id_classificacao_fiscal, 0) END;\n"
         "  v_chaves := 0;\n"
         "  v_curinga := false;\n";
    for (int k = 0; k < 4; ++k) {
        s += std::string("  IF ") + kChaves[k].variavel + " IS NOT NULL THEN v_chaves := v_chaves + " +
             std::to_string(1 << k) + "; ELSIF substr(v_cache, " + std::to_string(k + 1) +
             ", 1) = '1' THEN v_curinga := true; END IF;\n";
    }
    s += "  v_nivel := " + std::string(tributo == "ibs" ? "0" : "100") + " + NEW.nivel::integer;\n"
         "  IF v_curinga THEN\n"
         "    PERFORM pg_advisory_xact_lock(1, v_nivel);\n"
         "  ELSE\n"
         "    PERFORM pg_advisory_xact_lock_shared(1, v_nivel);\n"
         "    PERFORM pg_advisory_xact_lock(2, hashtext(concat_ws('|', v_nivel, v_uf, v_municipio, v_cnae, v_ncm)) & 511);\n"
         "  END IF;\n"
         "  v_inicio := coalesce(NEW.data_inicial_vigencia, v_reforma)::date;\n"
         "  v_fim := NEW.data_final_vigencia::date;\n";
    // The query of the row's key combination, found in four comparisons.
    const std::function<void(int, int, const std::string&)> escolher = [&](int de, int ate, const std::string& recuo) {
        if (ate - de == 1) {
            s += recuo + "SELECT p." + id + " INTO v_outra FROM " + tabela + " p\n" + recuo +
                 " WHERE p.nivel = NEW.nivel AND p." + id + " <> NEW." + id + " AND p." + id + " <> v_id_antigo";
            for (int k = 0; k < 4; ++k)
                if (de & (1 << k)) s += std::string(" AND p.") + kChaves[k].coluna + " = " + kChaves[k].variavel;
            s += "\n" + recuo + "   AND (v_inicio IS NULL OR p.data_final_vigencia IS NULL" +
                 " OR p.data_final_vigencia::date >= v_inicio)\n" + recuo +
                 "   AND (v_fim IS NULL OR coalesce(p.data_inicial_vigencia, v_reforma) IS NULL" +
                 " OR coalesce(p.data_inicial_vigencia, v_reforma)::date <= v_fim)\n" + recuo + " LIMIT 1;\n";
            return;
        }
        const int meio = (de + ate) / 2;
        s += recuo + "IF v_chaves < " + std::to_string(meio) + " THEN\n";
        escolher(de, meio, recuo + "  ");
        s += recuo + "ELSE\n";
        escolher(meio, ate, recuo + "  ");
        s += recuo + "END IF;\n";
    };
    escolher(0, 16, "  ");
    s += "  IF v_outra IS NOT NULL THEN\n"
         "    RAISE EXCEPTION '" + mensagem(tributo) + " (regra %, já existente %)', NEW." + id + ", v_outra\n"
         "      USING ERRCODE = 'exclusion_violation';\n"
         "  END IF;\n"
         "  RETURN NEW;\n"
         "END $$;\n"
         "CREATE TRIGGER tg_parametros_" + tributo + "_conflito BEFORE INSERT OR UPDATE ON " + tabela +
         "\n  FOR EACH ROW EXECUTE FUNCTION korva_fis.verifica_conflito_parametros_" + tributo + "();\n";
    return s;
}

// -------------------------------------------------------------------- SQLite

std::string nomeDoGatilho(const std::string& tributo, bool alteracao) {
    return "tg_parametros_" + tributo + (alteracao ? "_conflito_alteracao" : "_conflito_inclusao");
}

std::string gatilhoSqlite(const std::string& tributo, bool alteracao) {
    const std::string tabela = "korva_fis__parametros_" + tributo, id = "id_parametros_" + tributo;
    const std::string reforma =
        "(SELECT g.inicio_reforma_tributaria FROM korva__config_korva g WHERE g.id_config_korva = 1)";
    const std::string inicio = "date(coalesce(NEW.data_inicial_vigencia, " + reforma + "))";
    const std::string inicioOutra = "coalesce(p.data_inicial_vigencia, " + reforma + ")";

    std::string sql = "CREATE TRIGGER " + nomeDoGatilho(tributo, alteracao) + " BEFORE ";
    if (alteracao) {
        sql += "UPDATE OF ";
        for (size_t i = 0; i < std::size(kDefinicao); ++i) sql += std::string(i ? ", " : "") + kDefinicao[i];
        sql += " ON " + tabela + " WHEN ";
        for (size_t i = 0; i < std::size(kDefinicao); ++i)
            sql += std::string(i ? " OR " : "") + "NEW." + kDefinicao[i] + " IS NOT OLD." + kDefinicao[i];
    } else {
        sql += "INSERT ON " + tabela;
    }
    // A level missing from the level table carries no key (the outer join).
    sql += "\nBEGIN\n  SELECT RAISE(ABORT, '" + mensagem(tributo) +
           "')\n    FROM korva__dual d LEFT JOIN korva_fis__nivel_regra n ON n.tributo = '" + upper(tributo) +
           "' AND n.nivel = NEW.nivel\n   WHERE CASE ";
    for (int k = 0; k < 4; ++k)
        sql += std::string(k ? " + " : "") + "(CASE WHEN n." + kChaves[k].usa + " = 1 AND " + kChaves[k].presente +
               " THEN " + std::to_string(1 << k) + " ELSE 0 END)";
    for (int mask = 0; mask < 16; ++mask) {
        sql += "\n     WHEN " + std::to_string(mask) + " THEN EXISTS (SELECT 1 FROM " + tabela +
               " p WHERE p.nivel = NEW.nivel AND p." + id + " <> NEW." + id;
        if (alteracao) sql += " AND p." + id + " <> OLD." + id;
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k)) sql += std::string(" AND p.") + kChaves[k].coluna + " = NEW." + kChaves[k].coluna;
        sql += " AND (" + inicio + " IS NULL OR p.data_final_vigencia IS NULL OR date(p.data_final_vigencia) >= " +
               inicio + ") AND (NEW.data_final_vigencia IS NULL OR " + inicioOutra + " IS NULL OR date(" +
               inicioOutra + ") <= date(NEW.data_final_vigencia)))";
    }
    sql += "\n   END;\nEND;\n";
    return sql;
}

std::string gatilhosSqlite(bool criar) {
    std::string script;
    for (const std::string tributo : kTributos)
        for (bool alteracao : {false, true})
            script += criar ? gatilhoSqlite(tributo, alteracao)
                            : "DROP TRIGGER IF EXISTS " + nomeDoGatilho(tributo, alteracao) + ";\n";
    return script;
}

}  // namespace

void installRuleConflictCheck(db::Connection& c) {
    if (isSqlite(c)) {
        c.executeScript(gatilhosSqlite(true));
        return;
    }
    std::string script;
    for (const std::string tributo : kTributos) script += funcaoPostgres(tributo);
    c.executeScript(script);
}

void setRuleConflictCheck(db::Connection& c, bool on) {
    if (on == ruleConflictCheck(c)) return;
    if (isSqlite(c)) {
        c.executeScript(gatilhosSqlite(on));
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
