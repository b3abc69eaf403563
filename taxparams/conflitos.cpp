#include "taxparams/conflitos.h"

#include "taxparams/statements.h"

#include "platform/db/query.h"

namespace taxparams {

void prepararVerificacaoDeConflito(db::Query& q, Tributo tributo, const RegraCandidata& regra) {
    const Escopo nivel = escopoDoNivel(tributo, regra.nivel);
    Escopo chaves;
    chaves.uf = nivel.uf && !regra.uf.empty();
    chaves.municipio = nivel.municipio && regra.municipio != 0;
    chaves.cnae = nivel.cnae && regra.cnae != 0;
    chaves.ncm = nivel.ncm && regra.classificacao != 0;

    q.close();
    // A query that checks rule after rule keeps its text (and the work of
    // reading it) while the level and keys stay the same.
    const sql::Lines& texto = sql::regraExistente(tributo, regra.nivel, chaves);
    if (q.sql() != texto) q.setSql(texto);
    q.paramByName("id_parametros").setAsFloat(regra.id);
    if (db::Param* nivel = q.findParam("nivel")) nivel->setAsInteger(regra.nivel);
    if (chaves.uf) q.paramByName("uf_destino").setAsString(regra.uf);
    if (chaves.municipio) q.paramByName("municipio_destino").setAsFloat(regra.municipio);
    if (chaves.cnae) q.paramByName("id_cnae").setAsFloat(regra.cnae);
    if (chaves.ncm) q.paramByName("id_classificacao_fiscal").setAsFloat(regra.classificacao);
    for (const auto& [nome, dia] : {std::pair{"data_ini", regra.inicio}, std::pair{"data_fim", regra.fim}}) {
        db::Param& p = q.paramByName(nome);
        p.setDataType(db::Type::Date);
        if (dia) p.setAsDateTime(dia->date());
        else p.clear();
    }
}

bool existeConflito(const std::string& databaseName, Tributo tributo, const RegraCandidata& regra) {
    db::Query q;
    q.setDatabaseName(databaseName);
    prepararVerificacaoDeConflito(q, tributo, regra);
    q.open();
    return !q.isEmpty();
}

}  // namespace taxparams
