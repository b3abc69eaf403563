// The conflict check: scope keys, periods (open, closed, enclosing, touching,
// adjacent), a missing start with and without a reform start date, the rule's
// own key and the copy mode, on both drivers. Dates are relative to the
// server's date, which is moved away from the machine's clock first.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "suitedb/suitedb.h"

#include <optional>

namespace screentest {
namespace {

constexpr int64_t kDay = 86400000;

struct Rule {
    int level = 1;
    const char* uf = "SP";
    double city = 3550308;  // São Paulo
    double cnae = 0;
    double ncm = 0;
    std::optional<int> start;  // days from today
    std::optional<int> end;
};

class Conflicts : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        suitedb::setClockOffset(db::Session::connectionOf(otherHandle), 400LL * 86400);  // the server is 400 days ahead
        // The screen's own check, alone: the cases store conflicting pairs, which
        // the database's check would refuse.
        suitedb::setRuleConflictCheck(db::Session::connectionOf(otherHandle), false);
        today = DataHoraServidor().date();
        cnae = scalar("select min(id_cnae) from korva_ven.cnae").toDouble();
        ncm = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal").toDouble();
        for (const char* t : {"ibs", "cbs"}) exec(std::string("delete from korva_fis.parametros_") + t);
        reformStart(-1000);
    }
    void reformStart(std::optional<int> days) {
        exec("update korva.config_korva set inicio_reforma_tributaria = :d",
             {{"d", days ? db::Variant(day(*days)) : db::Variant()}});
    }
    db::DateTime day(int offset) const { return db::DateTime{today.msecs + offset * kDay}; }
    void store(const std::string& tax, int key, const Rule& r) {
        exec("insert into korva_fis.parametros_" + tax + " (id_parametros_" + tax +
                 ", nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, "
                 "data_inicial_vigencia, data_final_vigencia) values (:k, :n, :uf, :m, :c, :f, :ini, :fim)",
             {{"k", key},
              {"n", r.level},
              {"uf", r.uf},
              {"m", r.city ? db::Variant(r.city) : db::Variant()},
              {"c", r.cnae ? db::Variant(r.cnae) : db::Variant()},
              {"f", r.ncm ? db::Variant(r.ncm) : db::Variant()},
              {"ini", r.start ? db::Variant(day(*r.start)) : db::Variant()},
              {"fim", r.end ? db::Variant(day(*r.end)) : db::Variant()}});
    }
    // Stores R (key 1) and the candidate C (key 2), makes C the current row of
    // its tab, and asks the screen whether C conflicts (mode "N").
    bool conflicts(const std::string& tax, const Rule& stored, const Rule& candidate) {
        for (const char* t : {"ibs", "cbs"}) exec(std::string("delete from korva_fis.parametros_") + t);
        store(tax, 1, stored);
        store(tax, 2, candidate);
        const std::string upper = tax == "ibs" ? "IBS" : "CBS";
        showTab(("TbS_" + upper).c_str());
        db::Query& q = ds(("Qr_" + upper).c_str());
        q.close();
        q.open();
        EXPECT_TRUE(q.locate("ID_PARAMETROS_" + upper, 2));
        return screen().ExisteRegraConflitante(candidate.level, candidate.uf, 2, candidate.city, candidate.cnae,
                                               candidate.ncm, "N");
    }
    db::DateTime today;
    double cnae = 0, ncm = 0;
};
SCREEN_TEST_BOTH(Conflicts);

TEST_P(Conflicts, PeriodsConflictWhenTheyShareADay) {
    struct Case {
        const char* what;
        std::optional<int> rStart, rEnd, cStart, cEnd;
        bool conflict;
    };
    const std::nullopt_t open = std::nullopt;
    const Case cases[] = {
        {"open rule, candidate starting inside", -30, open, -5, open, true},
        {"open rule, candidate after today", -30, open, 1, 10, true},
        {"candidate encloses the rule", 5, 10, 0, 20, true},
        {"candidate starts on the rule's last day", 5, 10, 10, open, true},
        {"candidate ends on the rule's first day", 5, 10, -3, 5, true},
        {"candidate starts the day after", 5, 10, 11, open, false},
        {"candidate ends the day before", 5, 10, -10, 4, false},
        {"open rule starting after the candidate's end", 30, open, 0, 29, false},
        {"both open", 30, open, 100, open, true},
        {"rule with no start (reform start, -1000)", open, 10, -2000, -1001, false},
        {"rule with no start touching the reform start", open, 10, -2000, -1000, true},
        {"candidate with no start begins at the reform start", -1000, -1000, open, -500, true},
        {"candidate with no start, rule before the reform", -1500, -1001, open, 5, false},
    };
    for (const Case& c : cases) {
        Rule r, k;
        r.start = c.rStart, r.end = c.rEnd, k.start = c.cStart, k.end = c.cEnd;
        EXPECT_EQ(conflicts("ibs", r, k), c.conflict) << c.what;
    }
    // With no reform start date, a rule with no start has no lower limit.
    reformStart(std::nullopt);
    Rule r, k;
    r.end = 10;
    k.start = -100000, k.end = -99999;
    EXPECT_TRUE(conflicts("ibs", r, k));
    r.start = -5;
    k.start = std::nullopt, k.end = -6;
    EXPECT_FALSE(conflicts("ibs", r, k));
    EXPECT_TRUE(errors.empty());
}

TEST_P(Conflicts, OnlyTheCarriedKeysOfTheSameLevelAreCompared) {
    Rule base;  // IBS level 1: state, city, CNAE, NCM
    base.cnae = cnae, base.ncm = ncm, base.start = 0;
    const auto with = [&](auto change) {
        Rule r = base;
        change(r);
        return r;
    };
    EXPECT_TRUE(conflicts("ibs", base, base));
    EXPECT_FALSE(conflicts("ibs", base, with([](Rule& r) { r.uf = "RJ"; })));
    EXPECT_FALSE(conflicts("ibs", base, with([](Rule& r) { r.city = 3304557; })));
    EXPECT_FALSE(conflicts("ibs", base, with([&](Rule& r) { r.cnae = cnae + 1; })));
    EXPECT_FALSE(conflicts("ibs", base, with([&](Rule& r) { r.ncm = ncm + 1; })));
    EXPECT_FALSE(conflicts("ibs", base, with([](Rule& r) { r.level = 2; })));
    // An empty key of the candidate matches any value.
    EXPECT_TRUE(conflicts("ibs", base, with([](Rule& r) { r.city = 0; })));
    EXPECT_TRUE(conflicts("ibs", base, with([](Rule& r) { r.uf = ""; })));

    // CBS level 3 carries CNAE and NCM: rules of other states still meet.
    Rule cbs = base;
    cbs.level = 3, cbs.city = 0;
    EXPECT_TRUE(conflicts("cbs", cbs, with([&](Rule& r) { r.level = 3, r.city = 0, r.uf = "RJ"; })));
    EXPECT_FALSE(conflicts("cbs", cbs, with([&](Rule& r) { r.level = 3, r.city = 0, r.ncm = ncm + 1; })));
    EXPECT_TRUE(errors.empty());
}

TEST_P(Conflicts, TheRuleItselfAndTheCopyMode) {
    Rule r;
    r.start = -30;
    store("ibs", 7, r);
    // Editing a stored rule never finds itself.
    EXPECT_FALSE(screen().ExisteRegraConflitante(1, "SP", 7, r.city, 0, 0, "S"));
    // A copy is in force from today with no end.
    const struct {
        std::optional<int> start, end;
        bool conflict;
    } copies[] = {{-30, std::nullopt, true}, {1, std::nullopt, true}, {-30, 0, true}, {-30, -1, false}};
    for (const auto& c : copies) {
        exec("delete from korva_fis.parametros_ibs");
        Rule s;
        s.start = c.start, s.end = c.end;
        store("ibs", 7, s);
        EXPECT_EQ(screen().ExisteRegraConflitante(1, "SP", 0, s.city, 0, 0, "S"), c.conflict)
            << (c.start ? *c.start : 0) << ".." << (c.end ? *c.end : 9999);
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace screentest
