#include "taxparams/resolver.h"

#include "taxparams/statements.h"

#include "db/query.h"

#include <cstdio>

namespace taxparams {

namespace {

std::optional<double> numero(db::Query& q, const char* campo) {
    const db::Field& f = q.fieldByName(campo);
    if (f.isNull()) return std::nullopt;
    return f.asFloat();
}

std::optional<db::DateTime> dia(db::Query& q, const char* campo) {
    const db::Field& f = q.fieldByName(campo);
    if (f.isNull()) return std::nullopt;
    return f.asDateTime().date();
}

// A number with a decimal comma, as the screen shows rates.
std::string decimal(double valor, int casas) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", casas, valor);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}


std::string inteiro(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

}  // namespace

Escopo chavesDaOperacao(const Operacao& operacao) {
    return {!operacao.uf.empty(), operacao.municipio != 0, operacao.cnae != 0, operacao.classificacao != 0};
}

void prepararResolucao(db::Query& q, Tributo tributo, const Operacao& operacao) {
    const Escopo chaves = chavesDaOperacao(operacao);
    q.close();
    // A query that already holds the text keeps its dialect form and parameters.
    const sql::Lines& texto = sql::regrasAplicaveis(tributo, chaves);
    if (q.sql() != texto) q.setSql(texto);
    // Only the keys some branch compares are in the statement.
    if (db::Param* p = q.findParam("uf_destino")) p->setAsString(operacao.uf);
    if (db::Param* p = q.findParam("municipio_destino")) p->setAsFloat(operacao.municipio);
    if (db::Param* p = q.findParam("id_cnae")) p->setAsFloat(operacao.cnae);
    if (db::Param* p = q.findParam("id_classificacao_fiscal")) p->setAsFloat(operacao.classificacao);
    db::Param& data = q.paramByName("data_operacao");
    data.setDataType(db::Type::Date);
    if (operacao.data) data.setAsDateTime(operacao.data->date());
    else data.clear();
}

namespace {

std::vector<RegraEncontrada> lerRegras(db::Query& q, Tributo tributo);

}  // namespace

std::vector<RegraEncontrada> resolverRegras(const std::string& databaseName, Tributo tributo,
                                            const Operacao& operacao) {
    Resolvedor r(databaseName);
    return r.resolver(tributo, operacao);
}

Resolvedor::Resolvedor(std::string databaseName) : databaseName_(std::move(databaseName)) {}

Resolvedor::~Resolvedor() = default;

std::vector<RegraEncontrada> Resolvedor::resolver(Tributo tributo, const Operacao& operacao) {
    const Escopo chaves = chavesDaOperacao(operacao);
    const int mask = (chaves.uf ? 1 : 0) | (chaves.municipio ? 2 : 0) | (chaves.cnae ? 4 : 0) | (chaves.ncm ? 8 : 0);
    std::unique_ptr<db::Query>& q = consultas_[(tributo == Tributo::IBS ? 0 : 16) + mask];
    if (!q) {
        q = std::make_unique<db::Query>();
        q->setDatabaseName(databaseName_);
    }
    prepararResolucao(*q, tributo, operacao);  // the same text again: the query keeps its dialect form
    q->open();
    return lerRegras(*q, tributo);
}

namespace {

std::vector<RegraEncontrada> lerRegras(db::Query& q, Tributo tributo) {

    const bool ibs = tributo == Tributo::IBS;
    std::vector<RegraEncontrada> regras;
    regras.reserve(size_t(q.recordCount()));
    for (q.first(); !q.eof(); q.next()) {
        RegraEncontrada r;
        r.tributo = tributo;
        r.nivel = q.fieldByName("NIVEL").asInteger();
        r.descricaoNivel = q.fieldByName("DESCRICAO_REGRA_NIVEL").asString();
        r.id = q.fieldByName("ID_PARAMETROS").asFloat();
        r.uf = q.fieldByName("UF_DESTINO").asString();
        r.descricaoUf = q.fieldByName("DESCRICAO_UF_DESTINO").asString();
        r.municipio = q.fieldByName("MUNICIPIO_DESTINO").asFloat();
        r.descricaoMunicipio = q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").asString();
        r.cnae = q.fieldByName("ID_CNAE").asFloat();
        r.codigoCnae = q.fieldByName("CODIGO_CNAE").asString();
        r.descricaoCnae = q.fieldByName("DESCRICAO_CNAE").asString();
        r.classificacao = q.fieldByName("ID_CLASSIFICACAO_FISCAL").asFloat();
        r.codigoNcm = q.fieldByName("CODIGO_NCM").asString();
        r.inicio = dia(q, "DATA_INICIAL_VIGENCIA");
        r.fim = dia(q, "DATA_FINAL_VIGENCIA");
        r.inicioReforma = dia(q, "INICIO_REFORMA_TRIBUTARIA");
        r.idCClassTrib = q.fieldByName("ID_CCLASSTRIB").asFloat();
        r.cClassTrib = q.fieldByName("CCLASS_TRIB").asString();
        r.nomeCClassTrib = q.fieldByName("NOME_CCLASS_TRIB").asString();
        r.cst = q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString();
        r.descricaoCst = q.fieldByName("DESCRICAO_SITUACAO_TRIBUTARIA").asString();
        if (ibs) {
            r.aliquotas.uf = numero(q, "ALIQUOTA_UF");
            r.aliquotas.municipio = numero(q, "ALIQUOTA_MUNICIPIO");
            r.aliquotas.total = numero(q, "ALIQUOTA_TOTAL");
            r.aliquotas.ufEfetiva = numero(q, "ALIQUOTA_UF_EFETIVA");
            r.aliquotas.municipioEfetiva = numero(q, "ALIQUOTA_MUNICIPIO_EFETIVA");
            r.aliquotas.totalEfetiva = numero(q, "ALIQUOTA_TOTAL_EFETIVA");
        } else {
            r.aliquotas.total = numero(q, "ALIQUOTA");
            r.aliquotas.totalEfetiva = numero(q, "ALIQUOTA_EFETIVA");
        }
        r.aliquotas.reducao = numero(q, "ALIQUOTA_REDUCAO");
        const db::Field& base = q.fieldByName("BASE_CALCULO");
        r.baseCalculo = base.isNull() ? 1 : base.asInteger();
        r.descricaoBase = q.fieldByName("DESCRICAO_BASE_CALCULO").asString();
        regras.push_back(std::move(r));
    }
    q.close();

    // Ordered by level: the first level is the winning one.
    if (!regras.empty()) {
        const int64_t vencedor = regras.front().nivel;
        size_t noNivel = 0;
        while (noNivel < regras.size() && regras[noNivel].nivel == vencedor) ++noNivel;
        for (size_t i = 0; i < regras.size(); ++i)
            regras[i].situacao = i >= noNivel ? Situacao::Outra : noNivel > 1 ? Situacao::Conflito : Situacao::Aplicavel;
    }
    return regras;
}

}  // namespace

const RegraEncontrada* regraAplicavel(const std::vector<RegraEncontrada>& regras) {
    if (regras.empty() || regras.front().situacao != Situacao::Aplicavel) return nullptr;
    return &regras.front();
}

std::string textoEscopo(const RegraEncontrada& regra) {
    const Escopo e = escopoDoNivel(regra.tributo, regra.nivel);
    std::string s;
    const auto mais = [&s](const std::string& parte) { s += (s.empty() ? "" : ", ") + parte; };
    const auto ou = [](const std::string& texto, double id) { return texto.empty() ? inteiro(id) : texto; };
    if (e.uf) mais("UF " + regra.uf);
    if (e.municipio) mais("Município " + ou(regra.descricaoMunicipio, regra.municipio));
    if (e.cnae) mais("CNAE " + ou(regra.codigoCnae, regra.cnae));
    if (e.ncm) mais("NCM/NBS " + ou(regra.codigoNcm, regra.classificacao));
    return s.empty() ? "Geral" : s;
}

std::string textoVigencia(const RegraEncontrada& regra) {
    std::string inicio;
    if (regra.inicio) inicio = regra.inicio->toDisplay();
    else if (regra.inicioReforma) inicio = regra.inicioReforma->toDisplay() + " (início da reforma)";
    else inicio = "indeterminado";
    return inicio + " a " + (regra.fim ? regra.fim->toDisplay() : std::string("indeterminado"));
}

std::string textoPercentual(const std::optional<double>& valor, int decimais) {
    return valor ? decimal(*valor, decimais) + "%" : std::string("-");
}

std::string textoAliquotas(const RegraEncontrada& regra) {
    const auto percentual = textoPercentual;
    const Aliquotas& a = regra.aliquotas;
    if (regra.tributo == Tributo::IBS)
        return "UF " + percentual(a.uf, 4) + " + Município " + percentual(a.municipio, 4) + " = " +
               percentual(a.total, 4) + ", redução " + percentual(a.reducao, 2) + ", efetiva " +
               percentual(a.totalEfetiva, 4);
    return percentual(a.total, 2) + ", redução " + percentual(a.reducao, 2) + ", efetiva " + percentual(a.totalEfetiva, 2);
}

}  // namespace taxparams
