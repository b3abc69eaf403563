/*
 * Finds the tax rules that match an operation, ranks them by level and words them for display.
 * prepararResolucao picks the statement by the keys the operation fills and binds them, Resolvedor
 * keeps one query per tax and key combination, and lerRegras copies the rows, closes the query and
 * gives each rule its situation. The lowest level wins, and two or more rules on it are a
 * conflict. regraAplicavel depends on that sorted order, so it needs the list as the resolver
 * returned it.
 */
#include "taxparams/resolver.h"

#include "taxparams/statements.h"

#include "platform/db/query.h"

#include <algorithm>
#include <cstdio>

namespace taxparams {

namespace {

// A column the statement lacks (null pointer) and a null value both give no number, which keeps
// them apart from a real rate of 0.
std::optional<double> numero(const db::Field* f) {
    if (!f || f->isNull()) return std::nullopt;
    return f->asFloat();
}

// Drops the time of day, so validity limits are whole days.
std::optional<db::DateTime> dia(const db::Field& f) {
    if (f.isNull()) return std::nullopt;
    return f.asDateTime().date();
}

// A number with a decimal comma, as the screen shows rates.
std::string decimal(double valor, int casas) {
    // With 17.5 and two decimals the buffer holds "17.50" and the result is "17,50".
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", casas, valor);
    std::string s(buf);
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}


// Keys are held as doubles; "%.0f" prints them without decimals or exponent, so 3550308 stays
// "3550308".
std::string inteiro(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// The rows of an open resolution, with each rule's situation; closes the query.
std::vector<RegraEncontrada> lerRegras(db::Query& q, Tributo tributo) {
    // Fields found once; they show the current row's values.
    const auto f = [&q](const char* nome) -> const db::Field& { return q.fieldByName(nome); };
    // These columns are required in the statement of either tax. The references follow the cursor,
    // so they are read only between here and q.close().
    const db::Field &nivel = f("NIVEL"), &descricaoNivel = f("DESCRICAO_REGRA_NIVEL"), &id = f("ID_PARAMETROS"),
                    &uf = f("UF_DESTINO"), &descricaoUf = f("DESCRICAO_UF_DESTINO"), &municipio = f("MUNICIPIO_DESTINO"),
                    &descricaoMunicipio = f("DESCRICAO_MUNICIPIO_DESTINO"), &cnae = f("ID_CNAE"),
                    &codigoCnae = f("CODIGO_CNAE"), &descricaoCnae = f("DESCRICAO_CNAE"),
                    &classificacao = f("ID_CLASSIFICACAO_FISCAL"), &codigoNcm = f("CODIGO_NCM"),
                    &inicio = f("DATA_INICIAL_VIGENCIA"), &fim = f("DATA_FINAL_VIGENCIA"),
                    &inicioReforma = f("INICIO_REFORMA_TRIBUTARIA"), &idCClassTrib = f("ID_CCLASSTRIB"),
                    &cClassTrib = f("CCLASS_TRIB"), &nomeCClassTrib = f("NOME_CCLASS_TRIB"),
                    &cst = f("CODIGO_SIT_TRIBUTARIA_IBSCBS"), &descricaoCst = f("DESCRICAO_SITUACAO_TRIBUTARIA"),
                    &base = f("BASE_CALCULO"), &descricaoBase = f("DESCRICAO_BASE_CALCULO");
    const bool ibs = tributo == Tributo::IBS;
    // IBS: state and municipal rates, their total and effective rates; CBS: one rate and its effective rate.
    const db::Field* aliquotaUf = q.findField("ALIQUOTA_UF");
    const db::Field* aliquotaMunicipio = q.findField("ALIQUOTA_MUNICIPIO");
    // The single CBS rate goes into total, and its effective rate into totalEfetiva, so callers
    // read the same members for both taxes. The state and city members stay empty where the
    // statement has no such columns.
    const db::Field* aliquotaTotal = q.findField(ibs ? "ALIQUOTA_TOTAL" : "ALIQUOTA");
    const db::Field* reducao = q.findField("ALIQUOTA_REDUCAO");
    const db::Field* ufEfetiva = q.findField("ALIQUOTA_UF_EFETIVA");
    const db::Field* municipioEfetiva = q.findField("ALIQUOTA_MUNICIPIO_EFETIVA");
    const db::Field* totalEfetiva = q.findField(ibs ? "ALIQUOTA_TOTAL_EFETIVA" : "ALIQUOTA_EFETIVA");

    std::vector<RegraEncontrada> regras;
    regras.reserve(size_t(q.recordCount()));
    for (q.first(); !q.eof(); q.next()) {
        RegraEncontrada r;
        r.tributo = tributo;
        r.nivel = nivel.asInteger();
        r.descricaoNivel = descricaoNivel.asString();
        r.id = id.asFloat();
        r.uf = uf.asString();
        r.descricaoUf = descricaoUf.asString();
        r.municipio = municipio.asFloat();
        r.descricaoMunicipio = descricaoMunicipio.asString();
        r.cnae = cnae.asFloat();
        r.codigoCnae = codigoCnae.asString();
        r.descricaoCnae = descricaoCnae.asString();
        r.classificacao = classificacao.asFloat();
        r.codigoNcm = codigoNcm.asString();
        r.inicio = dia(inicio);
        r.fim = dia(fim);
        r.inicioReforma = dia(inicioReforma);
        r.idCClassTrib = idCClassTrib.asFloat();
        r.cClassTrib = cClassTrib.asString();
        r.nomeCClassTrib = nomeCClassTrib.asString();
        r.cst = cst.asString();
        r.descricaoCst = descricaoCst.asString();
        r.aliquotas.uf = numero(aliquotaUf);
        r.aliquotas.municipio = numero(aliquotaMunicipio);
        r.aliquotas.total = numero(aliquotaTotal);
        r.aliquotas.reducao = numero(reducao);
        r.aliquotas.ufEfetiva = numero(ufEfetiva);
        r.aliquotas.municipioEfetiva = numero(municipioEfetiva);
        r.aliquotas.totalEfetiva = numero(totalEfetiva);
        // A rule with no base stored is treated as base 1.
        r.baseCalculo = base.isNull() ? 1 : base.asInteger();
        r.descricaoBase = descricaoBase.asString();
        regras.push_back(std::move(r));
    }
    q.close();

    // Ordered by level and key: the first level is the winning one.
    std::sort(regras.begin(), regras.end(), [](const RegraEncontrada& a, const RegraEncontrada& b) {
        // The key breaks ties, so rules in conflict come out in the same order on each run.
        return a.nivel != b.nivel ? a.nivel < b.nivel : a.id < b.id;
    });
    if (!regras.empty()) {
        const int64_t vencedor = regras.front().nivel;
        // Counts the rules on the winning level. Levels 2, 2, 5 give noNivel = 2: the first two
        // are Conflito and the third Outra. Levels 3, 5 give noNivel = 1: the first is Aplicavel
        // and the second Outra.
        size_t noNivel = 0;
        while (noNivel < regras.size() && regras[noNivel].nivel == vencedor) ++noNivel;
        for (size_t i = 0; i < regras.size(); ++i)
            regras[i].situacao = i >= noNivel ? Situacao::Outra : noNivel > 1 ? Situacao::Conflito : Situacao::Aplicavel;
    }
    return regras;
}

}  // namespace

// An empty state or a zero id means the operation does not have that key; the statement is then
// chosen without it.
Escopo chavesDaOperacao(const Operacao& operacao) {
    return {!operacao.uf.empty(), operacao.municipio != 0, operacao.cnae != 0, operacao.classificacao != 0};
}

void prepararResolucao(db::Query& q, Tributo tributo, const Operacao& operacao) {
    const Escopo chaves = chavesDaOperacao(operacao);
    // Closed before text and parameters change, so the next open runs with the new values. This
    // also clears up a query left open when an earlier read threw.
    q.close();
    // A query that already holds the text keeps its dialect form and parameters.
    const sql::Lines& texto = sql::regrasAplicaveis(tributo, chaves);
    if (q.sql() != texto) q.setSql(texto);
    // Only the keys some branch compares are in the statement.
    if (db::Param* p = q.findParam("uf_destino")) p->setAsString(operacao.uf);
    if (db::Param* p = q.findParam("municipio_destino")) p->setAsFloat(operacao.municipio);
    if (db::Param* p = q.findParam("id_cnae")) p->setAsFloat(operacao.cnae);
    if (db::Param* p = q.findParam("id_classificacao_fiscal")) p->setAsFloat(operacao.classificacao);
    // Both dates are needed whatever the keys, hence paramByName here and findParam above.
    db::Param& data = q.paramByName("data_operacao");
    db::Param& seguinte = q.paramByName("dia_seguinte");
    data.setDataType(db::Type::Date);
    seguinte.setDataType(db::Type::Date);
    if (operacao.data) {
        data.setAsDateTime(operacao.data->date());
        // The two values bracket one whole day: an operation on 10 March at 15:00 binds 10 March
        // and 11 March, both at midnight. Without a date both are null.
        seguinte.setAsDateTime(operacao.data->date().addSeconds(24 * 3600));
    } else {
        data.clear();
        seguinte.clear();
    }
}

std::vector<RegraEncontrada> resolverRegras(const std::string& databaseName, Tributo tributo,
                                            const Operacao& operacao) {
    // The temporary resolver drops its query on return. To resolve many operations, keep one
    // Resolvedor so that its queries are reused.
    Resolvedor r(databaseName);
    return r.resolver(tributo, operacao);
}

Resolvedor::Resolvedor(std::string databaseName) : databaseName_(std::move(databaseName)) {}

// Defined here, where db::Query is a complete type, as destroying the owned queries requires.
Resolvedor::~Resolvedor() = default;

std::vector<RegraEncontrada> Resolvedor::resolver(Tributo tributo, const Operacao& operacao) {
    const Escopo chaves = chavesDaOperacao(operacao);
    // Each key is one bit, giving 16 combinations per tax: IBS uses slots 0 to 15 and CBS 16 to
    // 31. A CBS operation with state and NCM/NBS has mask 1 + 8 = 9 and uses slot 25. Since tax
    // and keys decide the text, a slot's query keeps the same statement from call to call.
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

// Looking at the first rule is enough, because the winning level is sorted to the front. Null
// means no rule or a conflict. The pointer leads into the caller's vector, which must stay alive
// and unchanged while it is used.
const RegraEncontrada* regraAplicavel(const std::vector<RegraEncontrada>& regras) {
    if (regras.empty() || regras.front().situacao != Situacao::Aplicavel) return nullptr;
    return &regras.front();
}

std::string textoEscopo(const RegraEncontrada& regra) {
    // The level decides what is shown, not the values present: an IBS rule of level 3 shows state
    // and NCM/NBS even if it has a CNAE stored. Level 6 carries no key and reads "Geral".
    const Escopo e = escopoDoNivel(regra.tributo, regra.nivel);
    std::string s;
    const auto mais = [&s](const std::string& parte) { s += (s.empty() ? "" : ", ") + parte; };
    // Falls back to the numeric id when the description or code is empty, so the key can still be
    // identified.
    const auto ou = [](const std::string& texto, double id) { return texto.empty() ? inteiro(id) : texto; };
    if (e.uf) mais("UF " + regra.uf);
    if (e.municipio) mais("Município " + ou(regra.descricaoMunicipio, regra.municipio));
    if (e.cnae) mais("CNAE " + ou(regra.codigoCnae, regra.cnae));
    if (e.ncm) mais("NCM/NBS " + ou(regra.codigoNcm, regra.classificacao));
    return s.empty() ? "Geral" : s;
}

std::string textoVigencia(const RegraEncontrada& regra) {
    std::string inicio;
    // The rule's own start comes first, then the reform's start, labelled as such, and
    // "indeterminado" when both are missing. The end has no such fallback.
    if (regra.inicio) inicio = regra.inicio->toDisplay();
    else if (regra.inicioReforma) inicio = regra.inicioReforma->toDisplay() + " (início da reforma)";
    else inicio = "indeterminado";
    return inicio + " a " + (regra.fim ? regra.fim->toDisplay() : std::string("indeterminado"));
}

std::string textoPercentual(const std::optional<double>& valor, int decimais) {
    // A missing rate shows as "-", while a stored zero shows as "0,00%".
    return valor ? decimal(*valor, decimais) + "%" : std::string("-");
}

std::string textoAliquotas(const RegraEncontrada& regra) {
    const auto percentual = textoPercentual;
    const Aliquotas& a = regra.aliquotas;
    // The total is the stored one, not a sum made here, so the text shows what the rule holds even
    // if the parts do not add up to it. The reduction has two decimals on both taxes.
    if (regra.tributo == Tributo::IBS)
        return "UF " + percentual(a.uf, 4) + " + Município " + percentual(a.municipio, 4) + " = " +
               percentual(a.total, 4) + ", redução " + percentual(a.reducao, 2) + ", efetiva " +
               percentual(a.totalEfetiva, 4);
    return percentual(a.total, 2) + ", redução " + percentual(a.reducao, 2) + ", efetiva " + percentual(a.totalEfetiva, 2);
}

}  // namespace taxparams
