/*
 * Looks for a stored rule that clashes with a candidate by building one statement with its values
 * and running it. Each path goes through verificacaoDeConflito, which picks the text and the
 * values; prepararVerificacaoDeConflito loads them into a query, and existeConflito opens it and
 * asks only whether a row came back. The text and the value list come from the same set of keys,
 * so a change to one needs the matching change in the other.
 */
#include "taxparams/conflitos.h"

#include "taxparams/statements.h"

#include "platform/db/query.h"

namespace taxparams {

VerificacaoDeConflito verificacaoDeConflito(Tributo tributo, const RegraCandidata& regra) {
    const Escopo nivel = escopoDoNivel(tributo, regra.nivel);
    // A key takes part only when the level carries it and the candidate has a value for it. At a
    // level with state and city, a candidate with "SP" and city 0 keeps only uf, so no city is
    // bound.
    Escopo chaves;
    chaves.uf = nivel.uf && !regra.uf.empty();
    chaves.municipio = nivel.municipio && regra.municipio != 0;
    chaves.cnae = nivel.cnae && regra.cnae != 0;
    chaves.ncm = nivel.ncm && regra.classificacao != 0;

    VerificacaoDeConflito v;
    v.texto = &sql::regraExistente(tributo, regra.nivel, chaves);
    v.valores.emplace_back("id_parametros", db::Variant(regra.id));
    v.valores.emplace_back("nivel", db::Variant(static_cast<long long>(regra.nivel)));
    if (chaves.uf) v.valores.emplace_back("uf_destino", db::Variant(regra.uf));
    if (chaves.municipio) v.valores.emplace_back("municipio_destino", db::Variant(regra.municipio));
    if (chaves.cnae) v.valores.emplace_back("id_cnae", db::Variant(regra.cnae));
    if (chaves.ncm) v.valores.emplace_back("id_classificacao_fiscal", db::Variant(regra.classificacao));
    v.valores.emplace_back("data_ini", regra.inicio ? db::Variant(regra.inicio->date()) : db::Variant());
    v.valores.emplace_back("data_fim", regra.fim ? db::Variant(regra.fim->date()) : db::Variant());
    return v;
}

void prepararVerificacaoDeConflito(db::Query& q, Tributo tributo, const RegraCandidata& regra) {
    const VerificacaoDeConflito v = verificacaoDeConflito(tributo, regra);
    q.close();
    // A query that checks rule after rule keeps its text (and the work of
    // reading it) while the level and keys stay the same.
    if (q.sql() != *v.texto) q.setSql(*v.texto);
    for (const auto& [nome, valor] : v.valores) {
        // The level is a constant of the text for levels 1 to 6.
        db::Param* p = nome == "nivel" ? q.findParam(nome) : &q.paramByName(nome);
        if (!p) continue;
        // The type is set before the value because a null date, such as an open end, carries none
        // of its own.
        if (nome == "data_ini" || nome == "data_fim") p->setDataType(db::Type::Date);
        if (valor.isNull()) p->clear();
        else p->setValue(valor);
    }
}

bool existeConflito(db::Query& q, Tributo tributo, const RegraCandidata& regra) {
    prepararVerificacaoDeConflito(q, tributo, regra);
    q.open();
    const bool existe = !q.isEmpty();
    q.close();
    return existe;
}

bool existeConflito(const std::string& databaseName, Tributo tributo, const RegraCandidata& regra) {
    db::Query q;
    q.setDatabaseName(databaseName);
    return existeConflito(q, tributo, regra);
}

}  // namespace taxparams
