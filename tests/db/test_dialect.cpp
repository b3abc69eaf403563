// The rewriter on text alone; test_engine runs the same rules on real databases.
#include "platform/db/dialect.h"
#include "platform/db/driver.h"
#include "platform/db/error.h"

#include <gtest/gtest.h>

using db::Dialect;

namespace {
const Dialect& sqliteRules() { return db::driverByName("sqlite").dialect(); }
const Dialect& pgRules() { return db::driverByName("postgres").dialect(); }
std::string sqlite(const std::string& s) { return db::rewrite(s, sqliteRules())->statements.at(0).sql; }
std::string pg(const std::string& s) { return db::rewrite(s, pgRules())->statements.at(0).sql; }

// A driver the engine has never seen brings its own spelling.
class ThirdDialect final : public Dialect {
public:
    const char* name() const override { return "third"; }
    std::string placeholder(size_t n) const override { return ":p" + std::to_string(n); }
    std::string currentUser() const override { return "session_user_upper()"; }
    std::string routineName(const std::vector<std::string>& parts) const override {
        std::string r;
        for (const auto& p : parts) r += (r.empty() ? "" : "$") + p;
        return r;
    }
    std::string sequenceCall(const std::vector<std::string>& parts, bool next) const override {
        return (next ? "next value for " : "current value for ") + parts.back();
    }
    std::string linguisticSort(const std::string& expr) const override { return "collate_as_read(" + expr + ")"; }
};
}  // namespace

TEST(Dialect, EachDriverOwnsItsRules) {
    const std::string text = "select user u, s.t.nextval n, :a x from s.t where k = pkg.m.f(:a)";
    // Rewritten for SQLite first: a third driver must not be served SQLite's text.
    EXPECT_EQ(sqlite(text), "select ora_user() u, ora_nextval('s__t') n, ?1 x from s__t where k = pkg__m__f(?1)");
    const ThirdDialect third;
    EXPECT_EQ(db::rewrite(text, third)->statements.at(0).sql,
              "select session_user_upper() u, next value for t n, :p1 x from s.t where k = pkg$m$f(:p1)");
    EXPECT_EQ(pg(text), "select upper(current_user) u, nextval('s.t') n, $1 x from s.t where k = pkg.m__f($1)");
}

TEST(Dialect, RewritesEachConstructPerDriver) {
    struct Case { const char* oracle; const char* sqlite; const char* pg; };
    const Case cases[] = {
        {"select user \"USER\" from dual", "select ora_user() \"USER\" from (select 'X' as dummy) dual",
         "select upper(current_user) \"user\" from (select 'X' as dummy) dual"},
        // An all-upper quoted name is the unquoted name: PostgreSQL spells it in lower case.
        {"select \"UF\", \"Código\", \"nome\", \"1A\" from s.t order by \"UF\"",
         "select \"UF\", \"Código\", \"nome\", \"1A\" from s__t order by \"UF\"",
         "select \"uf\", \"Código\", \"nome\", \"1A\" from s.t order by \"uf\""},
        {"SELECT SYSDATE \"Data\" FROM DUAL", "SELECT sysdate() \"Data\" FROM (select 'X' as dummy) dual",
         "SELECT sysdate() \"Data\" FROM (select 'X' as dummy) dual"},
        {"SELECT KORVA_FIS.SQ_X.NEXTVAL SEQUENCIAL FROM DUAL",
         "SELECT ora_nextval('korva_fis__sq_x') SEQUENCIAL FROM (select 'X' as dummy) dual",
         "SELECT nextval('korva_fis.sq_x') SEQUENCIAL FROM (select 'X' as dummy) dual"},
        {"select KORVA.PKG_KORVA.Get_Empresa EMPRESA from dual",
         "select korva__pkg_korva__get_empresa() EMPRESA from (select 'X' as dummy) dual",
         "select korva.pkg_korva__get_empresa() EMPRESA from (select 'X' as dummy) dual"},
        {"select nvl(a.x, 0) from s.t a", "select coalesce(a.x, 0) from s__t a", "select coalesce(a.x, 0) from s.t a"},
        {"delete korva.korva_session where name like '*BDE*%'",
         "delete FROM korva__korva_session where name like '*BDE*%'",
         "delete FROM korva.korva_session where name like '*BDE*%'"},
        {"select * from (select 1 x from s.t) where x = :v",
         "select * from (select 1 x from s__t) sq1 where x = ?1", "select * from (select 1 x from s.t) sq1 where x = $1"},
        {"SELECT TMP.* FROM(SELECT NIVEL FROM S.V)TMP order by TMP.NIVEL",
         "SELECT TMP.* FROM(SELECT NIVEL FROM s__v)TMP order by TMP.NIVEL",
         "SELECT TMP.* FROM(SELECT NIVEL FROM S.V)TMP order by TMP.NIVEL"},
        {"select a.x from s.a a, s.b b where a.x = b.x", "select a.x from s__a a, s__b b where a.x = b.x",
         "select a.x from s.a a, s.b b where a.x = b.x"},
        {"insert into s.t (a) values (:a)", "insert into s__t (a) values (?1)", "insert into s.t (a) values ($1)"},
        {"update s.t set a = :a where b = :a", "update s__t set a = ?1 where b = ?1", "update s.t set a = $1 where b = $1"},
        {"select decode(nvl(x,1),1,'A','B') d from s.t",
         "select CASE WHEN (coalesce(x,1)) IS (1) THEN 'A' ELSE 'B' END d from s__t",
         "select CASE WHEN (coalesce(x,1)) IS NOT DISTINCT FROM (1) THEN 'A' ELSE 'B' END d from s.t"},
        // Literals and comments are never touched; markers survive.
        {"select 'from dual user sysdate :x' a from s.t\n/* Clausula WHERE */\n-- nvl(:y)\n",
         "select 'from dual user sysdate :x' a from s__t\n/* Clausula WHERE */\n-- nvl(:y)\n",
         "select 'from dual user sysdate :x' a from s.t\n/* Clausula WHERE */\n-- nvl(:y)\n"},
        {"select x::int, :1 from s.t", "select x::int, ?1 from s__t", "select x::int, $1 from s.t"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sqlite(c.oracle), c.sqlite) << c.oracle;
        EXPECT_EQ(pg(c.oracle), c.pg) << c.oracle;
    }
}

TEST(Dialect, BlocksRunStatementByStatement) {
    const auto r = db::rewrite("BEGIN KORVA.PKG_KORVA.SET_EMPRESA(:empresa); KORVA.SET_NLS; "
                               "delete s.t where a = :empresa; END;",
                               pgRules());
    ASSERT_TRUE(r->isBlock);
    ASSERT_EQ(r->statements.size(), 3u);
    EXPECT_EQ(r->statements[0].sql, "CALL korva.pkg_korva__set_empresa($1)");
    EXPECT_EQ(r->statements[1].sql, "CALL korva.set_nls()");
    EXPECT_EQ(r->statements[2].sql, "delete FROM s.t where a = $1");
    EXPECT_EQ(r->names, std::vector<std::string>{"EMPRESA"});
    const auto s = db::rewrite("BEGIN KORVA.SET_NLS_PARAMETERS; END;", sqliteRules());
    ASSERT_EQ(s->statements.size(), 1u);
    EXPECT_EQ(s->statements[0].sql, "SELECT korva__set_nls_parameters()");
}

TEST(Dialect, ParameterNamesAndQuotedIdentifiers) {
    EXPECT_EQ(db::parameterNames("select :a, :B, :a, ':c', \"x:d\" -- :e\n from t where y := :1"),
              (std::vector<std::string>{"A", "B", "1"}));
    const auto r = db::rewrite("select nome \"Código\", c \"Id Cidade\" from s.t", sqliteRules());
    EXPECT_EQ(r->quotedIdentifiers, (std::vector<std::string>{"Código", "Id Cidade"}));
    EXPECT_THROW(db::rewrite("select 'open", sqliteRules()), db::Error);
    EXPECT_THROW(db::rewrite("select 1 /* open", sqliteRules()), db::Error);
}
