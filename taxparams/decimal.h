// Exact decimal numbers for money and rates: a whole count of units of
// 10^-casas (a 128-bit integer and its number of decimal places), so 0,1 is
// 0,1 and no sum or product picks up a binary fraction.
//
// Addition, subtraction, multiplication and the shift of a percentage into a
// fraction are exact; the only rounding is the one asked for (arredondado),
// half to even. Numbers beyond 36 digits, or with more than 30 decimal
// places, do not fit: ler refuses them and arithmetic throws
// std::overflow_error. A value type; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace taxparams {

class Decimal {
public:
    Decimal() = default;
    explicit Decimal(int64_t inteiro) : unidades_(inteiro) {}

    // Reads a number as a person types it, with the separators of the
    // format in use (',' and '.' in Brazil): an optional sign, digits, at most
    // one decimal separator. Thousand separators count only where they group
    // the integer part by three ("1.234.567,89"); a single one that groups
    // nothing is read as the decimal point of the "1234.56" style, so both
    // "1.234,56" and "1234.56" read as 1234,56. Spaces around are ignored.
    // Anything else (letters, "1,2,3", "1.23.4", an empty text) is nullopt.
    static std::optional<Decimal> ler(std::string_view texto, char separadorDecimal = ',', char separadorMilhar = '.');

    // A number the database handed over as a double: the shortest decimal
    // text that reads back to the same double (0.9, not 0.90000000000000002),
    // which is the number that was stored. nullopt for NaN and infinities.
    static std::optional<Decimal> deDouble(double valor);

    Decimal operator+(const Decimal& outro) const;
    Decimal operator-(const Decimal& outro) const;
    Decimal operator*(const Decimal& outro) const;
    Decimal operator-() const;
    // Exact: a percentage as a fraction (60 -> 0,60).
    Decimal dividido100() const;
    // Rounded to `casas` decimal places, half to even (ABNT NBR 5891);
    // a number with fewer places is returned as it is.
    Decimal arredondado(int casas) const;
    Decimal absoluto() const { return negativo() ? -*this : *this; }

    bool negativo() const { return unidades_ < 0; }
    bool zero() const { return unidades_ == 0; }
    // Decimal places as held (trailing zeros included: 1,50 has 2).
    int casas() const { return casas_; }
    // Digits left of the decimal separator, at least 1 (0,5 has 1).
    int digitosInteiros() const;

    // Compares values, whatever their places (1,5 == 1,50).
    int comparar(const Decimal& outro) const;
    bool operator==(const Decimal& outro) const { return comparar(outro) == 0; }
    bool operator!=(const Decimal& outro) const { return comparar(outro) != 0; }
    bool operator<(const Decimal& outro) const { return comparar(outro) < 0; }

    // Text with exactly `casas` places (rounded half to even), the given
    // separators; separadorMilhar 0 writes no grouping ("1234.56").
    std::string texto(int casas, char separadorDecimal = ',', char separadorMilhar = '.') const;
    // Text with between `minimo` and `maximo` places: rounded to `maximo`,
    // trailing zeros dropped down to `minimo` ("0,04", "0,1234", "60,00").
    std::string textoEntre(int minimo, int maximo, char separadorDecimal = ',', char separadorMilhar = '.') const;

private:
    Decimal(__int128 unidades, int casas) : unidades_(unidades), casas_(casas) {}
    Decimal comCasas(int casas) const;  // the same value with more places; throws when it does not fit

    __int128 unidades_ = 0;
    int casas_ = 0;
};

}  // namespace taxparams
