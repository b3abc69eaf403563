/*
 * Turns the database's rule history into lists of column changes, and puts a deleted rule back
 * under a new key. The two history functions open a statement and pass it to lerMudancas, which
 * walks the rows and pairs the before and after fields in the order of colunasDaRegra. The results
 * keep pointers into that column table, so it has to stay in place for the whole run.
 * restaurarRegra reads the deleted rule, checks it for conflicts, and only then marks, inserts and
 * unmarks inside one transaction.
 */
#include "taxparams/historico.h"

#include "taxparams/conflitos.h"
#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <optional>

namespace taxparams {

// Both tables are built on the first call and never change afterwards, so a pointer to an entry
// stays valid; lerMudancas relies on this when it stores &colunas[i]. IBS gets 9 + 7 + 5 = 21
// columns and CBS 9 + 3 + 5 = 17.
const std::vector<ColunaDeRegra>& colunasDaRegra(Tributo tributo) {
    // Scope, period and classification, then the tax's rates, then base and stamps.
    const auto montar = [](std::initializer_list<ColunaDeRegra> aliquotas) {
        std::vector<ColunaDeRegra> c = {
            {"nivel", "Regra", Formato::Nivel},
            {"uf_destino", "UF Destino", Formato::Texto},
            {"municipio_destino", "Município Destino", Formato::Municipio},
            {"id_cnae", "CNAE", Formato::Cnae},
            {"id_classificacao_fiscal", "NCM/NBS", Formato::Classificacao},
            {"data_inicial_vigencia", "Vigência Inicial", Formato::Data},
            {"data_final_vigencia", "Vigência Final", Formato::Data},
            {"id_cclasstrib", "cClassTrib", Formato::CClassTrib},
            {"codigo_sit_tributaria_ibscbs", "CST", Formato::Texto},
        };
        c.insert(c.end(), aliquotas);
        c.insert(c.end(), {{"base_calculo", "Base de Cálculo", Formato::Base},
                           {"usuario_criacao", "Criação: Usuário", Formato::Texto},
                           {"data_criacao", "Criação: Data", Formato::DataHora},
                           {"usuario_alteracao", "Alteração: Usuário", Formato::Texto},
                           {"data_alteracao", "Alteração: Data", Formato::DataHora}});
        return c;
    };
    static const std::vector<ColunaDeRegra> ibs = montar({
        {"aliquota_uf", "Alíq. UF (%)", Formato::Aliquota},
        {"aliquota_municipio", "Alíq. Município (%)", Formato::Aliquota},
        {"aliquota_total", "Alíquota Total (%)", Formato::Aliquota},
        {"aliquota_reducao", "Redução (%)", Formato::Aliquota},
        {"aliquota_uf_efetiva", "Alíq. UF Efetiva (%)", Formato::Aliquota},
        {"aliquota_municipio_efetiva", "Alíq. Município Efetiva (%)", Formato::Aliquota},
        {"aliquota_total_efetiva", "Alíq. Total Efetiva (%)", Formato::Aliquota},
    });
    static const std::vector<ColunaDeRegra> cbs = montar({
        {"aliquota", "Alíquota (%)", Formato::Aliquota},
        {"aliquota_reducao", "Redução (%)", Formato::Aliquota},
        {"aliquota_efetiva", "Alíquota Efetiva (%)", Formato::Aliquota},
    });
    return tributo == Tributo::IBS ? ibs : cbs;
}

// A code other than these four comes back unchanged, so the reader sees the raw code instead of an
// empty name.
std::string nomeDaOperacao(const std::string& operacao) {
    if (operacao == "INCLUSAO") return "Inclusão";
    if (operacao == "ALTERACAO") return "Alteração";
    if (operacao == "EXCLUSAO") return "Exclusão";
    if (operacao == "RESTAURACAO") return "Restauração";
    return operacao;
}

namespace {

// The fields of one tax's columns in a history statement, found once per query.
struct CamposDoTributo {
    // Both vectors follow the order of colunasDaRegra, so one index reaches the column, its two
    // fields and its stamp flag. The fields belong to the query and must not be used after it is
    // gone.
    std::vector<std::pair<db::Field*, db::Field*>> pares;  // ANTES_, DEPOIS_ per column of the tax
    std::vector<bool> carimbo;                              // the column is a creation or change stamp
};

CamposDoTributo camposDe(db::Query& q, Tributo t) {
    CamposDoTributo c;
    for (const ColunaDeRegra& coluna : colunasDaRegra(t)) {
        c.pares.emplace_back(&q.fieldByName(std::string("ANTES_") + coluna.nome),
                             &q.fieldByName(std::string("DEPOIS_") + coluna.nome));
        const std::string nome = coluna.nome;
        // The date prefixes are spelled out because a plain "data_" would also match
        // data_inicial_vigencia and data_final_vigencia, and a changed validity period would then
        // be missing from updates.
        c.carimbo.push_back(nome.starts_with("usuario_") || nome.starts_with("data_criacao") ||
                            nome.starts_with("data_alteracao"));
    }
    return c;
}

}  // namespace

std::vector<Mudanca> lerMudancas(db::Query& q) {
    std::vector<Mudanca> out;
    db::Field& id = q.fieldByName("ID_HISTORICO");
    db::Field& tributo = q.fieldByName("TRIBUTO");
    db::Field& regra = q.fieldByName("ID_PARAMETROS");
    db::Field& operacao = q.fieldByName("OPERACAO");
    db::Field& data = q.fieldByName("DATA_OPERACAO");
    db::Field& usuario = q.fieldByName("USUARIO");
    db::Field& origem = q.fieldByName("ID_HISTORICO_ORIGEM");
    // Looked up with findField because a statement may come without this column; restauradaPor is
    // then 0.
    db::Field* restauracao = q.findField("ID_RESTAURACAO");
    // Slot 0 is IBS and slot 1 is CBS, each filled at the first row of its tax. A result with rows
    // of one tax is thus never asked for the other's columns, such as ANTES_aliquota_uf in a CBS
    // history.
    std::optional<CamposDoTributo> campos[2];
    for (q.first(); !q.eof(); q.next()) {
        Mudanca m;
        m.id = id.value().toInt();
        // Any text other than "CBS" is taken as IBS.
        m.tributo = tributo.value().toString() == "CBS" ? Tributo::CBS : Tributo::IBS;
        m.idRegra = regra.value().toDouble();
        m.operacao = operacao.value().toString();
        m.data = data.value().toDateTime();
        m.usuario = usuario.value().toString();
        m.origem = origem.value().toInt();
        m.restauradaPor = restauracao ? restauracao->value().toInt() : 0;
        auto& c = campos[m.tributo == Tributo::IBS ? 0 : 1];
        if (!c) c = camposDe(q, m.tributo);
        const auto& colunas = colunasDaRegra(m.tributo);
        // An update's row may hold the whole rule before and after (PostgreSQL
        // keeps the rows as they were): its changes are the columns whose
        // values differ, the stamps aside (they are the row's who and when).
        const bool alteracao = m.operacao == "ALTERACAO";
        // In an update, a rate going from 17 to 18 is recorded and an unchanged uf_destino is not.
        // In the other operations one filled side is enough: an insert at level 3 records nivel as
        // (null, 3), while a column null on both sides is left out.
        for (size_t i = 0; i < colunas.size(); ++i) {
            if (alteracao && c->carimbo[i]) continue;
            const db::Variant antes = c->pares[i].first->value(), depois = c->pares[i].second->value();
            if (alteracao ? !(antes == depois) : (!antes.isNull() || !depois.isNull()))
                m.colunas.push_back({&colunas[i], antes, depois});
        }
        // The row is kept even with no recorded column, as when an update changed nothing but the
        // stamps.
        out.push_back(std::move(m));
    }
    return out;
}

// The query ends with this function, but the result outlives it: lerMudancas copies the values and
// points only at the static column table.
std::vector<Mudanca> historicoDaRegra(const std::string& databaseName, Tributo tributo, double idRegra) {
    db::Query q;
    q.setDatabaseName(databaseName);
    q.setSql(sql::historicoDaRegra(tributo));
    q.paramByName("id_parametros").setAsFloat(idRegra);
    q.open();
    return lerMudancas(q);
}

std::vector<Mudanca> historicoDoTributo(const std::string& databaseName, Tributo tributo, const db::DateTime& desde) {
    db::Query q;
    q.setDatabaseName(databaseName);
    q.setSql(sql::historicoDoTributo(tributo));
    db::Param& p = q.paramByName("desde");
    p.setDataType(db::Type::Date);
    // Only the day is bound, so 15:30 and 00:00 of the same day ask for the same changes.
    p.setAsDateTime(desde.date());
    q.open();
    return lerMudancas(q);
}

Restauracao restaurarRegra(const std::string& databaseName, Tributo tributo, int64_t idHistorico, double novoId,
                           const std::string& usuario) {
    db::Query regra;
    regra.setDatabaseName(databaseName);
    regra.setSql(sql::regraExcluida(tributo));
    regra.paramByName("id_historico").setAsInteger(idHistorico);
    regra.open();
    if (regra.isEmpty()) return Restauracao::NaoExcluida;

    // The check of a new rule, with the deleted rule's level, scope and period.
    const auto valor = [&](const char* coluna) { return regra.fieldByName(std::string("ANTES_") + coluna).value(); };
    // The candidate carries the new key, since the restored rule will be stored under novoId and
    // not under its old one.
    RegraCandidata candidata;
    candidata.nivel = valor("nivel").toInt();
    candidata.uf = valor("uf_destino").toString();
    candidata.id = novoId;
    candidata.municipio = valor("municipio_destino").toDouble();
    candidata.cnae = valor("id_cnae").toDouble();
    candidata.classificacao = valor("id_classificacao_fiscal").toDouble();
    // A null date leaves the candidate's field as it was constructed, so an open start or end is
    // not turned into a date.
    if (!valor("data_inicial_vigencia").isNull()) candidata.inicio = valor("data_inicial_vigencia").toDateTime();
    if (!valor("data_final_vigencia").isNull()) candidata.fim = valor("data_final_vigencia").toDateTime();
    // The valor lambda reads from the open query, so every value has to be taken before this
    // close.
    regra.close();
    // Runs before the transaction starts, so a conflict returns with nothing to undo.
    if (existeConflito(databaseName, tributo, candidata)) return Restauracao::Conflito;

    db::Database* dados = db::Session::defaultSession().findDatabase(databaseName);
    if (!dados) throw db::Error("Database '" + databaseName + "' not found");
    // When the caller already has a transaction open, this function neither commits nor rolls
    // back; after an exception the caller must end it. Both statements below use this same
    // database object, so they fall under the transaction tested here.
    const bool propria = !dados->inTransaction();
    if (propria) dados->startTransaction();
    try {
        db::Query marca;
        marca.setDatabase(dados);
        marca.setSql(sql::marcaRestauracao());
        marca.paramByName("tributo").setAsString(tributo == Tributo::IBS ? "IBS" : "CBS");
        marca.paramByName("id_parametros").setAsFloat(novoId);
        marca.paramByName("id_historico").setAsInteger(idHistorico);
        // The mark ties the new key to the deletion's history row. It has to be written before the
        // insert and removed after it, so that it is present while the rule is being stored.
        marca.execSQL();
        db::Query insere;
        insere.setDatabase(dados);
        insere.setSql(sql::restauraRegra(tributo));
        insere.paramByName("id_parametros").setAsFloat(novoId);
        insere.paramByName("usuario_alteracao").setAsString(usuario);
        insere.paramByName("id_historico").setAsInteger(idHistorico);
        // Anything but exactly one inserted row counts as a failure. If the deletion can no longer
        // supply a row, the exception keeps the mark from being committed without its rule.
        if (insere.execSQL() != 1) throw db::Error("Update failed");
        marca.setSql(sql::desmarcaRestauracao());
        // The query now holds a different text, so its parameters are bound again; the removal
        // finds the mark by tax and new key alone.
        marca.paramByName("tributo").setAsString(tributo == Tributo::IBS ? "IBS" : "CBS");
        marca.paramByName("id_parametros").setAsFloat(novoId);
        marca.execSQL();
        if (propria) dados->commit();
    } catch (...) {
        // A failed commit also lands here, hence the second look at inTransaction before rolling
        // back. The rethrow passes on the original error.
        if (propria && dados->inTransaction()) dados->rollback();
        throw;
    }
    return Restauracao::Restaurada;
}

}  // namespace taxparams
