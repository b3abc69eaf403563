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

TEST(Statement, MarksAreCommentsOfTheStatement) {
    const std::vector<std::string> lines = {"select a /* Clausula WHERE */ from t", "where x = '/* Clausula ORDER BY */'",
                                            "/* Clausula WHERE */ and y = 1", "-- /* Clausula ORDER BY */"};
    const forms::Marks m = forms::findMarks(lines);
    EXPECT_EQ(m.where, 2);
    EXPECT_EQ(m.order, -1);  // in a literal and inside a line comment: no mark
    EXPECT_EQ(forms::findMarks({"SELECT * FROM (", "select 1 x\nfrom dual", ")", forms::kMarcaWhere,
                                forms::kMarcaOrderBy, "ORDER BY \"X\""})
                  .order,
              4);
}

TEST(Statement, ClausesAreTheStatementsOwn) {
    struct Case {
        const char* text;
        const char* head;
        const char* filter;
        const char* order;
    };
    const Case cases[] = {
        {"select * from t where a = 1 order by \"B\"\r\n", "select * from t", " a = 1 ", "\"B\""},
        {"select somewhere, x from t\r\n", "select somewhere, x from t", "", ""},
        {"select * from (select a from t where a > 1 order by a) s\r\n", "select * from (select a from t where a > 1 order by a) s", "", ""},
        {"select 'where' w, \"order by\" o from t where w = 'x order by y'\r\n", "select 'where' w, \"order by\" o from t",
         " w = 'x order by y'", ""},
        {"select * from t /* where */ order by a DESC\r\n", "select * from t /* where */", "", "a DESC"},
    };
    for (const Case& c : cases) {
        const forms::Clauses got = forms::splitClauses(c.text);
        EXPECT_EQ(got.head, c.head) << c.text;
        EXPECT_EQ(got.filter, c.filter) << c.text;
        EXPECT_EQ(got.order, c.order) << c.text;
    }
}

// A statement with a filter mark and a filter line but no order mark gets its
// filter replaced, never a second WHERE.
TEST(Statement, FilterIsReplacedWithOrWithoutAnOrderMark) {
    for (bool withOrder : {false, true}) {
        db::Query q;
        std::vector<std::string> lines = {"SELECT * FROM (", "select nome, uf from cidades", ")", forms::kMarcaWhere};
        if (withOrder) lines.insert(lines.end(), {forms::kMarcaOrderBy, "ORDER BY \"NOME\""});
        q.setSql(lines);
        forms::ColumnFilter f;
        f.fieldName = "NOME";
        f.fieldType = db::FieldType::Text;
        f.operador = "Iniciado";
        for (const char* typed : {"São", "Rio"}) {
            f.typed = typed;
            forms::applyColumnFilter(q, f);
        }
        int wheres = 0;
        for (const std::string& line : q.sql()) wheres += line.rfind("WHERE ", 0) == 0;
        EXPECT_EQ(wheres, 1) << q.sqlText();
        EXPECT_EQ(q.paramByName(forms::kParametroPesquisa).value().toString(), "RIO%");
        EXPECT_EQ(q.sql().back(), withOrder ? "ORDER BY \"NOME\"" : "WHERE Upper(\"NOME\") LIKE :VALOR_PESQUISA");
    }
}

}  // namespace
