/*
 * Reads, computes, rounds and writes decimal numbers held as a 128-bit count of units plus a
 * number of places. Text and doubles both enter through ler, which answers nullopt for what it
 * cannot hold, while arithmetic throws instead. Operations on two numbers of different places
 * first bring them to the same places with comCasas, and cabe checks the result before it is kept.
 * Output goes the other way: arredondado drops places, comCasas adds them, and the digits are then
 * cut into integer part and fraction.
 */
#include "taxparams/decimal.h"

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace taxparams {

namespace {

constexpr int kMaxDigitos = 36;  // of a number's units; 10^38 still fits in 128 bits
constexpr int kMaxCasas = 36;

// n must stay at 38 or below, since 10^39 overflows the type; the callers here pass at most 36.
__int128 potencia10(int n) {
    __int128 p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// Both limits are exclusive and symmetric: the largest count is 36 nines, with either sign.
// Negating a held number or doubling a remainder therefore stays well inside 128 bits.
bool cabe(__int128 unidades, int casas) {
    const __int128 limite = potencia10(kMaxDigitos);
    return casas >= 0 && casas <= kMaxCasas && unidades < limite && unidades > -limite;
}

[[noreturn]] void foraDoAlcance() { throw std::overflow_error("número decimal fora do alcance"); }

bool digito(char c) { return c >= '0' && c <= '9'; }

// "1.234.567": groups of three after a first group of one to three digits
// that does not start with 0 (nobody writes five hundred as 0.500).
bool agrupado(std::string_view s, char separador) {
    // Text without the separator counts as not grouped, so callers look for a separator before
    // they treat false as an error.
    if (separador == 0 || s.find(separador) == std::string_view::npos) return false;
    size_t inicio = 0;
    bool primeiro = true;
    while (true) {
        const size_t fim = s.find(separador, inicio);
        const std::string_view grupo = s.substr(inicio, fim == std::string_view::npos ? s.npos : fim - inicio);
        for (char c : grupo)
            if (!digito(c)) return false;
        // "12.345.678" passes; "1234.567" fails on its first group and "1.23" on its second.
        if (primeiro ? (grupo.empty() || grupo.size() > 3 || grupo[0] == '0') : grupo.size() != 3) return false;
        primeiro = false;
        if (fim == std::string_view::npos) return true;
        inicio = fim + 1;
    }
}

std::string digitosDe(__int128 v) {
    if (v < 0) v = -v;
    std::string s;
    // The body runs at least once, so zero gives "0" and not an empty text.
    do {
        s.insert(s.begin(), char('0' + int(v % 10)));
        v /= 10;
    } while (v != 0);
    return s;
}

}  // namespace

std::optional<Decimal> Decimal::ler(std::string_view texto, char separadorDecimal, char separadorMilhar) {
    while (!texto.empty() && (texto.front() == ' ' || texto.front() == '\t')) texto.remove_prefix(1);
    while (!texto.empty() && (texto.back() == ' ' || texto.back() == '\t')) texto.remove_suffix(1);
    bool negativo = false;
    if (!texto.empty() && (texto.front() == '-' || texto.front() == '+')) {
        negativo = texto.front() == '-';
        texto.remove_prefix(1);
    }
    if (texto.empty()) return std::nullopt;
    // This pass only counts separators and refuses foreign characters; where the separators stand
    // is judged afterwards, when the counts tell which reading applies.
    size_t decimais = 0, milhares = 0;
    for (char c : texto) {
        if (c == separadorDecimal) ++decimais;
        else if (separadorMilhar != 0 && c == separadorMilhar) ++milhares;
        else if (!digito(c)) return std::nullopt;
    }
    if (decimais > 1) return std::nullopt;

    std::string_view inteira = texto, fracao;
    bool temFracao = false;
    if (decimais == 1) {
        const size_t p = texto.find(separadorDecimal);
        inteira = texto.substr(0, p);
        fracao = texto.substr(p + 1);
        temFracao = true;
        // After a decimal separator no grouping is accepted, so "1,234.5" is refused with the
        // Brazilian separators.
        if (fracao.find(separadorMilhar) != std::string_view::npos) return std::nullopt;
        if (inteira.find(separadorMilhar) != std::string_view::npos && !agrupado(inteira, separadorMilhar))
            return std::nullopt;
    } else if (milhares > 0 && !agrupado(texto, separadorMilhar)) {
        // One separator that groups nothing: the decimal point of "1234.56".
        if (milhares > 1) return std::nullopt;
        // "0.500" also comes here, because a group cannot start with 0, and reads as 0,500.
        // "1.234" does group, so it never gets here and reads as 1234.
        const size_t p = texto.find(separadorMilhar);
        inteira = texto.substr(0, p);
        fracao = texto.substr(p + 1);
        temFracao = true;
    }
    // Digits are needed on both sides of the decimal separator: ",5" and "5," are refused.
    if (inteira.empty() || (temFracao && fracao.empty())) return std::nullopt;

    __int128 unidades = 0;
    int significativos = 0;
    const auto somar = [&](char c) {
        if (c == separadorMilhar) return true;
        // Leading zeros do not use up the digit limit: "0,001" has one significant digit, 1 unit
        // and 3 places. The limit is tested before the multiplication, so the count cannot
        // overflow.
        if (unidades != 0 || c != '0') ++significativos;
        if (significativos > kMaxDigitos) return false;
        unidades = unidades * 10 + (c - '0');
        return true;
    };
    for (char c : inteira)
        if (!somar(c)) return std::nullopt;
    // The fraction continues the same count: "12,34" becomes 1234 units with 2 places.
    for (char c : fracao)
        if (!somar(c)) return std::nullopt;
    if (int(fracao.size()) > kMaxCasas) return std::nullopt;
    return Decimal(negativo ? -unidades : unidades, int(fracao.size()));
}

std::optional<Decimal> Decimal::deDouble(double valor) {
    if (!std::isfinite(valor)) return std::nullopt;
    // Fixed notation of a double can run past 300 characters, at either end of its range, and the
    // buffer holds that. ler then refuses what exceeds its digits or places, so 1e40 gives
    // nullopt.
    char buf[400];
    // Fixed notation, shortest digits that read back to the same double.
    const auto [fim, erro] = std::to_chars(buf, buf + sizeof buf, valor, std::chars_format::fixed);
    if (erro != std::errc()) return std::nullopt;
    return ler(std::string_view(buf, size_t(fim - buf)), '.', 0);
}

Decimal Decimal::comCasas(int casas) const {
    // Only ever adds places; a number that already has as many or more comes back unchanged. 1,5
    // asked for 3 places goes from 15 units to 1500.
    if (casas <= casas_) return *this;
    if (casas > kMaxCasas) foraDoAlcance();
    const __int128 fator = potencia10(casas - casas_);
    __int128 r;
    if (__builtin_mul_overflow(unidades_, fator, &r) || !cabe(r, casas)) foraDoAlcance();
    return Decimal(r, casas);
}

Decimal Decimal::operator+(const Decimal& outro) const {
    const int casas = std::max(casas_, outro.casas_);
    // 1,5 + 0,25 becomes 150 + 25 units of two places, 1,75.
    const Decimal a = comCasas(casas), b = outro.comCasas(casas);
    __int128 r;
    if (__builtin_add_overflow(a.unidades_, b.unidades_, &r) || !cabe(r, casas)) foraDoAlcance();
    return Decimal(r, casas);
}

Decimal Decimal::operator-() const { return Decimal(-unidades_, casas_); }

Decimal Decimal::operator-(const Decimal& outro) const { return *this + -outro; }

Decimal Decimal::operator*(const Decimal& outro) const {
    __int128 r;
    // Places add up in a product: 1,5 x 0,25 is 15 x 25 = 375 units with 3 places, 0,375.
    const int casas = casas_ + outro.casas_;
    if (__builtin_mul_overflow(unidades_, outro.unidades_, &r) || !cabe(r, casas)) foraDoAlcance();
    return Decimal(r, casas);
}

Decimal Decimal::dividido100() const {
    // The units stay as they are and only the places grow by two, so the place limit is what can
    // fail here.
    if (!cabe(unidades_, casas_ + 2)) foraDoAlcance();
    return Decimal(unidades_, casas_ + 2);
}

Decimal Decimal::arredondado(int casas) const {
    if (casas < 0 || casas >= casas_) return *this;
    const __int128 divisor = potencia10(casas_ - casas);
    __int128 q = unidades_ / divisor;  // toward zero
    __int128 resto = unidades_ % divisor;
    if (resto < 0) resto = -resto;
    // More than half away, or exactly half with an odd quotient: away from zero.
    if (resto * 2 > divisor || (resto * 2 == divisor && q % 2 != 0)) q += unidades_ < 0 ? -1 : 1;
    return Decimal(q, casas);
}

int Decimal::digitosInteiros() const {
    const std::string d = digitosDe(unidades_);
    // 123,45 has 5 digits less 2 places, 3; 0,05 would give -1, hence the minimum.
    return std::max(1, int(d.size()) - casas_);
}

int Decimal::comparar(const Decimal& outro) const {
    const int casas = std::max(casas_, outro.casas_);
    // Bringing both to the same places can overflow, so a comparison may throw just as a sum does.
    const __int128 a = comCasas(casas).unidades_, b = outro.comCasas(casas).unidades_;
    return a < b ? -1 : a > b ? 1 : 0;
}

std::string Decimal::texto(int casas, char separadorDecimal, char separadorMilhar) const {
    const Decimal v = arredondado(casas).comCasas(casas);
    std::string d = digitosDe(v.unidades_);
    // Pads so that one digit is left before the separator: 5 units with 2 places become "005" and
    // then "0,05".
    if (int(d.size()) <= casas) d.insert(0, size_t(casas + 1) - d.size(), '0');
    const std::string inteira = d.substr(0, d.size() - size_t(casas));
    std::string s;
    for (size_t i = 0; i < inteira.size(); ++i) {
        if (i > 0 && separadorMilhar != 0 && (inteira.size() - i) % 3 == 0) s += separadorMilhar;
        s += inteira[i];
    }
    if (casas > 0) s += separadorDecimal + d.substr(d.size() - size_t(casas));
    // The sign is taken after rounding, so -0,001 with two places writes "0,00" without a minus.
    return (v.unidades_ < 0 ? "-" : "") + s;
}

std::string Decimal::textoEntre(int minimo, int maximo, char separadorDecimal, char separadorMilhar) const {
    Decimal v = arredondado(maximo);
    int casas = std::max(v.casas_, minimo);
    v = v.comCasas(casas);
    // With 2 to 4 places, 0,1200 loses two zeros and stops at 0,12, while 60 was first widened to
    // 60,00 and loses none.
    while (casas > minimo && v.unidades_ % 10 == 0) {
        v = Decimal(v.unidades_ / 10, --casas);
    }
    return v.texto(casas, separadorDecimal, separadorMilhar);
}

}  // namespace taxparams
