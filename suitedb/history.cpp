// The history of rules: every insert, update and delete of the two rule tables
// writes one row of korva_fis.historico_parametros, through triggers made when
// the database is created, from one definition for both drivers.
//
// A history row holds the tax, the rule's key, the operation (INCLUSAO,
// ALTERACAO, EXCLUSAO, RESTAURACAO), the server time (SYSDATE, so the server
// clock's offset counts), who, and per column an antes_ and a depois_ value:
// - an insert fills depois_ with the whole rule;
// - an update fills antes_ and depois_ of the columns it changed, and only of
//   those (SQLite; PostgreSQL keeps the whole rule before and after, below,
//   and the readers compare); the four stamp columns (creator, creation time, changer, change
//   time) are not compared: they say who and when, which the row already
//   holds. An update that changes nothing else writes no row;
// - a delete fills antes_ with the whole rule, stamps included, so that the
//   rule can be brought back as it was.
// A column changed from or to empty has exactly one of its pair filled; a
// column not changed has neither, so the pair tells the two apart.
//
// Who: on an insert, the changer stamp when the writer gave one (a restored
// rule), else the creator stamp; on an update, the changer stamp when the
// writer stamped (the stamp or its time differs from the stored one); where no
// stamp is given, and on every delete, the session's user: upper(session_user)
// on PostgreSQL, the engine's user of the connection (ora_user(), what `user`
// reads there) on SQLite. On SQLite the triggers therefore need a connection
// of the engine (which registers ora_user on every connection).
//
// A restore inserts the rule under a new key after writing a row of
// korva_fis.restauracao_pendente (tax, new key, history row of the deletion):
// the insert's history row then says RESTAURACAO and names that row in
// id_historico_origem; the restore deletes its pending row afterwards, in the
// same transaction (the insert triggers only read it). The history is written
// after the row (AFTER triggers), inside the writer's transaction: a write the
// database refuses, or one rolled back, leaves no history row.
//
// The history refuses updates and deletes (and TRUNCATE on PostgreSQL) with
// HISTORICO_IMUTAVEL, which korva.pkg_erro.mensagem_erro turns into the user
// message.
#include "suitedb/suitedb.h"

#include "suitedb/native.h"

#include <string>
#include <vector>

namespace suitedb {
namespace {

enum class Papel { Chave, Carimbo, Dado };

struct Coluna {
    const char* nome;
    const char* tipoPostgres;
    const char* tipoSqlite;
    Papel papel;
    bool ibs, cbs;
};

// The columns of both rule tables, in the order of the IBS insert with the CBS
// rate columns at their places; the key is id_parametros_<tax> in the rule
// table and id_parametros in the history.
const Coluna kColunas[] = {
    {"id_parametros", "NUMERIC(15)", "INTEGER", Papel::Chave, true, true},
    {"nivel", "NUMERIC(1)", "INTEGER", Papel::Dado, true, true},
    {"uf_destino", "VARCHAR(2)", "VARCHAR(2)", Papel::Dado, true, true},
    {"municipio_destino", "NUMERIC(10)", "NUMERIC", Papel::Dado, true, true},
    {"id_cnae", "NUMERIC(10)", "NUMERIC", Papel::Dado, true, true},
    {"id_classificacao_fiscal", "NUMERIC(10)", "NUMERIC", Papel::Dado, true, true},
    {"id_cclasstrib", "NUMERIC(10)", "NUMERIC", Papel::Dado, true, true},
    {"codigo_sit_tributaria_ibscbs", "VARCHAR(3)", "VARCHAR(3)", Papel::Dado, true, true},
    {"usuario_criacao", "VARCHAR(30)", "VARCHAR(30)", Papel::Carimbo, true, true},
    {"data_criacao", "TIMESTAMP(0)", "TIMESTAMP", Papel::Carimbo, true, true},
    {"usuario_alteracao", "VARCHAR(30)", "VARCHAR(30)", Papel::Carimbo, true, true},
    {"data_alteracao", "TIMESTAMP(0)", "TIMESTAMP", Papel::Carimbo, true, true},
    {"aliquota_uf", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota_municipio", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota_total", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota", "NUMERIC", "NUMERIC", Papel::Dado, false, true},
    {"aliquota_reducao", "NUMERIC", "NUMERIC", Papel::Dado, true, true},
    {"aliquota_uf_efetiva", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota_municipio_efetiva", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota_total_efetiva", "NUMERIC", "NUMERIC", Papel::Dado, true, false},
    {"aliquota_efetiva", "NUMERIC", "NUMERIC", Papel::Dado, false, true},
    {"base_calculo", "NUMERIC(1)", "INTEGER", Papel::Dado, true, true},
    {"data_inicial_vigencia", "TIMESTAMP(0)", "DATE", Papel::Dado, true, true},
    {"data_final_vigencia", "TIMESTAMP(0)", "DATE", Papel::Dado, true, true},
};

const char* const kTributos[] = {"ibs", "cbs"};

const char* const kImutavel = "HISTORICO_IMUTAVEL: o histórico das regras (korva_fis.historico_parametros) "
                              "não pode ser alterado nem excluído";

std::string upper(const std::string& tributo) { return tributo == "ibs" ? "IBS" : "CBS"; }

bool doTributo(const Coluna& c, const std::string& tributo) { return tributo == "ibs" ? c.ibs : c.cbs; }

// The column's name in the rule table of the tax.
std::string naRegra(const Coluna& c, const std::string& tributo) {
    return c.papel == Papel::Chave ? std::string(c.nome) + "_" + tributo : c.nome;
}

struct Dialeto {
    bool sqlite;
    std::string tabela(const std::string& pg) const {
        std::string t = pg;
        if (sqlite) t.replace(t.find('.'), 1, "__");
        return t;
    }
    std::string diferente(const std::string& a, const std::string& b) const {
        return a + (sqlite ? " IS NOT " : " IS DISTINCT FROM ") + b;
    }
    std::string usuarioDaSessao() const { return sqlite ? "ora_user()" : "upper(session_user::text)"; }
    // SYSDATE. On SQLite in plain SQL (the local clock plus the server's
    // offset, as the suite's sysdate function): that function reads the
    // offset through a statement of the engine, too slow for a row trigger.
    std::string agora() const {
        return sqlite ? "datetime('now', 'localtime', coalesce((SELECT c.deslocamento_relogio FROM "
                        "korva__configuracao_servidor c WHERE c.id_configuracao = 1), 0) || ' seconds')"
                      : "public.sysdate()";
    }
};

// The history of one rule, newest first. SQLite: one index on the rule's key
// for both taxes (its entries end with the rowid, the history key, so a rule's
// rows come newest first; the other tax's rows of the same key are passed
// over): an index per tax cost every written row one more index to open, and
// one led by the tax a longer entry. PostgreSQL: the table's key itself, led by the tax and the rule and ending
// with the history id (unique by itself; a second index on the id alone was
// about a fifth of what the history added to a load of rules, and a row is
// only looked up by its id when a deletion is restored, which then reads the
// tax's part of the key). The
// restore of a deletion, which the lists show beside it: an index of the
// restores only (a plain row is not written into it; without it each deletion
// listed read the whole history). No other index: each costs every write of a
// rule (the changes of a period read the table through).
std::string indicesDoHistorico(const Dialeto& d) {
    const std::string tabela =
        d.tabela(d.sqlite ? "korva_fis.historico_parametros" : "korva_fis.historico_parametros_dados");
    std::string s;
    if (d.sqlite) s += "CREATE INDEX ix_historico_parametros_regra ON " + tabela + " (id_parametros);\n";
    s += "CREATE INDEX ix_historico_parametros_origem ON " + tabela +
         " (id_historico_origem) WHERE id_historico_origem IS NOT NULL;\n";
    return s;
}

std::string tabelaDoHistorico(const Dialeto& d) {
    std::string s = "CREATE TABLE " + d.tabela("korva_fis.historico_parametros") + " (\n";
    s += d.sqlite ? "  id_historico         INTEGER      NOT NULL PRIMARY KEY,\n"
                  : "  id_historico         BIGINT       GENERATED ALWAYS AS IDENTITY,\n";
    // No CHECK on the tax and the operation: only the triggers write here, with
    // constants, and PostgreSQL would rebuild the checks for every row written.
    s += "  tributo              VARCHAR(3)   NOT NULL,\n"
         "  id_parametros        " + std::string(d.sqlite ? "INTEGER    " : "NUMERIC(15)") + "  NOT NULL,\n"
         "  operacao             VARCHAR(11)  NOT NULL,\n"
         "  data_operacao        " + std::string(d.sqlite ? "TIMESTAMP   " : "TIMESTAMP(0)") + " NOT NULL,\n"
         "  usuario              VARCHAR(30),\n"
         "  id_historico_origem  " + std::string(d.sqlite ? "INTEGER" : "BIGINT") + ",\n";
    for (const Coluna& c : kColunas)
        for (const char* lado : {"antes_", "depois_"})
            s += "  " + std::string(lado) + c.nome + " " + (d.sqlite ? c.tipoSqlite : c.tipoPostgres) + ",\n";
    // No foreign key names the restored row: the insert trigger takes only a
    // deletion of the same tax as the origin, and a key would cost every
    // history row a check (and let TRUNCATE fail before the refusal says why).
    s.erase(s.size() - 2);
    s += d.sqlite ? "\n);\n" : ",\n  CONSTRAINT pk_historico_parametros PRIMARY KEY (id_historico)\n);\n";
    s += indicesDoHistorico(d);
    // A restore in progress: the key its insert will carry and the deletion it brings back.
    s += "CREATE TABLE " + d.tabela("korva_fis.restauracao_pendente") + " (\n"
         "  tributo              VARCHAR(3)   NOT NULL,\n"
         "  id_parametros        " + std::string(d.sqlite ? "INTEGER    " : "NUMERIC(15)") + "  NOT NULL,\n"
         "  id_historico_origem  " + std::string(d.sqlite ? "INTEGER" : "BIGINT") + " NOT NULL,\n"
         "  CONSTRAINT pk_restauracao_pendente PRIMARY KEY (tributo, id_parametros)\n);\n";
    return s;
}

// The history row of one operation, as column list and value list.
struct Linha {
    std::string colunas, valores;
    void add(const std::string& coluna, const std::string& valor) {
        colunas += (colunas.empty() ? "" : ", ") + coluna;
        valores += (valores.empty() ? "" : ", ") + valor;
    }
};

// origem: the expression of the restored history row (inserts only).
Linha linha(const Dialeto& d, const std::string& tributo, const std::string& operacao, const std::string& origem) {
    Linha l;
    const std::string id = "id_parametros_" + tributo;
    const std::string registro = operacao == "EXCLUSAO" ? "OLD." : "NEW.";
    l.add("tributo", "'" + upper(tributo) + "'");
    l.add("id_parametros", registro + id);
    l.add("data_operacao", d.agora());
    l.add("id_historico_origem", operacao == "INCLUSAO" ? origem : "NULL");
    if (operacao == "INCLUSAO") {
        l.add("operacao", "CASE WHEN " + origem + " IS NULL THEN 'INCLUSAO' ELSE 'RESTAURACAO' END");
        l.add("usuario", "coalesce(nullif(NEW.usuario_alteracao, ''), nullif(NEW.usuario_criacao, ''), " +
                             d.usuarioDaSessao() + ")");
    } else if (operacao == "ALTERACAO") {
        l.add("operacao", "'ALTERACAO'");
        l.add("usuario", "CASE WHEN coalesce(NEW.usuario_alteracao, '') <> '' AND (" +
                             d.diferente("NEW.usuario_alteracao", "OLD.usuario_alteracao") + " OR " +
                             d.diferente("NEW.data_alteracao", "OLD.data_alteracao") +
                             ") THEN NEW.usuario_alteracao ELSE " + d.usuarioDaSessao() + " END");
    } else {
        l.add("operacao", "'EXCLUSAO'");
        l.add("usuario", d.usuarioDaSessao());
    }
    for (const Coluna& c : kColunas) {
        if (!doTributo(c, tributo)) continue;
        const std::string na = naRegra(c, tributo);
        if (operacao == "INCLUSAO") {
            if (c.papel != Papel::Chave) l.add(std::string("depois_") + c.nome, "NEW." + na);
        } else if (operacao == "EXCLUSAO") {
            if (c.papel != Papel::Chave) l.add(std::string("antes_") + c.nome, "OLD." + na);
        } else if (c.papel != Papel::Carimbo) {
            const std::string mudou = d.diferente("NEW." + na, "OLD." + na);
            l.add(std::string("antes_") + c.nome, "CASE WHEN " + mudou + " THEN OLD." + na + " END");
            l.add(std::string("depois_") + c.nome, "CASE WHEN " + mudou + " THEN NEW." + na + " END");
        }
    }
    return l;
}

// An update is recorded when it changes a column other than the stamps.
std::string mudouAlgo(const Dialeto& d, const std::string& tributo) {
    std::string s;
    for (const Coluna& c : kColunas) {
        if (!doTributo(c, tributo) || c.papel == Papel::Carimbo) continue;
        const std::string na = naRegra(c, tributo);
        s += (s.empty() ? "" : " OR ") + d.diferente("NEW." + na, "OLD." + na);
    }
    return s;
}

std::string insercao(const Dialeto& d, const Linha& l) {
    return "INSERT INTO " + d.tabela("korva_fis.historico_parametros") + " (" + l.colunas + ")\n    VALUES (" +
           l.valores + ")";
}

// ---------------------------------------------------------------- PostgreSQL
//
// On PostgreSQL a history row keeps the rule as the rule table's own row
// value (antes_ibs/depois_ibs of type korva_fis.parametros_ibs, antes_cbs/
// depois_cbs of korva_fis.parametros_cbs): the trigger hands OLD and NEW over
// as they are, with no conversion and no expression per column, the cheapest
// copy of a row a trigger can make (a row written with a column per value, or
// the row as text, cost the writer about as much again as the write itself).
// An update keeps the whole rule before and after; the readers take the
// columns whose values differ (taxparams::lerMudancas). The view
// korva_fis.historico_parametros shows the rows with the ANTES_/DEPOIS_
// columns of SQLite's table, one field of the stored row each: the planner
// folds it into the read of the table (no work of its own).
// Databases made before keep their layout (each row's text behind the same
// view, which shows an update's changed columns only): the readers take both.

std::string pendentePostgres() {
    return "CREATE TABLE korva_fis.restauracao_pendente (\n"
           "  tributo              VARCHAR(3)   NOT NULL,\n"
           "  id_parametros        NUMERIC(15)  NOT NULL,\n"
           "  id_historico_origem  BIGINT       NOT NULL,\n"
           "  CONSTRAINT pk_restauracao_pendente PRIMARY KEY (tributo, id_parametros)\n);\n"
           // A restore marks its transaction, so that a plain insert looks for
           // no pending row (the mark and the insert are one transaction).
           "CREATE FUNCTION korva_fis.marca_restauracao_pendente() RETURNS trigger\n"
           "  LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  PERFORM set_config('korva.restauracao_pendente', 'S', true);\n"
           "  RETURN NULL;\n"
           "END $$;\n"
           "CREATE TRIGGER tg_restauracao_pendente AFTER INSERT ON korva_fis.restauracao_pendente\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION korva_fis.marca_restauracao_pendente();\n";
}

// A column of the view: the field of the stored rule of the row's tax.
std::string colunaDaVisao(const Coluna& c, const std::string& lado) {
    std::string valor;
    if (c.papel == Papel::Chave) valor = "NULL";  // the row's id_parametros
    else if (c.ibs && c.cbs) valor = "coalesce((h." + lado + "_ibs)." + c.nome + ", (h." + lado + "_cbs)." + c.nome + ")";
    else valor = "(h." + lado + (c.ibs ? "_ibs)." : "_cbs).") + c.nome;
    return "CAST(" + valor + " AS " + c.tipoPostgres + ") AS " + lado + "_" + c.nome;
}

std::string tabelaDoHistoricoPostgres() {
    std::string s =
        "CREATE TABLE korva_fis.historico_parametros_dados (\n"
        "  id_historico         BIGINT       GENERATED ALWAYS AS IDENTITY,\n"
        // Byte order: the tax is a code, and the index compares it on every write.
        "  tributo              VARCHAR(3)   COLLATE \"C\" NOT NULL,\n"
        "  id_parametros        NUMERIC(15)  NOT NULL,\n"
        "  operacao             VARCHAR(11)  NOT NULL,\n"
        "  data_operacao        TIMESTAMP(0) NOT NULL,\n"
        "  usuario              VARCHAR(30),\n"
        "  id_historico_origem  BIGINT,\n"
        "  antes_ibs            korva_fis.parametros_ibs,\n"
        "  depois_ibs           korva_fis.parametros_ibs,\n"
        "  antes_cbs            korva_fis.parametros_cbs,\n"
        "  depois_cbs           korva_fis.parametros_cbs,\n"
        "  CONSTRAINT pk_historico_parametros PRIMARY KEY (tributo, id_parametros, id_historico)\n);\n"
        + indicesDoHistorico(Dialeto{false});
    s += "CREATE VIEW korva_fis.historico_parametros AS\nSELECT h.id_historico, h.tributo, h.id_parametros, h.operacao, "
         "h.data_operacao, h.usuario, h.id_historico_origem";
    for (const Coluna& c : kColunas)
        for (const char* lado : {"antes", "depois"}) s += ",\n       " + colunaDaVisao(c, lado);
    s += "\n  FROM korva_fis.historico_parametros_dados h;\n";
    return s + pendentePostgres();
}

// The server clock's offset, read once per transaction and kept in a
// transaction-local setting (a load of thousands of rules reads it once);
// a change of the server settings row in the transaction empties it, so the
// next rule reads it again (another session's change counts from the next
// transaction). SYSDATE is then the statement's time plus the offset, in plain
// expressions the function keeps prepared (a query per row, or a call of the
// SQL function public.sysdate(), which plans its body again on every row, cost
// as much as the rest of the history row).
const char* const kDeslocamentoGuardado = "korva.deslocamento_relogio";

std::string relogioPostgres() {
    return "CREATE FUNCTION korva_fis.esquece_deslocamento_relogio() RETURNS trigger\n"
           "  LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  PERFORM set_config('" + std::string(kDeslocamentoGuardado) + "', '', true);\n"
           "  RETURN NULL;\n"
           "END $$;\n"
           "CREATE TRIGGER tg_configuracao_servidor_historico AFTER INSERT OR UPDATE OR DELETE OR TRUNCATE\n"
           "  ON korva.configuracao_servidor FOR EACH STATEMENT EXECUTE FUNCTION korva_fis.esquece_deslocamento_relogio();\n";
}

// An update is recorded when it changes a column other than the stamps: one
// row comparison, evaluated by the function (a WHEN clause of the trigger is
// read again for every statement).
std::string semMudancaPostgres(const std::string& tributo) {
    std::string novo, velho;
    for (const Coluna& c : kColunas) {
        if (!doTributo(c, tributo) || c.papel == Papel::Carimbo) continue;
        novo += (novo.empty() ? "" : ", ") + std::string("NEW.") + naRegra(c, tributo);
        velho += (velho.empty() ? "" : ", ") + std::string("OLD.") + naRegra(c, tributo);
    }
    return "(" + novo + ") IS NOT DISTINCT FROM (" + velho + ")";
}

std::string historicoPostgres(const std::string& tributo) {
    const std::string tabela = "korva_fis.parametros_" + tributo, id = "id_parametros_" + tributo;
    const std::string funcao = "korva_fis.registra_historico_parametros_" + tributo;
    const std::string dados = "korva_fis.historico_parametros_dados";
    const std::string antes = "antes_" + tributo, depois = "depois_" + tributo;
    const std::string sessao = "upper(session_user::text)";
    const std::string guardado = kDeslocamentoGuardado;
    // The time and the user are worked out in plain assignments, which the
    // function keeps prepared for the transaction; the INSERT takes values only.
    return "CREATE FUNCTION " + funcao + "() RETURNS trigger\n"
           "  LANGUAGE plpgsql AS $$\n"
           "DECLARE\n"
           "  v_origem bigint;\n"
           "  v_deslocamento text;\n"
           "  v_agora timestamp(0);\n"
           "  v_usuario varchar(30);\n"
           "BEGIN\n"
           "  v_deslocamento := current_setting('" + guardado + "', true);\n"
           "  IF v_deslocamento IS NULL OR v_deslocamento = '' THEN\n"
           "    SELECT coalesce(max(c.deslocamento_relogio), 0)::text INTO v_deslocamento\n"
           "      FROM korva.configuracao_servidor c WHERE c.id_configuracao = 1;\n"
           "    PERFORM set_config('" + guardado + "', v_deslocamento, true);\n"
           "  END IF;\n"
           "  v_agora := date_trunc('second', statement_timestamp()::timestamp + make_interval(secs => v_deslocamento::numeric));\n"
           "  IF TG_OP = 'INSERT' THEN\n"
           "    IF current_setting('korva.restauracao_pendente', true) = 'S' THEN\n"
           "      SELECT p.id_historico_origem INTO v_origem FROM korva_fis.restauracao_pendente p\n"
           "       WHERE p.tributo = '" + upper(tributo) + "' AND p.id_parametros = NEW." + id + ";\n"
           "      IF v_origem IS NOT NULL AND NOT EXISTS (SELECT 1 FROM " + dados + " h\n"
           "          WHERE h.id_historico = v_origem AND h.tributo = '" + upper(tributo) + "' AND h.operacao = 'EXCLUSAO') THEN\n"
           "        v_origem := NULL;  -- a mark that names no deletion of this tax restores nothing\n"
           "      END IF;\n"
           "    END IF;\n"
           "    v_usuario := coalesce(nullif(NEW.usuario_alteracao, ''), nullif(NEW.usuario_criacao, ''), " + sessao + ");\n"
           "    INSERT INTO " + dados + " (tributo, id_parametros, operacao, data_operacao, usuario, id_historico_origem, " + depois + ")\n"
           "    VALUES ('" + upper(tributo) + "', NEW." + id + ", CASE WHEN v_origem IS NULL THEN 'INCLUSAO' ELSE 'RESTAURACAO' END, "
           "v_agora, v_usuario, v_origem, NEW);\n"
           "  ELSIF TG_OP = 'UPDATE' THEN\n"
           "    IF " + semMudancaPostgres(tributo) + " THEN\n"
           "      RETURN NULL;\n"
           "    END IF;\n"
           "    v_usuario := CASE WHEN coalesce(NEW.usuario_alteracao, '') <> '' AND (NEW.usuario_alteracao IS DISTINCT FROM "
           "OLD.usuario_alteracao OR NEW.data_alteracao IS DISTINCT FROM OLD.data_alteracao) THEN NEW.usuario_alteracao ELSE " +
           sessao + " END;\n"
           "    INSERT INTO " + dados + " (tributo, id_parametros, operacao, data_operacao, usuario, " + antes + ", " + depois + ")\n"
           "    VALUES ('" + upper(tributo) + "', NEW." + id + ", 'ALTERACAO', v_agora, v_usuario, OLD, NEW);\n"
           "  ELSE\n"
           "    INSERT INTO " + dados + " (tributo, id_parametros, operacao, data_operacao, usuario, " + antes + ")\n"
           "    VALUES ('" + upper(tributo) + "', OLD." + id + ", 'EXCLUSAO', v_agora, " + sessao + ", OLD);\n"
           "  END IF;\n"
           "  RETURN NULL;\n"
           "END $$;\n"
           "CREATE TRIGGER tg_parametros_" + tributo + "_historico AFTER INSERT OR DELETE ON " + tabela +
           "\n  FOR EACH ROW EXECUTE FUNCTION " + funcao + "();\n"
           "CREATE TRIGGER tg_parametros_" + tributo + "_historico_alteracao AFTER UPDATE ON " + tabela +
           "\n  FOR EACH ROW EXECUTE FUNCTION " + funcao + "();\n";
}

std::string imutavelPostgres() {
    return "CREATE FUNCTION korva_fis.recusa_alteracao_historico() RETURNS trigger\n"
           "  LANGUAGE plpgsql AS $$\n"
           "BEGIN\n"
           "  RAISE EXCEPTION '" + std::string(kImutavel) + "' USING ERRCODE = 'insufficient_privilege';\n"
           "END $$;\n"
           "CREATE TRIGGER tg_historico_parametros_imutavel BEFORE UPDATE OR DELETE ON korva_fis.historico_parametros_dados\n"
           "  FOR EACH ROW EXECUTE FUNCTION korva_fis.recusa_alteracao_historico();\n"
           "CREATE TRIGGER tg_historico_parametros_imutavel_truncate BEFORE TRUNCATE ON korva_fis.historico_parametros_dados\n"
           "  FOR EACH STATEMENT EXECUTE FUNCTION korva_fis.recusa_alteracao_historico();\n"
           "CREATE TRIGGER tg_historico_parametros_visao_imutavel INSTEAD OF UPDATE OR DELETE ON korva_fis.historico_parametros\n"
           "  FOR EACH ROW EXECUTE FUNCTION korva_fis.recusa_alteracao_historico();\n"
           "REVOKE UPDATE, DELETE, TRUNCATE ON korva_fis.historico_parametros_dados FROM PUBLIC;\n";
}

// -------------------------------------------------------------------- SQLite

std::string nomeSqlite(const std::string& tributo, const std::string& operacao) {
    return "tg_parametros_" + tributo + "_historico_" + operacao;
}

std::string historicoSqlite(const std::string& tributo) {
    const Dialeto d{true};
    const std::string tabela = d.tabela("korva_fis.parametros_" + tributo), id = "id_parametros_" + tributo;
    const std::string pendente = d.tabela("korva_fis.restauracao_pendente");
    // Only a deletion of this tax can be the origin (as on PostgreSQL).
    const std::string origem = "(SELECT p.id_historico_origem FROM " + pendente + " p JOIN " +
                               d.tabela("korva_fis.historico_parametros") +
                               " h ON h.id_historico = p.id_historico_origem AND h.tributo = '" + upper(tributo) +
                               "' AND h.operacao = 'EXCLUSAO' WHERE p.tributo = '" + upper(tributo) +
                               "' AND p.id_parametros = NEW." + id + ")";
    // One trigger for a plain insert and a restore: a plain insert looks the
    // (empty) pending table up and finds no origin (each trigger fired costs
    // every insert its start, whether its condition holds or not).
    return "CREATE TRIGGER " + nomeSqlite(tributo, "inclusao") + " AFTER INSERT ON " + tabela + "\nBEGIN\n  " +
           insercao(d, linha(d, tributo, "INCLUSAO", origem)) + ";\nEND;\n"
           "CREATE TRIGGER " + nomeSqlite(tributo, "alteracao") + " AFTER UPDATE ON " + tabela + " WHEN " +
           mudouAlgo(d, tributo) + "\nBEGIN\n  " + insercao(d, linha(d, tributo, "ALTERACAO", "")) + ";\nEND;\n"
           "CREATE TRIGGER " + nomeSqlite(tributo, "exclusao") + " AFTER DELETE ON " + tabela + "\nBEGIN\n  " +
           insercao(d, linha(d, tributo, "EXCLUSAO", "")) + ";\nEND;\n";
}

std::string imutavelSqlite() {
    std::string s;
    for (const char* evento : {"UPDATE", "DELETE"})
        s += std::string("CREATE TRIGGER tg_historico_parametros_imutavel_") + (evento[0] == 'U' ? "alteracao" : "exclusao") +
             " BEFORE " + evento + " ON korva_fis__historico_parametros\nBEGIN\n  SELECT RAISE(ABORT, '" + kImutavel +
             "');\nEND;\n";
    return s;
}

}  // namespace

void installRuleHistory(db::Connection& c) {
    const Dialeto d{isSqlite(c)};
    std::string script = d.sqlite ? tabelaDoHistorico(d) : tabelaDoHistoricoPostgres() + relogioPostgres();
    for (const std::string tributo : kTributos) script += d.sqlite ? historicoSqlite(tributo) : historicoPostgres(tributo);
    script += d.sqlite ? imutavelSqlite() : imutavelPostgres();
    c.executeScript(script);
}

void setRuleHistory(db::Connection& c, bool on) {
    if (on == ruleHistory(c)) return;
    std::string script;
    if (isSqlite(c)) {
        for (const std::string tributo : kTributos) {
            if (on) {
                script += historicoSqlite(tributo);
            } else {
                // A database made by an earlier build has a restore's trigger apart.
                for (const char* op : {"inclusao", "restauracao", "alteracao", "exclusao"})
                    script += "DROP TRIGGER IF EXISTS " + nomeSqlite(tributo, op) + ";\n";
            }
        }
    } else {
        for (const std::string tributo : kTributos)
            for (const char* sufixo : {"_historico", "_historico_alteracao"})
                script += "ALTER TABLE korva_fis.parametros_" + tributo + (on ? " ENABLE" : " DISABLE") +
                          " TRIGGER tg_parametros_" + tributo + sufixo + ";\n";
    }
    c.executeScript(script);
}

bool ruleHistory(db::Connection& c) {
    if (isSqlite(c))
        return scalar(c, "SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                         "'tg_parametros_%_historico_%'")
                   .toInt() >= 6;  // eight in a database made by an earlier build
    return scalar(c, "SELECT count(*) FROM pg_catalog.pg_trigger WHERE tgname IN ('tg_parametros_ibs_historico', "
                     "'tg_parametros_ibs_historico_alteracao', 'tg_parametros_cbs_historico', "
                     "'tg_parametros_cbs_historico_alteracao') AND tgenabled <> 'D'")
               .toInt() == 4;
}

}  // namespace suitedb
