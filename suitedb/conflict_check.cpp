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
// included. The rule itself is never its own conflict.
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
    const char* presente;   // the new rule has the key
};

const Chave kChaves[] = {
    {"uf_destino", "usa_uf", "coalesce(NEW.uf_destino, '') <> ''"},
    {"municipio_destino", "usa_municipio", "coalesce(NEW.municipio_destino, 0) <> 0"},
    {"id_cnae", "usa_cnae", "coalesce(NEW.id_cnae, 0) <> 0"},
    {"id_classificacao_fiscal", "usa_ncm", "coalesce(NEW.id_classificacao_fiscal, 0) <> 0"},
};

// What an update must change to be checked.
const char* const kDefinicao[] = {"nivel", "uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal",
                                  "data_inicial_vigencia", "data_final_vigencia"};

const char* const kTributos[] = {"ibs", "cbs"};

// PostgreSQL: the setting where a rule trigger keeps the level table and the
// reform start date for its transaction (followed by the tax).
const char* const kConfiguracaoGuardada = "korva.conflito_";

const char* const kMensagemReforma = "REFORMA_EM_CONFLITO: o novo início da reforma tributária poria em conflito as "
                                     "regras ";

const char* const kMensagem = "REGRA_EM_CONFLITO: a regra de korva_fis.parametros_%s tem nível, escopo e vigência "
                              "em comum com uma regra já existente";

std::string upper(const std::string& tributo) { return tributo == "ibs" ? "IBS" : "CBS"; }

std::string mensagem(const std::string& tributo) {
    std::string m = kMensagem;
    m.replace(m.find("%s"), 2, tributo);
    return m;
}

// ---------------------------------------------------------------- PostgreSQL

// The keys each level carries (one letter per level, levels 1 to 6: 'a' plus
// the bits state 1, city 2, CNAE 4, NCM 8) followed by the day of the reform
// start date of the configuration row with id 1, as days after 2000-01-01
// (nothing when there is no row or no date; a number reads faster than a
// date), as one text a trigger keeps for the rest of its transaction. The day
// is enough: the look-up compares start dates with the day after the new
// rule's last day, and a time of day never moves a start across midnight.
std::string leituraDaConfiguracao(const std::string& tributo) {
    return "(SELECT string_agg(chr(97 + CASE WHEN l.usa_uf = 1 THEN 1 ELSE 0 END + CASE WHEN l.usa_municipio = 1 "
           "THEN 2 ELSE 0 END\n"
           "                               + CASE WHEN l.usa_cnae = 1 THEN 4 ELSE 0 END + CASE WHEN l.usa_ncm = 1 "
           "THEN 8 ELSE 0 END), '' ORDER BY s.n)\n"
           "       FROM generate_series(1, 6) s(n) LEFT JOIN korva_fis.nivel_regra l\n"
           "         ON l.tributo = '" + upper(tributo) + "' AND l.nivel = s.n)\n"
           "    || coalesce((SELECT (g.inicio_reforma_tributaria::date - date '2000-01-01')::text\n"
           "                   FROM korva.config_korva g WHERE g.id_config_korva = 1), '')";
}

std::string funcaoPostgres(const std::string& tributo) {
    const std::string tabela = "korva_fis.parametros_" + tributo, id = "id_parametros_" + tributo;
    // Every statement of the function runs once per rule written, so there are
    // few of them and each is a plain expression where it can be (PL/pgSQL
    // evaluates those without starting a query; a PERFORM or SELECT costs one).
    std::string s =
        "CREATE OR REPLACE FUNCTION korva_fis.verifica_conflito_parametros_" + tributo +
        "() RETURNS trigger\n"
        "  LANGUAGE plpgsql VOLATILE AS $$\n"
        "DECLARE\n"
        "  v_cache      text;\n"
        "  v_usa        integer;\n"
        "  v_chaves     integer;\n"
        "  v_nivel      integer;\n"
        "  v_reforma    timestamp;\n"
        "  v_inicio     timestamp;\n"
        "  v_fim        timestamp;\n"
        "  v_id_antigo  numeric;\n"
        "  v_outra      numeric;\n"
        "  v_seqscan    text;\n"
        "  v_nada       text;\n"
        "BEGIN\n"
        "  IF TG_OP = 'UPDATE'";
    for (const char* c : kDefinicao) s += std::string("\n     AND NEW.") + c + " IS NOT DISTINCT FROM OLD." + c;
    s += " THEN\n    RETURN NEW;\n  END IF;\n"
         "  v_nivel := NEW.nivel;\n"
         "  IF v_nivel IS NULL THEN\n    RETURN NEW;  -- no level, no scope: the NOT NULL constraint refuses the row\n  END IF;\n"
         "  -- The rule itself: its stored row when updated (an insert whose key is\n"
         "  -- taken is refused by the primary key, not as a conflict with that row).\n"
         "  v_id_antigo := CASE WHEN TG_OP = 'UPDATE' THEN OLD." + id + " ELSE NEW." + id + " END;\n"
         "  -- The level table and the reform start date, read once per transaction\n"
         "  -- (a load of thousands of rules reads them once) and read again after\n"
         "  -- any change of either table (korva_fis.esquece_configuracao_de_conflito\n"
         "  -- empties the kept text). A level missing from the level table carries no key.\n"
         "  v_cache := current_setting('" + std::string(kConfiguracaoGuardada) + tributo + "', true);\n"
         "  IF v_cache IS NULL OR v_cache = '' THEN\n"
         "    v_cache := " + leituraDaConfiguracao(tributo) + ";\n"
         "    PERFORM set_config('" + std::string(kConfiguracaoGuardada) + tributo + "', v_cache, true);\n"
         "  END IF;\n"
         "  v_usa := CASE WHEN v_nivel BETWEEN 1 AND 6 THEN ascii(substr(v_cache, v_nivel, 1)) - 97 ELSE 0 END;\n"
         "  -- No reform start date: rules without a start date have no lower limit.\n"
         "  v_reforma := coalesce(date '2000-01-01' + nullif(substr(v_cache, 7), '')::integer, '-infinity');\n"
         "  -- The keys compared (bits as above): those the level carries that the\n"
         "  -- rule has; fewer than the level carries when a carried key is empty.\n"
         "  v_chaves := ";
    std::string hash;
    for (int k = 0; k < 4; ++k) {
        const std::string bit = std::to_string(1 << k);
        s += std::string(k ? "\n            + " : "") + "CASE WHEN v_usa & " + bit + " <> 0 AND " + kChaves[k].presente +
             " THEN " + bit + " ELSE 0 END";
        hash += std::string(", CASE WHEN v_chaves & ") + bit + " <> 0 THEN NEW." + kChaves[k].coluna + " END";
    }
    s += ";\n"
         "  v_nivel := " + std::string(tributo == "ibs" ? "0" : "100") + " + v_nivel;\n"
         "  -- The look-ups below must go through their level's index whatever the\n"
         "  -- statistics said when this session planned them (a table believed\n"
         "  -- empty gets a sequential scan, and a load of thousands of rules in one\n"
         "  -- transaction then reads the whole table for every rule). Sequential\n"
         "  -- scans are off around them and the session's value is put back after\n"
         "  -- (a SET clause on the function costs about twice as much per rule).\n"
         "  -- An error on the way out of the transaction or savepoint restores it too.\n"
         "  v_seqscan := current_setting('enable_seqscan');\n"
         "  IF v_chaves <> v_usa THEN\n"
         "    v_nada := concat(set_config('enable_seqscan', 'off', true), pg_advisory_xact_lock(1, v_nivel)::text);\n"
         "  ELSE\n"
         "    v_nada := concat(set_config('enable_seqscan', 'off', true), pg_advisory_xact_lock_shared(1, v_nivel)::text,\n"
         "      pg_advisory_xact_lock(2, hashtext(concat_ws('|', v_nivel" + hash + ")) & 511)::text);\n"
         "  END IF;\n"
         "  -- The new rule's first day, and the day after its last (a stored rule\n"
         "  -- that starts before that day, at any time of day, has started by its\n"
         "  -- last); no limits are infinities, so the look-up compares plain values.\n"
         "  v_inicio := coalesce(NEW.data_inicial_vigencia, v_reforma)::date;\n"
         "  v_fim := coalesce(NEW.data_final_vigencia::date + 1, 'infinity');\n";
    // The query of the row's level and key combination: the level a constant
    // (so that the level's partial index serves it), the combination found in
    // four comparisons.
    const std::function<void(int, int, int, const std::string&)> escolher = [&](int nivel, int de, int ate,
                                                                                const std::string& recuo) {
        if (ate - de == 1) {
            s += recuo + "SELECT p." + id + " INTO v_outra FROM " + tabela + " p\n" + recuo + " WHERE p.nivel = " +
                 std::to_string(nivel) + " AND p." + id + " <> v_id_antigo";
            for (int k = 0; k < 4; ++k)
                if (de & (1 << k)) s += std::string(" AND p.") + kChaves[k].coluna + " = NEW." + kChaves[k].coluna;
            s += "\n" + recuo + "   AND coalesce(p.data_final_vigencia, 'infinity') >= v_inicio" +
                 " AND coalesce(p.data_inicial_vigencia, v_reforma) < v_fim\n" + recuo + " LIMIT 1;\n";
            return;
        }
        const int meio = (de + ate) / 2;
        s += recuo + "IF v_chaves < " + std::to_string(meio) + " THEN\n";
        escolher(nivel, de, meio, recuo + "  ");
        s += recuo + "ELSE\n";
        escolher(nivel, meio, ate, recuo + "  ");
        s += recuo + "END IF;\n";
    };
    s += "  CASE v_nivel\n";
    for (int nivel = 1; nivel <= 6; ++nivel) {
        s += "  WHEN " + std::to_string((tributo == "ibs" ? 0 : 100) + nivel) + " THEN\n";
        escolher(nivel, 0, 16, "    ");
    }
    s += "  ELSE\n    v_outra := NULL;  -- no such level: the level's constraint refuses the row\n  END CASE;\n";
    s += "  v_nada := set_config('enable_seqscan', v_seqscan, true);\n"
         "  IF v_outra IS NOT NULL THEN\n"
         "    RAISE EXCEPTION '" + mensagem(tributo) + " (regra %, já existente %)', NEW." + id + ", v_outra\n"
         "      USING ERRCODE = 'exclusion_violation';\n"
         "  END IF;\n"
         "  RETURN NEW;\n"
         "END $$;\n"
         "CREATE TRIGGER tg_parametros_" + tributo + "_conflito BEFORE INSERT OR UPDATE ON " + tabela +
         "\n  FOR EACH ROW EXECUTE FUNCTION korva_fis.verifica_conflito_parametros_" + tributo + "();\n";
    return s;
}

// What the rule triggers keep is dropped when the level table or the
// configuration changes, so the next rule of the transaction reads them again.
// A savepoint rolled back restores what was kept before it, as the change goes.
std::string esquecimentoPostgres() {
    std::string s =
        "CREATE OR REPLACE FUNCTION korva_fis.esquece_configuracao_de_conflito() RETURNS trigger\n"
        "  LANGUAGE plpgsql AS $$\n"
        "BEGIN\n";
    for (const std::string tributo : kTributos)
        s += "  PERFORM set_config('" + std::string(kConfiguracaoGuardada) + tributo + "', '', true);\n";
    s += "  RETURN NULL;\n"
         "END $$;\n"
         "CREATE TRIGGER tg_config_korva_esquece_conflito AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
         "  ON korva.config_korva FOR EACH STATEMENT EXECUTE FUNCTION korva_fis.esquece_configuracao_de_conflito();\n"
         "CREATE TRIGGER tg_nivel_regra_esquece_conflito AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
         "  ON korva_fis.nivel_regra FOR EACH STATEMENT EXECUTE FUNCTION korva_fis.esquece_configuracao_de_conflito();\n";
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

// ------------------------------------------------ the reform start date moves

// A rule without a start date is in force from the reform start date, so a new
// date moves such rules' periods: rules that did not conflict may then do. The
// change is refused, naming the pairs it would put in conflict (at most ten, by
// key), as a rule that would conflict is refused; rules that already conflicted
// (stored while the check was off) do not count. Only the row with id 1 holds
// the date: no row means no date.
//
// The pairs are those a rule's own check would find: a rule c, in the scope of
// each key its level carries and c has, meets the rules p of its level with the
// same values. Only rules without a start date (whose period moves) and rules
// with an empty carried key (which meet rules of any value) need to be the c of
// a pair: any other pair is also found the other way round. One branch per
// combination of keys, each an equality join through the scope indexes.
struct Dialeto {
    bool sqlite;
    std::string tabela(const std::string& pg) const {
        std::string t = pg;
        if (sqlite) t.replace(t.find('.'), 1, "__");
        return t;
    }
    std::string dia(const std::string& e) const { return sqlite ? "date(" + e + ")" : "(" + e + ")::date"; }
};

// c and p in force on a common day when the reform starts on `reforma`.
std::string emVigorJuntas(const Dialeto& d, const std::string& reforma) {
    const std::string ic = "coalesce(c.data_inicial_vigencia, " + reforma + ")";
    const std::string ip = "coalesce(p.data_inicial_vigencia, " + reforma + ")";
    return "((" + ic + " IS NULL OR p.data_final_vigencia IS NULL OR " + d.dia("p.data_final_vigencia") +
           " >= " + d.dia(ic) + ") AND (" + ip + " IS NULL OR c.data_final_vigencia IS NULL OR " + d.dia(ip) +
           " <= " + d.dia("c.data_final_vigencia") + "))";
}

// Rows (menor, maior): the keys of each pair of `tributo` in conflict with the
// reform start date `depois` and not with `antes` (SQL expressions).
std::string paresNovos(const Dialeto& d, const std::string& tributo, const std::string& antes,
                       const std::string& depois) {
    const std::string tabela = d.tabela("korva_fis.parametros_" + tributo), id = "id_parametros_" + tributo;
    std::string usa, tem;
    for (int k = 0; k < 4; ++k) {
        usa += std::string(k ? " + " : "") + "(CASE WHEN l." + kChaves[k].usa + " = 1 THEN " + std::to_string(1 << k) +
               " ELSE 0 END)";
        tem += std::string(k ? " + " : "") + "(CASE WHEN l." + kChaves[k].usa + " = 1 AND " +
               std::string(kChaves[k].presente).replace(std::string(kChaves[k].presente).find("NEW"), 3, "c") +
               " THEN " + std::to_string(1 << k) + " ELSE 0 END)";
    }
    std::string sql = "SELECT DISTINCT CASE WHEN regra < outra THEN regra ELSE outra END menor, "
                      "CASE WHEN regra < outra THEN outra ELSE regra END maior FROM (";
    for (int mask = 0; mask < 16; ++mask) {
        sql += std::string(mask ? "\n  UNION ALL " : "\n  ") + "SELECT c." + id + " regra, p." + id + " outra FROM " +
               tabela + " c LEFT JOIN " + d.tabela("korva_fis.nivel_regra") + " l ON l.tributo = '" + upper(tributo) +
               "' AND l.nivel = c.nivel JOIN " + tabela + " p ON p.nivel = c.nivel AND p." + id + " <> c." + id;
        for (int k = 0; k < 4; ++k)
            if (mask & (1 << k)) sql += std::string(" AND p.") + kChaves[k].coluna + " = c." + kChaves[k].coluna;
        sql += "\n   WHERE " + tem + " = " + std::to_string(mask) + " AND (c.data_inicial_vigencia IS NULL OR " + tem +
               " <> " + usa + ")\n     AND " + emVigorJuntas(d, depois) + " AND NOT " + emVigorJuntas(d, antes);
    }
    return sql + "\n) pares";
}

std::string recusaReformaPostgres() {
    std::string s =
        "CREATE OR REPLACE FUNCTION korva_fis.verifica_conflito_reforma() RETURNS trigger\n"
        "  LANGUAGE plpgsql AS $$\n"
        "DECLARE\n"
        "  v_antes   timestamp;\n"
        "  v_depois  timestamp;\n"
        "  v_pares   text := '';\n"
        "  v_parte   text;\n"
        "BEGIN\n"
        "  IF TG_OP <> 'INSERT' AND OLD.id_config_korva = 1 THEN v_antes := OLD.inicio_reforma_tributaria; END IF;\n"
        "  IF TG_OP <> 'DELETE' AND NEW.id_config_korva = 1 THEN v_depois := NEW.inicio_reforma_tributaria; END IF;\n"
        "  IF v_antes IS NOT DISTINCT FROM v_depois THEN\n"
        "    RETURN NULL;\n"
        "  END IF;\n"
        "  -- Writers of rules wait, and rules they stored are seen.\n"
        "  PERFORM pg_advisory_xact_lock(1, n) FROM generate_series(1, 6) n;\n"
        "  PERFORM pg_advisory_xact_lock(1, 100 + n) FROM generate_series(1, 6) n;\n";
    const Dialeto d{false};
    for (const std::string tributo : kTributos) {
        s += "  SELECT string_agg('" + upper(tributo) + " ' || menor || '-' || maior, ', ' ORDER BY menor, maior) INTO v_parte\n"
             "    FROM (" + paresNovos(d, tributo, "v_antes", "v_depois") + "\n ORDER BY menor, maior LIMIT 10) dez;\n"
             "  IF v_parte IS NOT NULL THEN\n"
             "    v_pares := v_pares || CASE WHEN v_pares = '' THEN '' ELSE ', ' END || v_parte;\n"
             "  END IF;\n";
    }
    s += "  IF v_pares <> '' THEN\n"
         "    RAISE EXCEPTION '" + std::string(kMensagemReforma) + "%', v_pares USING ERRCODE = 'exclusion_violation';\n"
         "  END IF;\n"
         "  RETURN NULL;\n"
         "END $$;\n"
         "CREATE TRIGGER tg_config_korva_conflito AFTER INSERT OR UPDATE OR DELETE ON korva.config_korva\n"
         "  FOR EACH ROW EXECUTE FUNCTION korva_fis.verifica_conflito_reforma();\n";
    return s;
}

// SQLite: one trigger per kind of change; the refusal names the pairs through
// the suite's function korva_fis__recusa (a trigger's RAISE takes no expression).
const char* const kGatilhosReformaSqlite[] = {"tg_config_korva_conflito_inclusao", "tg_config_korva_conflito_alteracao",
                                              "tg_config_korva_conflito_exclusao"};

std::string recusaReformaSqlite(int qual) {
    const std::string antes = qual == 0 ? "NULL" : "(CASE WHEN OLD.id_config_korva = 1 THEN OLD.inicio_reforma_tributaria END)";
    const std::string depois = qual == 2 ? "NULL" : "(CASE WHEN NEW.id_config_korva = 1 THEN NEW.inicio_reforma_tributaria END)";
    const Dialeto d{true};
    std::string pares;
    for (const std::string tributo : kTributos)
        pares += std::string(pares.empty() ? "" : " UNION ALL ") + "SELECT * FROM (SELECT '" + upper(tributo) +
                 "' tributo, menor, maior FROM (" + paresNovos(d, tributo, antes, depois) +
                 ") ORDER BY menor, maior LIMIT 10)";
    static const char* const kEvento[] = {"INSERT", "UPDATE", "DELETE"};
    return std::string("CREATE TRIGGER ") + kGatilhosReformaSqlite[qual] + " AFTER " + kEvento[qual] +
           " ON korva__config_korva WHEN " + antes + " IS NOT " + depois + "\nBEGIN\n  SELECT korva_fis__recusa('" +
           kMensagemReforma + "' || group_concat(tributo || ' ' || menor || '-' || maior, ', '))\n    FROM (" + pares +
           ")\n  HAVING count(*) > 0;\nEND;\n";
}

std::string gatilhosSqlite(bool criar) {
    std::string script;
    for (const std::string tributo : kTributos)
        for (bool alteracao : {false, true})
            script += criar ? gatilhoSqlite(tributo, alteracao)
                            : "DROP TRIGGER IF EXISTS " + nomeDoGatilho(tributo, alteracao) + ";\n";
    for (int qual = 0; qual < 3; ++qual)
        script += criar ? recusaReformaSqlite(qual)
                        : std::string("DROP TRIGGER IF EXISTS ") + kGatilhosReformaSqlite[qual] + ";\n";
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
    c.executeScript(script + esquecimentoPostgres() + recusaReformaPostgres());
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
    script += std::string("ALTER TABLE korva.config_korva") + (on ? " ENABLE" : " DISABLE") +
              " TRIGGER tg_config_korva_conflito;\n";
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
