// How much IBS and CBS an operation value comes to under the rule that
// applies (taxparams/resolver.h), with the calculation written out line by
// line ("memória de cálculo").
//
// The arithmetic is exact decimal (taxparams/decimal.h); each number that a
// document carries is rounded once, half to even (ABNT NBR 5891), at the
// places of the NF-e layout, and the rounded number is the one the next step
// uses, as the tax administration's calculator does:
//   base            = value of the operation, 2 places;
//   rate, reduction = as the rule holds them, 4 places;
//   effective rate  = |rate - rate x reduction / 100|, 4 places (the screen's
//                     formula; NT field pAliqEfet);
//   amount          = base x effective rate / 100, 2 places;
//   IBS total       = IBS UF + IBS Município, each already rounded.
// A rule whose base is "Valor ad rem" (2) gets no amount from the value.
// No rule, or rules in conflict: no amounts, and a sentence that says why.
// Qt-free; any thread.
#pragma once

#include "taxparams/decimal.h"
#include "taxparams/resolver.h"

#include <optional>
#include <string>
#include <vector>

namespace taxparams {

// Separators of the texts written ("1.234,56" in Brazil).
struct FormatoNumero {
    char decimal = ',';
    char milhar = '.';
};

// One amount: IBS UF, IBS Município or CBS.
struct Parcela {
    std::string nome;    // "IBS UF", "IBS Município", "CBS"
    Decimal aliquota;    // percent, 4 places
    Decimal reducao;     // percent, 4 places
    Decimal efetiva;     // percent, 4 places
    Decimal valor;       // 2 places
};

struct Valores {
    Tributo tributo = Tributo::IBS;
    // False when there is no amount: no rule, a conflict, or an ad rem base.
    bool calculado = false;
    bool adRem = false;
    Decimal base;                   // the value, 2 places (when calculado)
    std::vector<Parcela> parcelas;  // IBS: UF then Município; CBS: one
    Decimal total;                  // IBS: UF + Município; CBS: its amount
    // Why there is no amount ("" when calculado).
    std::string motivo;
    // The calculation, one line each, in the given format.
    std::vector<std::string> memoria;
};

// The amounts of one tax for `valor` (a value of the operation, not negative)
// from the result of a resolution of that tax. A rate the rule leaves empty
// counts as 0. Throws std::overflow_error only for a value beyond any
// document (more than 13 integer digits go through lerValorOperacao first).
Valores calcularValores(Tributo tributo, const std::vector<RegraEncontrada>& regras, const Decimal& valor,
                        FormatoNumero formato = {});

// The "Valor da operação" as typed: not negative, at most 13 integer digits
// (the layout's 13v2), any number of decimal places (the base rounds them).
// nullopt when it does not read or does not fit.
std::optional<Decimal> lerValorOperacao(const std::string& texto, FormatoNumero formato = {});

// "R$ 1.234,56"
std::string textoMoeda(const Decimal& valor, FormatoNumero formato = {});

}  // namespace taxparams
