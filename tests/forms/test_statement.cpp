// The statement helpers on their own: identifier quoting, the comparisons
// of a search, and the filter and order rewrites of a statement's lines.
#include "forms/statement.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(Statement, IdentifiersAreQuotedWithInnerQuotesDoubled) {
    EXPECT_EQ(forms::quoteIdentifier("DESCRICAO"), "\"DESCRICAO\"");
    EXPECT_EQ(forms::quoteIdentifier("Nome \"Oficial\""), "\"Nome \"\"Oficial\"\"\"");
    EXPECT_EQ(forms::quoteIdentifier("a\"; drop table x; --"), "\"a\"\"; drop table x; --\"");
}

TEST(Statement, PredicadoGivesTheComparisonAndTheBoundValue) {
    struct Case {
        const char* op;
        const char* typed;
        const char* comparison;
        const char* value;
    };
    const Case cases[] = {
        {"Iniciado", " São ", "LIKE :VALOR_PESQUISA", "São%"},
        {"Finalizado", "d'Oeste", "LIKE :VALOR_PESQUISA", "%d'Oeste"},
        {"Contendo", "a%b", "LIKE :VALOR_PESQUISA", "%a%b%"},
        {"=", "  10 ", "= :VALOR_PESQUISA", "10"},
        {"<", "10", "< :VALOR_PESQUISA", "10"},
        {"<=", "10", "<= :VALOR_PESQUISA", "10"},
        {">", "10", "> :VALOR_PESQUISA", "10"},
        {">=", "10", ">= :VALOR_PESQUISA", "10"},
        {"<>", "10", "<> :VALOR_PESQUISA", "10"},
    };
    for (const Case& c : cases) {
        const forms::Predicate p = forms::Predicado(c.op, c.typed);
        EXPECT_EQ(p.comparison, c.comparison) << c.op;
        EXPECT_EQ(p.value, c.value) << c.op;
    }
    EXPECT_THROW(forms::Predicado("; delete", "x"), std::invalid_argument);
}

TEST(Statement, LastLineContaining) {
    const std::vector<std::string> lines = {"a /* Clausula WHERE */", "b", "/* Clausula WHERE */ c", "d"};
    EXPECT_EQ(forms::lastLineContaining(lines, forms::kMarcaWhere), 2);
    EXPECT_EQ(forms::lastLineContaining(lines, forms::kMarcaOrderBy), -1);
}

}  // namespace
