#include "payment/boleto/titulo.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace boleto {

namespace {

using namespace std::chrono;

bool allDigits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

[[noreturn]] void falha(const std::string& mensagem) { throw std::invalid_argument(mensagem); }

// A number field of the record: digits only, at most size of them, padded
// with zeros on the left.
std::string campo(std::string_view valor, size_t size, const char* nome) {
    if (!allDigits(valor)) falha(std::string(nome) + " deve conter só dígitos.");
    if (valor.size() > size)
        falha(std::string(nome) + " deve ter no máximo " + std::to_string(size) + " dígitos.");
    return std::string(size - valor.size(), '0') + std::string(valor);
}

// "12345-7" -> number "12345", check digit "7"; "12345" -> no check digit.
struct ComDigito {
    std::string numero;
    std::string digito;
};
ComDigito separarDigito(std::string_view valor) {
    const size_t dash = valor.find('-');
    if (dash == std::string_view::npos) return {std::string(valor), {}};
    return {std::string(valor.substr(0, dash)), std::string(valor.substr(dash + 1))};
}

// Modulo 11 over weights 2..maxWeight from the right; returns sum mod 11.
int resto11(std::string_view digits, int maxWeight) {
    int sum = 0, weight = 2;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        sum += (*it - '0') * weight;
        weight = weight == maxWeight ? 2 : weight + 1;
    }
    return sum % 11;
}

char digito(int d) { return char('0' + d); }

BoletoCalculado base(const TituloBoleto& t, const char* nomeBanco) {
    BoletoCalculado c;
    c.bancoComDigito = t.banco + "-" + digito(digitoBanco(t.banco));
    c.nomeBanco = nomeBanco;
    return c;
}

// Itaú (341), its boleto manual: carteira (3), nosso número (8), DAC of
// agência/conta/carteira/nosso número, agência (4), conta (5), DAC of
// agência/conta, 000. For the wallets 126, 131, 146, 150 and 168 the first
// DAC covers carteira and nosso número only. Every DAC is modulo 10.
BoletoCalculado itau(const TituloBoleto& t) {
    BoletoCalculado c = base(t, "Itaú");
    const std::string agencia = campo(t.agencia, 4, "Agência");
    const ComDigito conta = separarDigito(t.conta);
    const std::string numeroConta = campo(conta.numero, 5, "Conta");
    const std::string carteira = campo(t.carteira.empty() ? "109" : t.carteira, 3, "Carteira");
    const std::string nn = campo(t.nossoNumero, 8, "Nosso número");
    const int dacConta = modulo10(agencia + numeroConta);
    if (!conta.digito.empty() && conta.digito != std::string(1, digito(dacConta)))
        falha("Dígito da conta não confere com agência e conta (esperado " + std::string(1, digito(dacConta)) + ").");
    const bool soCarteira = carteira == "126" || carteira == "131" || carteira == "146" || carteira == "150" ||
                            carteira == "168";
    const int dacNN = modulo10(soCarteira ? carteira + nn : agencia + numeroConta + carteira + nn);
    c.campoLivre = carteira + nn + digito(dacNN) + agencia + numeroConta + digito(dacConta) + "000";
    c.nossoNumero = carteira + "/" + nn + "-" + digito(dacNN);
    c.agenciaCodigo = agencia + "/" + numeroConta + "-" + digito(dacConta);
    c.carteira = carteira;
    return c;
}

// Caixa (104), SIGCB bar-code layout: código do beneficiário (6) and its DV,
// nosso número positions 3-5, constant 1 (1 registered, 2 unregistered),
// positions 6-8, constant 2 (4: issued by the beneficiary), positions 9-17,
// DV of the free field. The 17-digit nosso número is those two constants
// followed by 15 digits. DVs are modulo 11 with weights 2 to 9, above 9 giving 0.
int dvCaixa(std::string_view digits) {
    const int r = 11 - resto11(digits, 9);
    return r > 9 ? 0 : r;
}

BoletoCalculado caixa(const TituloBoleto& t) {
    BoletoCalculado c = base(t, "CAIXA");
    if (t.convenio.empty()) falha("Banco 104: informe o código do beneficiário.");
    const std::string agencia = campo(t.agencia, 4, "Agência");
    const std::string beneficiario = campo(t.convenio, 6, "Código do beneficiário");
    const char modalidade = t.registrado ? '1' : '2';
    std::string nn;
    if (t.nossoNumero.size() == 17) {
        nn = campo(t.nossoNumero, 17, "Nosso número");
        if (nn[0] != modalidade || nn[1] != '4')
            falha(std::string("Nosso número de 17 dígitos deve começar por ") + modalidade + "4.");
    } else {
        nn = std::string(1, modalidade) + "4" + campo(t.nossoNumero, 15, "Nosso número");
    }
    const std::string dvBeneficiario(1, digito(dvCaixa(beneficiario)));
    const std::string livre = beneficiario + dvBeneficiario + nn.substr(2, 3) + nn[0] + nn.substr(5, 3) + nn[1] +
                              nn.substr(8, 9);
    c.campoLivre = livre + digito(dvCaixa(livre));
    c.nossoNumero = nn.substr(0, 2) + "/" + nn.substr(2) + "-" + digito(dvCaixa(nn));
    c.agenciaCodigo = agencia + "/" + beneficiario + "-" + dvBeneficiario;
    c.carteira = t.registrado ? "RG" : "SR";
    return c;
}

// Banestes (021), the ASBACE key: nosso número (8), conta corrente (11), tipo
// de cobrança (1, the wallet), bank code 021, then two DVs: the first modulo
// 10 of the 23 digits; the second modulo 11 with weights 2 to 7 over the 23
// digits and the first DV, where remainder 0 gives 0, remainder 1 adds one to
// the first DV (10 becoming 0) and is computed again, and any other gives 11
// minus the remainder.
BoletoCalculado banestes(const TituloBoleto& t) {
    BoletoCalculado c = base(t, "BANESTES");
    const std::string agencia = campo(t.agencia, 4, "Agência");
    const std::string nn = campo(t.nossoNumero, 8, "Nosso número");
    const ComDigito conta = separarDigito(t.conta);
    const std::string numeroConta = campo(conta.numero + conta.digito, 11, "Conta");
    const std::string tipo = campo(t.carteira.empty() ? "2" : t.carteira, 1, "Carteira");
    const std::string chave = nn + numeroConta + tipo + "021";
    int dv1 = modulo10(chave);
    int dv2 = 0;
    for (;;) {
        const int r = resto11(chave + digito(dv1), 7);
        if (r == 0) { dv2 = 0; break; }
        if (r != 1) { dv2 = 11 - r; break; }
        dv1 = (dv1 + 1) % 10;
    }
    c.campoLivre = chave + digito(dv1) + digito(dv2);
    c.nossoNumero = nn;
    c.agenciaCodigo = agencia + "/" + conta.numero + (conta.digito.empty() ? "" : "-" + conta.digito);
    c.carteira = tipo;
    return c;
}

// HSBC (399). Registered charge (CSB): nosso número (10) and its DV (modulo 11
// with weights 2 to 7, remainders 0 and 1 giving 0), agência (4), conta de
// cobrança (7), carteira 00, application code 1. Unregistered charge (CNR):
// código do beneficiário (7), código do documento (13), due date as day of
// the year (3) and last digit of the year, 0000 without due date, application
// code 2.
BoletoCalculado hsbc(const TituloBoleto& t) {
    BoletoCalculado c = base(t, "HSBC");
    const std::string agencia = campo(t.agencia, 4, "Agência");
    if (!t.registrado) {
        if (t.convenio.empty()) falha("Banco 399 sem registro: informe o código do beneficiário.");
        const std::string beneficiario = campo(t.convenio, 7, "Código do beneficiário");
        const std::string documento = campo(t.nossoNumero, 13, "Nosso número");
        std::string juliano = "0000";
        if (t.vencimento) {
            const Data v = *t.vencimento;
            const int dia = int((sys_days{v} - sys_days{v.year() / January / 1}).count()) + 1;
            char buf[16];
            std::snprintf(buf, sizeof buf, "%03d%d", dia, int(v.year()) % 10);
            juliano = buf;
        }
        c.campoLivre = beneficiario + documento + juliano + "2";
        c.nossoNumero = documento;
        c.agenciaCodigo = beneficiario;
        c.carteira = "CNR";
        return c;
    }
    const ComDigito conta = separarDigito(t.conta);
    const std::string numeroConta = campo(conta.numero + conta.digito, 7, "Conta");
    const std::string nn = campo(t.nossoNumero, 10, "Nosso número");
    const int r = resto11(nn, 7);
    const char dv = digito(r < 2 ? 0 : 11 - r);
    c.campoLivre = nn + dv + agencia + numeroConta + "00" + "1";
    c.nossoNumero = nn + "-" + dv;
    c.agenciaCodigo = agencia + "/" + numeroConta;
    c.carteira = "CSB";
    return c;
}

}  // namespace

int digitoBanco(std::string_view banco) {
    if (banco.size() != 3 || !allDigits(banco)) falha("Código do banco deve ter 3 dígitos.");
    const int r = 11 - resto11(banco, 4);
    return r >= 10 ? 0 : r;
}

BoletoCalculado calcularBoleto(const TituloBoleto& t) {
    if (t.banco.size() != 3 || !allDigits(t.banco)) falha("Código do banco deve ter 3 dígitos.");
    BoletoCalculado c;
    if (t.banco == "341") c = itau(t);
    else if (t.banco == "104") c = caixa(t);
    else if (t.banco == "021") c = banestes(t);
    else if (t.banco == "399") c = hsbc(t);
    else falha("Banco " + t.banco + " não tem regra de campo livre neste módulo.");
    if (t.vencimento) {
        const Data hoje{std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
        const Data limite = ultimoVencimentoExpressavel(hoje);
        if (sys_days{*t.vencimento} > sys_days{limite})
            falha("Vencimento " + formatarData(*t.vencimento) + " além do que o fator de vencimento expressa (até " +
                  formatarData(limite) + ").");
    }
    const int fator = t.vencimento ? fatorVencimento(*t.vencimento) : 0;
    c.codigoBarras = montarCodigoBarras(t.banco, fator, t.valorCentavos, c.campoLivre);
    c.linhaDigitavel = linhaDigitavel(c.codigoBarras);
    return c;
}

ModeloBoleto escolherModelo(std::string_view banco, bool registrado) {
    if (banco == "399" && !registrado) return ModeloBoleto::TBoletoSemRegistro;
    if (banco == "104") return ModeloBoleto::TBoleto104;
    if (banco == "021") return ModeloBoleto::TBoleto021;
    return ModeloBoleto::TBoleto;
}

const char* nomeModelo(ModeloBoleto m) {
    switch (m) {
        case ModeloBoleto::TBoleto: return "TBoleto";
        case ModeloBoleto::TBoleto104: return "TBoleto104";
        case ModeloBoleto::TBoleto021: return "TBoleto021";
        case ModeloBoleto::TBoletoSemRegistro: return "TBoletoSemRegistro";
    }
    return "";
}

std::optional<int64_t> lerValor(std::string_view texto) {
    std::string inteiro, fracao;
    const size_t virgula = texto.find(',');
    if (virgula != std::string_view::npos) {
        // Brazilian writing: dots group thousands, the comma starts the cents.
        std::string_view parte = texto.substr(0, virgula);
        fracao = std::string(texto.substr(virgula + 1));
        size_t grupo = 0;
        bool agrupado = parte.find('.') != std::string_view::npos;
        for (auto it = parte.rbegin(); it != parte.rend(); ++it) {
            if (*it == '.') {
                if (grupo != 3) return std::nullopt;
                grupo = 0;
                continue;
            }
            ++grupo;
            inteiro.insert(inteiro.begin(), *it);
        }
        if (agrupado && (grupo == 0 || grupo > 3)) return std::nullopt;
    } else {
        const size_t ponto = texto.find('.');
        inteiro = std::string(texto.substr(0, ponto));
        if (ponto != std::string_view::npos) fracao = std::string(texto.substr(ponto + 1));
    }
    if (!allDigits(inteiro) || fracao.size() > 2 || (!fracao.empty() && !allDigits(fracao))) return std::nullopt;
    if ((virgula != std::string_view::npos || texto.find('.') != std::string_view::npos) && fracao.empty())
        return std::nullopt;
    if (inteiro.size() > 12) return std::nullopt;
    while (fracao.size() < 2) fracao.push_back('0');
    return std::stoll(inteiro) * 100 + std::stoll(fracao);
}

std::string formatarValor(int64_t centavos) {
    const bool negativo = centavos < 0;
    const uint64_t v = negativo ? uint64_t(-centavos) : uint64_t(centavos);
    std::string inteiro = std::to_string(v / 100);
    for (int i = int(inteiro.size()) - 3; i > 0; i -= 3) inteiro.insert(size_t(i), ".");
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02u", unsigned(v % 100));
    return (negativo ? "-" : "") + inteiro + "," + cents;
}

}  // namespace boleto
