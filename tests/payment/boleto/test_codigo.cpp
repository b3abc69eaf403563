// Bar code, digitable line and the banks' free fields, against the FEBRABAN
// factor table and the check digits of the banks' published examples.
#include "payment/boleto/codigobarras.h"
#include "payment/boleto/titulo.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace boleto;
using namespace std::chrono;

// Checks the boleto arithmetic from its parts up to the whole: the due-date factor, the check
// digits, then the complete code calcularBoleto() builds for four banks and the way back from the
// digitable line. itauManual() supplies a valid record, and the refusal tests spoil one field and
// start again from a fresh copy, so a throw can be put down to that field. The last tests cover
// the choice of layout and the text forms of amounts and dates. Expected values are written out as
// literals, so a change in a calculation shows up as a difference in digits.
Data dia(int d, unsigned m, int y) { return Data{year{y}, month{m}, day{unsigned(d)}}; }

TEST(FatorVencimento, FebrabanTable) {
    struct Caso {
        Data data;
        int fator;
    };
    // The first factors, two dates of the standard's own list, the last day of
    // the first cycle and the restart on 22/02/2025.
    const std::vector<Caso> casos = {
        {dia(3, 7, 2000), 1000},  {dia(4, 7, 2000), 1001},  {dia(5, 7, 2000), 1002},
        {dia(1, 5, 2002), 1667},  {dia(17, 11, 2010), 4789}, {dia(21, 2, 2025), 9999},
        {dia(22, 2, 2025), 1000}, {dia(23, 2, 2025), 1001},  {dia(31, 12, 2025), 1312},
    };
    // The factor is 1000 plus the days since the start of the cycle. 17/11/2010 is 3,789 days
    // after 03/07/2000, hence 4789. 21/02/2025 reaches 9999, and as a fifth digit does not fit,
    // the next day starts at 1000 again.
    for (const Caso& c : casos) EXPECT_EQ(fatorVencimento(c.data), c.fator) << formatarData(c.data);
    // One day before the first factor there is nothing to encode, so the date is refused instead
    // of giving 999.
    EXPECT_THROW(fatorVencimento(dia(2, 7, 2000)), std::invalid_argument);
}

TEST(DigitoGeral, ZeroTenAndElevenGiveOne) {
    // sum mod 11 = 0 gives 11, sum mod 11 = 1 gives 10: both become 1.
    EXPECT_EQ(digitoGeral("3419337406812415868344978690736625851781286"), 1);
    // These inputs have 43 digits, the code without its check digit; the pair below has all 44 and
    // differs only at position 5 (2 and 7). The function has to accept both lengths.
    EXPECT_EQ(digitoGeral("3419405259435189991330361481100457721851822"), 1);
    // The digit at position 5 of a 44-digit code is not part of its own sum.
    EXPECT_EQ(digitoGeral("34192478900002952951101234567880057123457000"),
              digitoGeral("34197478900002952951101234567880057123457000"));
}

// Weights 2 and 1 alternate from the right, and the digits of each product are added. For
// 005712345 that is 1+4+6+2+2+7+1 = 23, and 7 are missing to 30. For "0" nothing is missing, so
// the digit is 0 and not 10.
TEST(Modulo10, FieldCheckDigits) {
    struct Caso {
        const char* digitos;
        int dv;
    };
    // Itaú's manual: agência 0057 and conta 12345 give 7; with carteira 110 and
    // nosso número 12345678, 8.
    for (const Caso& c : std::vector<Caso>{{"005712345", 7}, {"00571234511012345678", 8}, {"0", 0}, {"5", 9},
                                           {"9", 1}, {"341911012", 1}})
        EXPECT_EQ(modulo10(c.digitos), c.dv) << c.digitos;
}

// Weights 2, 3, 4 from the right, modulo 11. 341 gives 2+12+12 = 26, remainder 4, digit 7. 104
// gives 12, remainder 1, and the resulting 10 is printed as 0, whereas digitoGeral turns 10 into
// 1.
TEST(DigitoBanco, PrintedBankCodes) {
    for (const auto& [banco, dv] : std::vector<std::pair<std::string, int>>{
             {"341", 7}, {"104", 0}, {"001", 9}, {"237", 2}, {"399", 9}, {"021", 3}, {"033", 7}})
        EXPECT_EQ(digitoBanco(banco), dv) << banco;
}

TituloBoleto itauManual() {
    TituloBoleto t;
    t.banco = "341";
    t.agencia = "0057";
    // The 7 is the modulo 10 digit of agência and conta together (005712345). Changing either one
    // means working it out again, or calcularBoleto refuses the record.
    t.conta = "12345-7";
    t.carteira = "110";
    t.nossoNumero = "12345678";
    t.vencimento = dia(17, 11, 2010);
    t.valorCentavos = 295295;
    return t;
}

// A factor has 9,000 values: a due date past the last day of the cycle that holds
// today wraps to a factor a bank reads as a date of this cycle.
TEST(FatorVencimento, LastDueDateTheFactorExpresses) {
    struct Caso {
        Data hoje, ultimo;
    };
    const std::vector<Caso> casos = {
        {dia(1, 1, 1999), dia(21, 2, 2025)},   // before the first cycle: the first one counts
        {dia(3, 7, 2000), dia(21, 2, 2025)},   {dia(21, 2, 2025), dia(21, 2, 2025)},
        {dia(22, 2, 2025), dia(13, 10, 2049)}, {dia(15, 12, 2026), dia(13, 10, 2049)},
        {dia(13, 10, 2049), dia(13, 10, 2049)}, {dia(14, 10, 2049), dia(4, 6, 2074)},
    };
    // The answer stays the same throughout a cycle and jumps 9,000 days at its end: 13/10/2049 is
    // its own last day, while 14/10/2049 already gives 04/06/2074.
    for (const Caso& c : casos)
        EXPECT_EQ(ultimoVencimentoExpressavel(c.hoje), c.ultimo) << formatarData(c.hoje);
    // 31/12/2050 wraps to 1443, which a bank reads as 11/05/2026.
    EXPECT_EQ(fatorVencimento(dia(31, 12, 2050)), 1443);
    // Both dates lie 443 days after the start of their cycle, 14/10/2049 and 22/02/2025, so the
    // factor alone cannot tell them apart.
    EXPECT_EQ(fatorVencimento(dia(11, 5, 2026)), 1443);

    // A boleto is refused past the window of today's cycle, and made up to its last day.
    const Data hoje{floor<days>(system_clock::now())};
    TituloBoleto t = itauManual();
    // A cycle holds 9,000 days counting today, so its last day is at most 8,999 days ahead. Adding
    // 9,000 passes it whatever day the test runs on.
    t.vencimento = Data{sys_days{hoje} + days{9000}};
    // Caught by hand because EXPECT_THROW would not show the message, which must name the last
    // date that is still accepted.
    try {
        calcularBoleto(t);
        ADD_FAILURE() << "a due date 9,000 days ahead was encoded";
    } catch (const std::invalid_argument& e) {
        EXPECT_NE(std::string(e.what()).find("além do que o fator de vencimento expressa (até " +
                                             formatarData(ultimoVencimentoExpressavel(hoje)) + ")"),
                  std::string::npos)
            << e.what();
    }
    t.vencimento = ultimoVencimentoExpressavel(hoje);
    // Offset 5 follows the bank (3 digits), the currency (1) and the general check digit (1); the
    // factor takes the next four.
    EXPECT_EQ(calcularBoleto(t).codigoBarras.substr(5, 4), "9999");
}

TEST(Itau, ManualExampleGivesItsCheckDigitsAndCode) {
    const BoletoCalculado c = calcularBoleto(itauManual());
    EXPECT_EQ(c.bancoComDigito, "341-7");
    EXPECT_EQ(c.nossoNumero, "110/12345678-8");
    EXPECT_EQ(c.agenciaCodigo, "0057/12345-7");
    // The 25 digits are carteira 110, nosso número 12345678 and its digit 8, agência 0057, conta
    // 12345 and its digit 7, then 000.
    EXPECT_EQ(c.campoLivre, "1101234567880057123457000");
    EXPECT_EQ(c.codigoBarras, "34192478900002952951101234567880057123457000");
    // The first three fields carry the bank, the currency and the free field, each closed by its
    // own modulo 10 digit: 341911012 gives 1. After them come the general digit 2 and the factor
    // with the amount, 4789 and 0000295295.
    EXPECT_EQ(c.linhaDigitavel, "34191.10121 34567.880058 71234.570001 2 47890000295295");
    EXPECT_EQ(codigoBarrasDaLinha(c.linhaDigitavel), c.codigoBarras);
}

TEST(Itau, WrongAccountDigitAndOversizedFieldsAreRefused) {
    TituloBoleto t = itauManual();
    t.conta = "12345-6";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
    t = itauManual();
    // Nine digits, while the free field has room for eight; the number must be refused and not cut
    // short.
    t.nossoNumero = "123456789";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
    t = itauManual();
    t.agencia = "00A7";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
    t = itauManual();
    t.valorCentavos = 10'000'000'000LL;  // R$ 100 million does not fit ten digits
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
    t = itauManual();
    t.banco = "999";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
}

TEST(Itau, NoDueDateGivesFactorZero) {
    TituloBoleto t = itauManual();
    t.vencimento.reset();
    t.valorCentavos = 100;
    const BoletoCalculado c = calcularBoleto(t);
    // Four digits of factor and ten of amount. 0000 cannot be confused with a date, since the
    // factors of dates start at 1000.
    EXPECT_EQ(c.codigoBarras.substr(5, 14), "00000000000100");
    EXPECT_TRUE(codigoBarrasValido(c.codigoBarras));
}

TEST(Caixa, SigcbFreeField) {
    TituloBoleto t;
    t.banco = "104";
    t.agencia = "1234";
    t.convenio = "005507";
    t.nossoNumero = "19";
    t.vencimento = dia(1, 5, 2002);
    t.valorCentavos = 100000;
    const BoletoCalculado c = calcularBoleto(t);
    EXPECT_EQ(c.bancoComDigito, "104-0");
    EXPECT_EQ(c.agenciaCodigo, "1234/005507-7");
    // Reads as convênio 005507 and its digit 7, then 000, 1, 000, 4, 000000019 and a final digit
    // 0. The 1 and the 4 are the two digits of the prefix 14, placed between the parts of the
    // 15-digit number.
    EXPECT_EQ(c.campoLivre, "0055077000100040000000190");
    EXPECT_EQ(c.nossoNumero, "14/000000000000019-7");
    EXPECT_EQ(c.linhaDigitavel, "10490.05505 77000.100048 00000.001909 3 16670000100000");
    // The same number given whole, and one that names the wrong charge kind.
    t.nossoNumero = "14000000000000019";
    EXPECT_EQ(calcularBoleto(t).campoLivre, c.campoLivre);
    t.nossoNumero = "24000000000000019";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
    // The convênio fills the start of the free field, so an empty one is an error and not a row of
    // zeros.
    t.convenio.clear();
    t.nossoNumero = "19";
    EXPECT_THROW(calcularBoleto(t), std::invalid_argument);
}

TEST(Banestes, AsbaceKeyDigits) {
    TituloBoleto t;
    t.banco = "021";
    t.agencia = "0001";
    t.conta = "1234567";
    t.vencimento = dia(1, 5, 2002);
    t.valorCentavos = 100;
    struct Caso {
        const char* nn;
        const char* livre;
    };
    // 00000003 hits remainder 1 in the second digit: the first goes from 5 to 6.
    for (const Caso& c : std::vector<Caso>{{"1", "0000000100001234567202177"}, {"3", "0000000300001234567202168"}}) {
        // The key is the number in 8 digits, the account in 11, then 2, 021 and two check digits.
        // For number 3 the first digit is 5, and the weighted sum 177 leaves remainder 1 modulo
        // 11, which gives no second digit. With 6 the sum is 179, remainder 3, digit 8, hence the
        // ending 68.
        t.nossoNumero = c.nn;
        EXPECT_EQ(calcularBoleto(t).campoLivre, c.livre) << c.nn;
    }
}

TEST(Hsbc, RegisteredAndUnregisteredFreeFields) {
    TituloBoleto t;
    t.banco = "399";
    t.agencia = "0123";
    t.conta = "1234567";
    t.nossoNumero = "1234567890";
    t.vencimento = dia(31, 12, 2024);
    t.valorCentavos = 5000;
    BoletoCalculado c = calcularBoleto(t);
    // The first 11 places hold the ten-digit number and a check digit. Only what follows is
    // compared here: agência 0123, conta 1234567 and 001.
    EXPECT_EQ(c.campoLivre.substr(11), "01231234567001");
    EXPECT_EQ(c.nossoNumero.substr(0, 11), "1234567890-");
    t.registrado = false;
    t.convenio = "7654321";
    t.nossoNumero = "42";
    c = calcularBoleto(t);
    EXPECT_EQ(c.campoLivre, "7654321" "0000000000042" "3664" "2");  // day 366 of 2024
    t.vencimento = dia(1, 1, 2025);
    // The four digits before the closing 2 are the day of the year and the last digit of the year:
    // 1 January 2025 gives 001 and 5. Without a due date they are 0000.
    EXPECT_EQ(calcularBoleto(t).campoLivre.substr(20), "00152");
    t.vencimento.reset();
    EXPECT_EQ(calcularBoleto(t).campoLivre.substr(20), "00002");
}

TEST(LinhaDigitavel, EveryMistypedDigitIsCaught) {
    const std::string linha = calcularBoleto(itauManual()).linhaDigitavel;
    int caught = 0, digits = 0;
    for (size_t i = 0; i < linha.size(); ++i) {
        if (linha[i] < '0' || linha[i] > '9') continue;
        ++digits;
        std::string errada = linha;
        // Raises one digit by one, with 9 going to 0, and leaves the dots and spaces in place.
        // Only this one change is tried at each position.
        errada[i] = char('0' + (linha[i] - '0' + 1) % 10);
        try {
            codigoBarrasDaLinha(errada);
        } catch (const std::invalid_argument&) {
            ++caught;
        }
    }
    // Fields of 10, 11 and 11 digits, the general digit, and 14 for factor and amount make 47. The
    // count guards against a loop that skips digits and would still report all of them as caught.
    EXPECT_EQ(digits, 47);
    EXPECT_EQ(caught, 47);
    EXPECT_THROW(codigoBarrasDaLinha("34191.10121"), std::invalid_argument);
}

TEST(Modelo, ChoiceOrder) {
    struct Caso {
        const char* banco;
        bool registrado;
        ModeloBoleto modelo;
    };
    // The registration flag decides only for bank 399 here; 104 and 341 give the same layout with
    // either value.
    for (const Caso& c : std::vector<Caso>{{"399", false, ModeloBoleto::TBoletoSemRegistro},
                                           {"399", true, ModeloBoleto::TBoleto},
                                           {"104", true, ModeloBoleto::TBoleto104},
                                           {"104", false, ModeloBoleto::TBoleto104},
                                           {"021", true, ModeloBoleto::TBoleto021},
                                           {"341", true, ModeloBoleto::TBoleto},
                                           {"341", false, ModeloBoleto::TBoleto}})
        EXPECT_EQ(escolherModelo(c.banco, c.registrado), c.modelo) << c.banco << " " << c.registrado;
}

TEST(Valores, TypedAmounts) {
    struct Caso {
        const char* texto;
        long long centavos;  // -1: refused
    };
    // With a comma present, dots separate thousands and must stand before groups of three, so
    // "1.23,45" is refused. Without one, a single dot marks the decimals, which makes "1234.56"
    // 123456 centavos and leaves "1.234" refused for its three decimals. One decimal counts as
    // tenths: "1234,5" is 123450.
    for (const Caso& c : std::vector<Caso>{{"1234.56", 123456}, {"1.234,56", 123456}, {"1234,5", 123450},
                                           {"100", 10000},      {"0,01", 1},          {"1.234.567,89", 123456789},
                                           {"1.234", -1},       {"12,345", -1},       {"1,2,3", -1},
                                           {"12.34.56", -1},    {"abc", -1},          {"", -1},
                                           {"-5", -1},          {"1.23,45", -1},      {"10.", -1}}) {
        const auto v = lerValor(c.texto);
        if (c.centavos < 0) EXPECT_FALSE(v.has_value()) << c.texto;
        else {
            // Stops the test before *v is read from an empty optional.
            ASSERT_TRUE(v.has_value()) << c.texto;
            EXPECT_EQ(*v, c.centavos) << c.texto;
        }
    }
    EXPECT_EQ(formatarValor(123456789), "1.234.567,89");
    EXPECT_EQ(formatarValor(5), "0,05");
}

TEST(Datas, ReadAndWrite) {
    EXPECT_EQ(lerData("29/02/2024"), dia(29, 2, 2024));
    // 2025 is not a leap year: a date in the right form that the calendar lacks is refused, not
    // moved to 1 March.
    EXPECT_FALSE(lerData("29/02/2025").has_value());
    EXPECT_FALSE(lerData("2024-02-29").has_value());
    EXPECT_EQ(formatarData(dia(3, 7, 2000)), "03/07/2000");
}

}  // namespace
