// IBS and CBS amounts for a value of the operation: decimal numbers read as
// people type them and rounded half to even; the amounts of the rule that
// applies, read back from each driver (the worked examples of 2026, many
// decimals, a tie at the cent, zero, the largest value a document holds, a
// reduction of 100%); why there is no amount (no rule, a conflict, an ad rem
// base); the calculation lines; and `tool resolve --valor` on both drivers.
#include "tests/suitedb/suitedb_fixture.h"

#include "session/database_name.h"
#include "taxparams/decimal.h"
#include "taxparams/valores.h"

#include <sys/wait.h>

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace suitedbtest {
namespace {

using taxparams::Decimal;
using taxparams::Tributo;

// Reads machine-style text: a point for decimals and 0 for no grouping character. A typo in a
// test's own number throws, so it ends that test instead of passing as an empty value.
Decimal d(const char* maquina) {
    const std::optional<Decimal> v = Decimal::ler(maquina, '.', 0);
    if (!v) throw std::invalid_argument(maquina);
    return *v;
}

TEST(Decimal, ReadsNumbersAsPeopleTypeThem) {
    struct Caso {
        const char* texto;
        char decimal, milhar;
        const char* esperado;  // nullptr: refused
    };
    // The separator pair decides each reading. With a decimal comma, "1.234" is a full group of
    // three and gives 1234, while "1.23.4" and "1.234.5" have groups of the wrong length and are
    // refused. "1,234.56" is refused under the same pair because a point follows the decimal
    // comma.
    const Caso casos[] = {
        {"1.234,56", ',', '.', "1234.56"},
        {"1234.56", ',', '.', "1234.56"},  // the machine style: a point that groups nothing
        {"1234,56", ',', '.', "1234.56"},
        {"1.234", ',', '.', "1234"},
        {"1.234.567,891", ',', '.', "1234567.891"},
        {"0.500", ',', '.', "0.5"},  // 0 starts no group of thousands
        {" 200,00 ", ',', '.', "200"},
        {"-3,5", ',', '.', "-3.5"},
        {"+7", ',', '.', "7"},
        {"0,123456789012345678", ',', '.', "0.123456789012345678"},
        {"1,234.56", '.', ',', "1234.56"},
        {"1234,56", '.', ',', "1234.56"},
        {"12.34,5", ',', '.', nullptr},
        {"1,2,3", ',', '.', nullptr},
        {"1.23.4", ',', '.', nullptr},
        {"1.234.5", ',', '.', nullptr},
        {"1,234.56", ',', '.', nullptr},
        {"1,", ',', '.', nullptr},
        {",5", ',', '.', nullptr},
        {"", ',', '.', nullptr},
        {"-", ',', '.', nullptr},
        {"1e3", ',', '.', nullptr},
        {"R$ 10", ',', '.', nullptr},
        {"1 000", ',', '.', nullptr},
        {"1234567890123456789012345678901234567", ',', '.', nullptr},  // 37 digits
    };
    for (const Caso& c : casos) {
        const std::optional<Decimal> v = Decimal::ler(c.texto, c.decimal, c.milhar);
        if (!c.esperado) {
            // The streamed message runs only when the expectation fails, that is, when v does hold
            // a value, so the dereference is valid. Passing casas() prints every decimal place and
            // hides no digit by rounding.
            EXPECT_FALSE(v) << c.texto << " read as " << v->texto(v->casas(), '.', 0);
            continue;
        }
        // Must be an ASSERT: the next line dereferences v.
        ASSERT_TRUE(v) << c.texto;
        // Equality is by numeric value, not by the places typed: " 200,00 " has to equal "200",
        // and "0.500" has to equal "0.5".
        EXPECT_EQ(*v, d(c.esperado)) << c.texto << " read as " << v->texto(v->casas(), '.', 0);
    }
}

TEST(Decimal, RoundsHalfToEvenAndStaysExact) {
    struct Caso {
        const char* valor;
        int casas;
        const char* texto;
    };
    // Only an exact tie goes to the even digit: 0.125 gives 0,12 and 0.135 gives 0,14, but 0.0251
    // is past the tie and gives 0,03. A negative that rounds to zero loses its sign, as -0.001
    // shows.
    const Caso casos[] = {
        {"0.125", 2, "0,12"},  {"0.135", 2, "0,14"},  {"0.005", 2, "0,00"},       {"0.015", 2, "0,02"},
        {"0.0251", 2, "0,03"}, {"-0.125", 2, "-0,12"}, {"-0.135", 2, "-0,14"},    {"-0.001", 2, "0,00"},
        {"2.675", 2, "2,68"},  // a double holds 2.67499999...
        {"1234567.891", 2, "1.234.567,89"}, {"0", 2, "0,00"}, {"7", 0, "7"},      {"0.12345", 4, "0,1234"},
    };
    for (const Caso& c : casos) EXPECT_EQ(d(c.valor).texto(c.casas), c.texto) << c.valor;

    EXPECT_EQ(d("0.1") + d("0.2"), d("0.3"));
    // Products keep all their places: the exact result has five decimals, and rounding to the cent
    // is left to the caller.
    EXPECT_EQ(d("9999999999999.99") * d("0.009"), d("89999999999.99991"));
    EXPECT_EQ(d("60").dividido100(), d("0.6"));
    // textoEntre takes a minimum and a maximum of places: 60 is padded to 60,00, 0.1234 keeps its
    // four, and a longer number is rounded to four.
    EXPECT_EQ(d("0.04").textoEntre(2, 4), "0,04");
    EXPECT_EQ(d("0.1234").textoEntre(2, 4), "0,1234");
    EXPECT_EQ(d("60").textoEntre(2, 4), "60,00");
    EXPECT_EQ(d("1.68393793783894").textoEntre(2, 4), "1,6839");
    EXPECT_EQ(d("1234.5").texto(2, '.', 0), "1234.50");
    // The number the database stored, not the double's binary tail.
    EXPECT_EQ(Decimal::deDouble(0.1), d("0.1"));
    EXPECT_EQ(Decimal::deDouble(0.1 * 3), d("0.30000000000000004"));
    // The division gives infinity, which has no decimal form, so the result is empty rather than a
    // number.
    EXPECT_FALSE(Decimal::deDouble(1.0 / 0.0));
    // The product is 10^36, a number of 37 digits, the same length that ler refuses as text.
    // Arithmetic throws where reading returns an empty result.
    EXPECT_THROW(d("1000000000000000000") * d("1000000000000000000"), std::overflow_error);
}

TEST(Decimal, TheValueOfTheOperationIsNotNegativeAndFitsADocument) {
    // The upper limit is inclusive: 13 integer digits pass and 14 do not. Zero is also accepted,
    // so callers must tell a value of 0 from an empty result.
    EXPECT_EQ(taxparams::lerValorOperacao("9.999.999.999.999,99"), d("9999999999999.99"));
    EXPECT_EQ(taxparams::lerValorOperacao("0"), d("0"));
    EXPECT_FALSE(taxparams::lerValorOperacao("10.000.000.000.000,00"));  // 14 integer digits
    EXPECT_FALSE(taxparams::lerValorOperacao("-1,00"));
    EXPECT_FALSE(taxparams::lerValorOperacao("dez"));
    // The separators are given as decimal first, then thousands. The calls above leave them out
    // and get the decimal comma.
    EXPECT_EQ(taxparams::lerValorOperacao("1,234.5", {'.', ','}), d("1234.5"));
}

// Fixture that stores rules, resolves them and calculates amounts. Inside this namespace the plain
// name Valores means the fixture, so the result type has to be written taxparams::Valores.
class Valores : public SuiteDbTest {
protected:
    void SetUp() override {
        SuiteDbTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns here without stopping this function,
        // so it has to be tested before conn() is used.
        if (HasFatalFailure() || IsSkipped()) return;
        // The conflict test stores two rules that differ only in their key, so the check is turned
        // off before any rule is written.
        suitedb::setRuleConflictCheck(conn(), false);
    }
    // min() makes the query return a single row even if several rows share the code; the lowest id
    // is then used.
    double cClassTrib(const char* codigo) {
        return scalar("select min(id_cclasstrib) from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}})
            .toDouble();
    }
    // The reduction is a percentage, 60 for code 200032 in the worked examples. It is read from
    // predibs, yet gravar writes the same figure to the IBS and the CBS rule.
    double reducao(const char* codigo) {
        return scalar("select max(predibs) from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}}).toDouble();
    }
    // A general rule (level 6) of each tax in force from 01/01/2026, the
    // effective rates computed by the database as the screen has them computed.
    void gravar(int chave, const char* codigo, double uf, double municipio, double cbs, double red, int base = 1) {
        // Parameters that both inserts share. The cst is the first three characters of the code,
        // "200" for "200032". The key k goes into both tables, so each call needs a new one unless
        // limpar ran in between.
        const Values comum = {{"k", chave}, {"ct", cClassTrib(codigo)}, {"cst", std::string(codigo).substr(0, 3)},
                              {"b", base},  {"r", red},                 {"ini", db::DateTime::fromParts(2026, 1, 1)}};
        Values ibs = comum;
        ibs.insert(ibs.end(), {{"uf", uf}, {"m", municipio}});
        // The effective rates are worked out in SQL: 17.5 with a reduction of 60 stores abs(17.5 -
        // 17.5 * 60 / 100) = 7, and 2.5 stores 1, for an effective total of 8.
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, aliquota_uf, aliquota_municipio, "
             "aliquota_total, aliquota_reducao, aliquota_uf_efetiva, aliquota_municipio_efetiva, "
             "aliquota_total_efetiva) values (:k, 6, :ct, :cst, :b, :ini, :uf, :m, abs(:uf + :m), :r, "
             "abs(:uf - :uf * :r / 100), abs(:m - :m * :r / 100), abs(:uf - :uf * :r / 100) + abs(:m - :m * :r / 100))",
             ibs);
        // Starts again from comum, not from ibs, because this statement has no :uf or :m.
        Values c = comum;
        c.push_back({"a", cbs});
        exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, aliquota, aliquota_reducao, "
             "aliquota_efetiva) values (:k, 6, :ct, :cst, :b, :ini, :a, :r, abs(:a - :a * :r / 100))",
             c);
    }
    // Without this between cases, the earlier general rule would still be in force and the next
    // one would conflict with it.
    void limpar() {
        exec("delete from korva_fis.parametros_ibs");
        exec("delete from korva_fis.parametros_cbs");
    }
    // Takes the whole path: text to decimal, rules looked up in the database, then amounts. The
    // operation has only a state and a date, and 15/06/2026 falls after the 01/01/2026 start that
    // gravar writes.
    taxparams::Valores valores(Tributo t, const char* valor) {
        taxparams::Operacao op;
        op.uf = "SP";
        op.data = db::DateTime::fromParts(2026, 6, 15);
        const std::optional<Decimal> v = taxparams::lerValorOperacao(valor);
        if (!v) throw std::invalid_argument(valor);
        return taxparams::calcularValores(t, taxparams::resolverRegras(session::kDatabaseName, t, op), *v);
    }
};
SUITEDB_TEST_P_BOTH(Valores);

TEST_P(Valores, TheAmountsOfTheRuleThatApplies) {
    struct Caso {
        const char* what;
        const char* cClassTrib;
        double uf, municipio, cbs;
        std::optional<double> reducao;  // none: the classification's
        const char* valor;
        const char* base;
        const char *ibsUf, *ibsMunicipio, *ibs, *cbsValor;
    };
    // The base is rounded first, then each part, and the total adds the rounded parts. In the
    // four-place row, 123456.78 × 0.0875% = 108.0246825 gives 108.02 and × 0.0125% = 15.4320975
    // gives 15.43, so IBS is 123.45; the joint 0.1% would give 123.46. For 5,00 the parts are the
    // ties 0.005 and 0.045, which go to 0.00 and 0.04.
    const Caso casos[] = {
        {"200032 in 2026 (reduction 60%)", "200032", 0.1, 0, 0.9, {}, "200,00", "200.00", "0.08", "0.00", "0.08", "0.72"},
        {"000001 in 2026", "000001", 0.1, 0, 0.9, {}, "1.000,00", "1000.00", "1.00", "0.00", "1.00", "9.00"},
        {"many decimals", "000001", 0.1, 0, 0.9, {}, "1.234,5678", "1234.57", "1.23", "0.00", "1.23", "11.11"},
        {"ties at the cent go to the even cent", "000001", 0.1, 0, 0.9, {}, "5,00", "5.00", "0.00", "0.00", "0.00", "0.04"},
        {"a tie of the base", "000001", 0.1, 0, 0.9, {}, "1.000,005", "1000.00", "1.00", "0.00", "1.00", "9.00"},
        {"zero", "000001", 0.1, 0, 0.9, {}, "0", "0.00", "0.00", "0.00", "0.00", "0.00"},
        {"the largest value a document holds", "000001", 0.1, 0, 0.9, {}, "9.999.999.999.999,99", "9999999999999.99",
         "10000000000.00", "0.00", "10000000000.00", "90000000000.00"},
        {"reduction 100% (200003)", "200003", 0.1, 0, 0.9, {}, "500,00", "500.00", "0.00", "0.00", "0.00", "0.00"},
        {"state and municipal rates, 60%", "200032", 17.5, 2.5, 8.8, 60, "100", "100.00", "7.00", "1.00", "8.00", "3.52"},
        {"rates of four places", "000001", 0.0875, 0.0125, 0.9, 0, "123.456,78", "123456.78", "108.02", "15.43",
         "123.45", "1111.11"},
    };
    int chave = 0;
    for (const Caso& c : casos) {
        limpar();
        // An empty reducao takes the classification's percentage, while an explicit 0 means no
        // reduction. The lookup runs for every row, since value_or evaluates its argument first.
        gravar(++chave, c.cClassTrib, c.uf, c.municipio, c.cbs, c.reducao.value_or(reducao(c.cClassTrib)));
        const taxparams::Valores ibs = valores(Tributo::IBS, c.valor);
        const taxparams::Valores cbs = valores(Tributo::CBS, c.valor);
        ASSERT_TRUE(ibs.calculado && cbs.calculado) << c.what << ": " << ibs.motivo << cbs.motivo;
        // The sizes are asserted before indexing. IBS has the state part at 0 and the municipal
        // part at 1; CBS has a single part.
        ASSERT_EQ(ibs.parcelas.size(), 2u);
        ASSERT_EQ(cbs.parcelas.size(), 1u);
        EXPECT_EQ(ibs.base, d(c.base)) << c.what;
        EXPECT_EQ(cbs.base, d(c.base)) << c.what;
        EXPECT_EQ(ibs.parcelas[0].valor.texto(2, '.', 0), c.ibsUf) << c.what;
        EXPECT_EQ(ibs.parcelas[1].valor.texto(2, '.', 0), c.ibsMunicipio) << c.what;
        EXPECT_EQ(ibs.total.texto(2, '.', 0), c.ibs) << c.what;
        EXPECT_EQ(cbs.total.texto(2, '.', 0), c.cbsValor) << c.what;
        for (const taxparams::Valores* v : {&ibs, &cbs}) {
            // The total itself carries two places, even when it is zero; the texts above would
            // look the same for an unrounded total.
            EXPECT_EQ(v->total.casas(), 2) << c.what;
            EXPECT_TRUE(v->motivo.empty()) << c.what;
        }
    }
}

TEST_P(Valores, TheCalculationLineByLine) {
    gravar(1, "200032", 0.1, 0, 0.9, reducao("200032"));
    EXPECT_EQ(valores(Tributo::IBS, "200,00").memoria,
              (std::vector<std::string>{
                  "Valor da operação: R$ 200,00",
                  "Base de cálculo (Valor Operação): R$ 200,00",
                  "IBS UF: alíquota 0,10% × (1 − redução 60,00% ÷ 100) = alíquota efetiva 0,04%",
                  "IBS UF: R$ 200,00 × 0,04% = R$ 0,08",
                  "IBS Município: alíquota 0,00% × (1 − redução 60,00% ÷ 100) = alíquota efetiva 0,00%",
                  "IBS Município: R$ 200,00 × 0,00% = R$ 0,00",
                  "IBS total: R$ 0,08 + R$ 0,00 = R$ 0,08",
              }));
    // The arrow appears only where rounding changed something: 1.234,5678 becomes 1.234,57, and
    // 1234.57 × 0.36% = 4.444452 becomes 4,44. In the IBS lines above every figure is exact, so
    // none shows an arrow.
    EXPECT_EQ(valores(Tributo::CBS, "1.234,5678").memoria,
              (std::vector<std::string>{
                  "Valor da operação: 1.234,5678 → base arredondada a 2 casas: R$ 1.234,57",
                  "Base de cálculo (Valor Operação): R$ 1.234,57",
                  "CBS: alíquota 0,90% × (1 − redução 60,00% ÷ 100) = alíquota efetiva 0,36%",
                  "CBS: R$ 1.234,57 × 0,36% = 4,444452 → R$ 4,44",
              }));
    // A stored effective rate that the rule's rate and reduction do not give is named.
    exec("update korva_fis.parametros_cbs set aliquota_efetiva = 0.5");
    const std::vector<std::string> memoria = valores(Tributo::CBS, "100").memoria;
    // The warning adds a fifth line to the usual four of CBS. The amount still comes from 0.9%
    // less 60%, so it stays 0,36 and not the 0,50 of the stored rate.
    ASSERT_EQ(memoria.size(), 5u);
    EXPECT_EQ(memoria[3], "CBS: a regra guarda a alíquota efetiva 0,50%; o cálculo usa a alíquota e a redução da regra");
    EXPECT_EQ(memoria[4], "CBS: R$ 100,00 × 0,36% = R$ 0,36");
}

TEST_P(Valores, NoAmountWithoutARuleInConflictOrForAnAdRemBase) {
    // Has to run before the first gravar, while no rule is stored. The reason then doubles as the
    // only calculation line.
    const taxparams::Valores nenhuma = valores(Tributo::IBS, "100");
    EXPECT_FALSE(nenhuma.calculado);
    EXPECT_EQ(nenhuma.motivo, "Nenhuma regra de IBS se aplica a esta operação: nenhum valor é calculado.");
    EXPECT_EQ(nenhuma.memoria, std::vector<std::string>{nenhuma.motivo});
    EXPECT_TRUE(nenhuma.parcelas.empty());

    gravar(1, "000001", 0.1, 0, 0.9, 0);
    gravar(2, "000001", 0.1, 0, 0.9, 0);
    const taxparams::Valores conflito = valores(Tributo::CBS, "100");
    EXPECT_FALSE(conflito.calculado);
    EXPECT_EQ(conflito.motivo,
              "Conflito: 2 regras de CBS do nível 6 estão em vigor nesta data; nenhum valor é calculado.");

    limpar();
    // The last argument is the calculation base, 2 instead of the default 1. The rule is found and
    // applies, but its base gives no amount, which adRem reports apart from the text.
    gravar(3, "620001", 0.1, 0, 0.9, 0, 2);
    for (Tributo t : {Tributo::IBS, Tributo::CBS}) {
        const taxparams::Valores adRem = valores(t, "100");
        EXPECT_FALSE(adRem.calculado);
        EXPECT_TRUE(adRem.adRem);
        EXPECT_TRUE(adRem.parcelas.empty());
        EXPECT_NE(adRem.motivo.find("\"Valor ad rem\""), std::string::npos) << adRem.motivo;
    }
}

// What `./ibscbs tool resolve` prints, and its exit status.
struct Saida {
    std::string texto;
    // Stays -1 when the command could not be started or did not exit by itself, so it can't be
    // mistaken for an exit code.
    int status = -1;
};

// Quotes a string for the shell. Within single quotes only the quote itself is special, so each
// one closes the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string citado(const std::string& s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

#ifndef IBSCBS_TOOL_RESOLVE
#define IBSCBS_TOOL_RESOLVE ""  // a build without tool/
#endif

// Only the tool's path is quoted here; argumentos reaches the shell as it is, so callers quote
// what needs it. Standard error is merged into texto, which lets the tests look for error messages
// there.
Saida executar(const std::string& argumentos) {
    Saida s;
    FILE* p = popen((citado(IBSCBS_TOOL_RESOLVE) + " " + argumentos + " 2>&1").c_str(), "r");
    if (!p) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.texto.append(buf, n);
    // Comes after the loop has read to the end of the output; pclose then waits for the process
    // and gives its wait status, which still has to be decoded.
    const int w = pclose(p);
    s.status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return s;
}

TEST_P(Valores, TheToolPrintsTheAmounts) {
    if (std::string(IBSCBS_TOOL_RESOLVE).empty()) GTEST_SKIP() << "tool/ is not in this build";
    gravar(1, "200032", 0.1, 0, 0.9, reducao("200032"));
    // The tool is a separate process that opens the database itself, so it must be able to see the
    // rows gravar wrote through the fixture's connection.
    const std::string base = "--db " + citado(isPostgres() ? "postgres:" + pgConninfo : "sqlite:" + sqlitePath) +
                             " --uf SP --date 15/06/2026";
    const Saida s = executar(base + " --valor 200,00");
    ASSERT_EQ(s.status, 0) << s.texto;
    // The table starts after the first blank line; what the tool prints before it is not compared.
    const std::string tabela = s.texto.substr(s.texto.find("\n\n") + 2);
    EXPECT_EQ(tabela,
              "tax\tpart\tbase\trate\treduction\teffective\tamount\tnote\n"
              "IBS\tIBS UF\t200.00\t0.1000\t60.0000\t0.0400\t0.08\t\n"
              "IBS\tIBS Município\t200.00\t0.0000\t60.0000\t0.0000\t0.00\t\n"
              "IBS\ttotal\t200.00\t\t\t\t0.08\t\n"
              "CBS\tCBS\t200.00\t0.9000\t60.0000\t0.3600\t0.72\t\n")
        << s.texto;
    // The machine style reads too; no rule of a tax says so in the note.
    exec("delete from korva_fis.parametros_ibs");
    const Saida semIbs = executar(base + " --valor 1000.00");
    // A tax without a rule is a result, not an error: the status is still 0 and CBS keeps its
    // amount, 1000 × 0.36% = 3.60.
    ASSERT_EQ(semIbs.status, 0) << semIbs.texto;
    EXPECT_NE(semIbs.texto.find("IBS\t-\t\t\t\t\t\tNenhuma regra de IBS se aplica a esta operação: nenhum valor é "
                                "calculado.\n"),
              std::string::npos)
        << semIbs.texto;
    EXPECT_NE(semIbs.texto.find("CBS\tCBS\t1000.00\t0.9000\t60.0000\t0.3600\t3.60\t\n"), std::string::npos)
        << semIbs.texto;
    // A value that does not read: status 2, one line, nothing printed.
    const Saida ruim = executar(base + " --valor 12.34,5");
    EXPECT_EQ(ruim.status, 2);
    EXPECT_EQ(ruim.texto.find("tax\t"), std::string::npos) << ruim.texto;
    EXPECT_NE(ruim.texto.find("valor da operação inválido"), std::string::npos) << ruim.texto;
}

}  // namespace
}  // namespace suitedbtest
