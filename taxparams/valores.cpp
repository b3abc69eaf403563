/*
 * Works out the IBS or CBS of one operation from the rules found for it, and records each step as
 * a line of text. calcularValores takes the rule chosen by regraAplicavel, or stops with a reason
 * when no percentage can be applied; otherwise it rounds the base and has calcular work out each
 * share. The shares append to the same memoria, so the order of the calls is the order of the
 * lines read. Amounts stay in Decimal throughout, and Escrita only turns them into text.
 */
#include "taxparams/valores.h"

namespace taxparams {

namespace {

constexpr int kCasasValor = 2;     // 13v2 in the layout
constexpr int kCasasAliquota = 4;  // 3v2-4 in the layout
constexpr int kDigitosValor = 13;

const char* nomeTributo(Tributo t) { return t == Tributo::IBS ? "IBS" : "CBS"; }

// A missing rate and one that does not convert both become a default Decimal, so the result cannot
// tell them from each other; calcular therefore tests guardada itself.
Decimal taxa(const std::optional<double>& v) {
    if (!v) return Decimal();
    // A number the database cannot hold as a decimal here counts as none.
    return Decimal::deDouble(*v).value_or(Decimal()).arredondado(kCasasAliquota);
}

class Escrita {
public:
    explicit Escrita(FormatoNumero f) : f_(f) {}
    std::string moeda(const Decimal& v) const { return "R$ " + v.texto(kCasasValor, f_.decimal, f_.milhar); }
    std::string percentual(const Decimal& v) const {
        return v.textoEntre(2, kCasasAliquota, f_.decimal, f_.milhar) + "%";
    }
    // The exact number, all its places (at least two).
    std::string exato(const Decimal& v) const { return v.textoEntre(2, v.casas(), f_.decimal, f_.milhar); }

private:
    FormatoNumero f_;
};

// Expects a base already rounded to cents. With 17.7 and a reduction of 60, the effective rate is
// 17.7 - 10.62 = 7.08, and a base of 1000.00 gives 70.80.
Parcela calcular(const std::string& nome, const Decimal& base, const std::optional<double>& aliquota,
                 const std::optional<double>& reducao, const std::optional<double>& guardada, const Escrita& e,
                 std::vector<std::string>& memoria) {
    Parcela p;
    p.nome = nome;
    p.aliquota = taxa(aliquota);
    p.reducao = taxa(reducao);
    // The effective rate is rounded before it multiplies the base, so the amount follows from the
    // rate shown in the memory: 0.1 reduced by 33.3333 is applied as 0.0667.
    p.efetiva = (p.aliquota - p.aliquota * p.reducao.dividido100()).absoluto().arredondado(kCasasAliquota);
    const Decimal exato = base * p.efetiva.dividido100();
    p.valor = exato.arredondado(kCasasValor);
    memoria.push_back(nome + ": alíquota " + e.percentual(p.aliquota) + " × (1 − redução " + e.percentual(p.reducao) +
                      " ÷ 100) = alíquota efetiva " + e.percentual(p.efetiva));
    const Decimal naRegra = taxa(guardada);
    // The stored effective rate never enters the calculation; a difference only adds a line to the
    // memory.
    if (guardada && naRegra != p.efetiva)
        memoria.push_back(nome + ": a regra guarda a alíquota efetiva " + e.percentual(naRegra) +
                          "; o cálculo usa a alíquota e a redução da regra");
    std::string linha = nome + ": " + e.moeda(base) + " × " + e.percentual(p.efetiva) + " = ";
    // The unrounded product is shown only when rounding changed it: 33.33 at 7.08% reads 2.359764
    // → 2.36.
    if (exato != p.valor) linha += e.exato(exato) + " → ";
    memoria.push_back(linha + e.moeda(p.valor));
    return p;
}

}  // namespace

std::optional<Decimal> lerValorOperacao(const std::string& texto, FormatoNumero formato) {
    const std::optional<Decimal> v = Decimal::ler(texto, formato.decimal, formato.milhar);
    // Only integer digits are limited, so 14 of them are refused while extra decimals pass and are
    // rounded later by calcularValores.
    if (!v || v->negativo() || v->digitosInteiros() > kDigitosValor) return std::nullopt;
    return v;
}

std::string textoMoeda(const Decimal& valor, FormatoNumero formato) { return Escrita(formato).moeda(valor); }

Valores calcularValores(Tributo tributo, const std::vector<RegraEncontrada>& regras, const Decimal& valor,
                        FormatoNumero formato) {
    Valores v;
    v.tributo = tributo;
    const std::string nome = nomeTributo(tributo);
    const RegraEncontrada* regra = regraAplicavel(regras);
    // The empty list is tested first, so a null rule in the next branch means that rules exist but
    // none was chosen, and front() has an element to read.
    if (regras.empty()) {
        v.motivo = "Nenhuma regra de " + nome + " se aplica a esta operação: nenhum valor é calculado.";
    } else if (!regra) {
        size_t emConflito = 0;
        for (const RegraEncontrada& r : regras) emConflito += r.situacao == Situacao::Conflito ? 1 : 0;
        v.motivo = "Conflito: " + std::to_string(emConflito) + " regras de " + nome + " do nível " +
                   std::to_string(regras.front().nivel) + " estão em vigor nesta data; nenhum valor é calculado.";
    } else if (regra->baseCalculo == 2) {
        v.adRem = true;
        v.motivo = "Base de cálculo \"Valor ad rem\": o " + nome +
                   " é um valor por unidade, não um percentual do valor da operação; nenhum valor é calculado.";
    }
    // A filled motivo is what stops the calculation, so each branch above that must yield no
    // amounts has to set it.
    if (!v.motivo.empty()) {
        v.memoria.push_back(v.motivo);
        return v;
    }

    const Escrita e(formato);
    v.calculado = true;
    // Rounded once, before the shares, so that both IBS shares use the same base: 100.126 counts
    // as 100.13.
    v.base = valor.arredondado(kCasasValor);
    if (v.base != valor)
        v.memoria.push_back("Valor da operação: " + e.exato(valor) + " → base arredondada a 2 casas: " + e.moeda(v.base));
    else
        v.memoria.push_back("Valor da operação: " + e.moeda(valor));
    v.memoria.push_back("Base de cálculo (Valor Operação): " + e.moeda(v.base));
    const Aliquotas& a = regra->aliquotas;
    if (tributo == Tributo::IBS) {
        v.parcelas.push_back(calcular("IBS UF", v.base, a.uf, a.reducao, a.ufEfetiva, e, v.memoria));
        v.parcelas.push_back(calcular("IBS Município", v.base, a.municipio, a.reducao, a.municipioEfetiva, e, v.memoria));
        // The sum of the rounded shares, so that it agrees with the amounts shown. On 100.00, two
        // rates of 0.004% give 0.00 + 0.00 = 0.00, though 0.008% at once would round to 0.01.
        v.total = v.parcelas[0].valor + v.parcelas[1].valor;
        v.memoria.push_back("IBS total: " + e.moeda(v.parcelas[0].valor) + " + " + e.moeda(v.parcelas[1].valor) + " = " +
                            e.moeda(v.total));
    } else {
        v.parcelas.push_back(calcular("CBS", v.base, a.total, a.reducao, a.totalEfetiva, e, v.memoria));
        v.total = v.parcelas[0].valor;
    }
    return v;
}

}  // namespace taxparams
