/*
 * Converts between the parts of a boleto, its 44-digit bar code and its 47-digit digitable line,
 * and checks the digits that protect both. montarCodigoBarras joins the parts and lets digitoGeral
 * supply the fifth digit; linhaDigitavel regroups a valid code into fields closed by modulo10, and
 * codigoBarrasDaLinha undoes that. codigoBarrasValido guards both directions, so neither returns a
 * result built on a code whose general digit fails. The date functions supply the factor and the
 * printed form of dates.
 */
#include "payment/boleto/codigobarras.h"

#include <cstdio>
#include <stdexcept>

namespace boleto {

namespace {

using namespace std::chrono;

// An empty text gives false, so a caller that checks no length still rejects it.
bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

// Day 0 of the factor count.
constexpr sys_days kBase = sys_days{year{1997} / October / 7};

}  // namespace

// Expects digits only and does not check. For "237": 7x2=14 adds 1+4, 3x1 adds 3, 2x2 adds 4; the
// sum is 12 and the digit 10-2=8.
int modulo10(std::string_view digits) {
    int sum = 0;
    int weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        const int p = (*it - '0') * weight;
        sum += p / 10 + p % 10;
        weight = weight == 2 ? 1 : 2;
    }
    const int r = 10 - sum % 10;
    return r == 10 ? 0 : r;
}

// The digit check runs after the fifth character is dropped, so that character is not examined
// here; codigoBarrasValido tests all 44 beforehand.
int digitoGeral(std::string_view codigo) {
    std::string digits(codigo);
    if (digits.size() == 44) digits.erase(4, 1);
    if (digits.size() != 43 || !allDigits(digits))
        throw std::invalid_argument("Código de barras deve ter 44 dígitos.");
    int sum = 0;
    int weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == 9 ? 2 : weight + 1;
    }
    // Remainders 0 and 1 give 11 and 10, which do not fit one digit and become 1. A remainder of
    // 10 also gives 1.
    const int r = 11 - sum % 11;
    return (r == 0 || r == 10 || r == 11) ? 1 : r;
}

int fatorVencimento(Data vencimento) {
    if (!vencimento.ok()) throw std::invalid_argument("Data de vencimento inválida.");
    const long days = (sys_days{vencimento} - kBase).count();
    if (days < 1000) throw std::invalid_argument("Data de vencimento anterior a 03/07/2000.");
    // Day 9999 gives 8999+1000=9999; day 10000 gives 9000 mod 9000 = 0, plus 1000, so the count
    // restarts.
    return int((days - 1000) % 9000 + 1000);
}

Data ultimoVencimentoExpressavel(Data hoje) {
    const long dias = (sys_days{hoje} - kBase).count();
    // Whole cycles completed before hoje. Day 10000 gives 1, so the last day is
    // 1000+9000+8999=18999.
    const long ciclos = dias < 1000 ? 0 : (dias - 1000) / 9000;
    return Data{kBase + days{1000 + ciclos * 9000 + 8999}};
}

std::string montarCodigoBarras(std::string_view banco, int fator, int64_t valorCentavos, std::string_view campoLivre,
                               char moeda) {
    if (banco.size() != 3 || !allDigits(banco)) throw std::invalid_argument("Código do banco deve ter 3 dígitos.");
    if (moeda < '0' || moeda > '9') throw std::invalid_argument("Código da moeda inválido.");
    if (fator != 0 && (fator < 1000 || fator > 9999)) throw std::invalid_argument("Fator de vencimento inválido.");
    if (valorCentavos < 0 || valorCentavos > 9'999'999'999LL)
        throw std::invalid_argument("Valor fora do intervalo do código de barras.");
    if (campoLivre.size() != 25 || !allDigits(campoLivre))
        throw std::invalid_argument("Campo livre deve ter 25 dígitos.");
    // Four digits of factor, ten of amount and the terminator. The range checks above keep both
    // numbers within their widths: factor 0 and 12345 cents give "00000000012345".
    char middle[15];
    std::snprintf(middle, sizeof middle, "%04d%010lld", fator, static_cast<long long>(valorCentavos));
    std::string codigo;
    codigo.reserve(44);
    codigo.append(banco);
    codigo.push_back(moeda);
    codigo.append(middle);
    codigo.append(campoLivre);
    // At this point codigo has 3+1+14+25=43 digits, the form digitoGeral accepts without the check
    // digit. Inserting at index 4 moves the factor, amount and free field one place right.
    codigo.insert(codigo.begin() + 4, char('0' + digitoGeral(codigo)));
    return codigo;
}

bool codigoBarrasValido(std::string_view codigo) {
    // The first two tests keep digitoGeral from throwing, so bad input gives false.
    return codigo.size() == 44 && allDigits(codigo) && digitoGeral(codigo) == codigo[4] - '0';
}

std::string linhaDigitavel(std::string_view c) {
    if (!codigoBarrasValido(c)) throw std::invalid_argument("Código de barras inválido.");
    // The free field starts at index 19: its first five digits join bank and currency here, and
    // the other twenty fill the next two fields.
    const std::string f1 = std::string(c.substr(0, 4)) + std::string(c.substr(19, 5));
    const std::string f2(c.substr(24, 10));
    const std::string f3(c.substr(34, 10));
    std::string l;
    l.reserve(54);
    l += f1.substr(0, 5) + '.' + f1.substr(5) + char('0' + modulo10(f1)) + ' ';
    l += f2.substr(0, 5) + '.' + f2.substr(5) + char('0' + modulo10(f2)) + ' ';
    l += f3.substr(0, 5) + '.' + f3.substr(5) + char('0' + modulo10(f3)) + ' ';
    l += c[4];
    l += ' ';
    l += c.substr(5, 14);
    return l;
}

std::string codigoBarrasDaLinha(std::string_view linha) {
    std::string d;
    for (char ch : linha) {
        if (ch == ' ' || ch == '.') continue;
        if (ch < '0' || ch > '9') throw std::invalid_argument("Linha digitável contém caracteres inválidos.");
        d.push_back(ch);
    }
    if (d.size() != 47) throw std::invalid_argument("Linha digitável deve ter 47 dígitos.");
    // Check digits sit at 9, 20 and 31, the general digit at 32, and factor with amount from 33 to
    // 46.
    const std::string f1 = d.substr(0, 9), f2 = d.substr(10, 10), f3 = d.substr(21, 10);
    if (modulo10(f1) != d[9] - '0' || modulo10(f2) != d[20] - '0' || modulo10(f3) != d[31] - '0')
        throw std::invalid_argument("Dígito verificador de campo da linha digitável não confere.");
    const std::string codigo = f1.substr(0, 4) + d[32] + d.substr(33, 14) + f1.substr(4) + f2 + f3;
    if (!codigoBarrasValido(codigo))
        throw std::invalid_argument("Dígito verificador geral da linha digitável não confere.");
    return codigo;
}

std::optional<Data> lerData(std::string_view t) {
    // The length test protects the fixed indexes, and the digit tests below keep std::stoi from
    // throwing.
    if (t.size() != 10 || t[2] != '/' || t[5] != '/') return std::nullopt;
    const std::string_view dd = t.substr(0, 2), mm = t.substr(3, 2), yy = t.substr(6, 4);
    if (!allDigits(dd) || !allDigits(mm) || !allDigits(yy)) return std::nullopt;
    const Data d{year{std::stoi(std::string(yy))}, month{unsigned(std::stoi(std::string(mm)))},
                 day{unsigned(std::stoi(std::string(dd)))}};
    // Rejects well-formed text that is no calendar day, such as 31/02/2024.
    if (!d.ok()) return std::nullopt;
    return d;
}

std::string formatarData(Data d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", unsigned(d.day()), unsigned(d.month()), int(d.year()));
    return buf;
}

}  // namespace boleto
