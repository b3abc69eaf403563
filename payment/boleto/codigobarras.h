// The FEBRABAN bar code of a boleto and its digitable line.
//
// Bar code, 44 digits: bank (3), currency (1, 9 = real), general check digit
// (1), due-date factor (4), amount in cents (10), free field (25, each bank's
// own). Digitable line, 47 digits in five fields, printed as
// "BBBMF.FFFFD FFFFF.FFFFFD FFFFF.FFFFFD D FFFFVVVVVVVVVV".
//
// Plain functions without state; any thread. Input that cannot make a valid
// code throws std::invalid_argument with a message fit for the user.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace boleto {

using Data = std::chrono::year_month_day;

// Check digit of a digitable-line field: from the right, weights 2, 1, 2, 1,
// ...; the digits of each product are added; 10 - (sum mod 10), 10 giving 0.
int modulo10(std::string_view digits);

// General check digit of the bar code (position 5): over the other 43 digits
// from the right, weights 2 to 9 repeating; 11 - (sum mod 11), and 0, 10 or 11
// give 1. Takes the 44-digit code (position 5 is skipped) or the 43 digits
// without it.
int digitoGeral(std::string_view codigo);

// Due-date factor: days since 07/10/1997 (03/07/2000 is 1000, 21/02/2025 is
// 9999); after 9999 the count starts again at 1000 on 22/02/2025, and so on
// every 9,000 days. Dates before 03/07/2000 throw.
int fatorVencimento(Data vencimento);

// The last due date a factor can give unambiguously on day `hoje`: the last
// day of the 9,000-day cycle that holds hoje (13/10/2049 for any day from
// 22/02/2025). A later date wraps to a factor that a bank reads as a date of
// this cycle: 31/12/2050 would be factor 1443, read as 11/05/2026. Before the
// first cycle (03/07/2000) the first cycle counts.
Data ultimoVencimentoExpressavel(Data hoje);

// The 44 digits from their parts; fator 0 for a boleto without due date.
// Throws when a part has the wrong length or is not all digits, or when the
// amount does not fit ten digits.
std::string montarCodigoBarras(std::string_view banco, int fator, int64_t valorCentavos,
                               std::string_view campoLivre, char moeda = '9');

// True when codigo has 44 digits and its general check digit holds.
bool codigoBarrasValido(std::string_view codigo);

// The digitable line of a valid 44-digit bar code, with its separators.
std::string linhaDigitavel(std::string_view codigoBarras);

// The bar code a digitable line stands for. Separators (spaces, dots) are
// ignored; throws when the line has not 47 digits or a check digit is wrong.
std::string codigoBarrasDaLinha(std::string_view linha);

// "dd/mm/yyyy" to a date; nullopt when the text is not a valid date.
std::optional<Data> lerData(std::string_view texto);
// A date as "dd/mm/yyyy".
std::string formatarData(Data data);

}  // namespace boleto
