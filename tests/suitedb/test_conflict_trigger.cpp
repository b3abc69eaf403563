// The database's own conflict check of rules, on both drivers: what it refuses
// and stores, two sessions storing the same rule at once, updates, rules of
// before the check, and the level table it reads against the screen's.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"
#include "taxparams/niveis.h"

#include <array>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace suitedbtest {
namespace {

// A session of this database waiting for a lock of the conflict check (lock
// classes 1 and 2); other databases' sessions (other tests) do not count.
const char* const kWaitingForTheCheck =
    "select count(*) from pg_locks where locktype = 'advisory' and not granted and objsubid = 2 "
    "and classid::text in ('1', '2') and database = (select oid from pg_database where datname = current_database())";

const std::string kConflito = "Esta regra está em conflito com uma regra já existente.";

db::DateTime day(int y, int m, int d) { return db::DateTime::fromParts(y, m, d); }

struct Rule {
    int level = 1;
    std::string uf = "SP";
    double city = 3550308;  // São Paulo
    double cnae = 0;        // the tests set these from the reference tables
    double ncm = 0;
    std::optional<db::DateTime> start = day(2027, 1, 1);
    std::optional<db::DateTime> end = day(2027, 12, 31);
};

class ConflictTriggerTest : public SuiteDbTest {
protected:
    void SetUp() override {
        SuiteDbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        cnae = scalar("select min(id_cnae) from korva_ven.cnae").toDouble();
        ncm = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal").toDouble();
    }
    // A level-1 rule with every key set.
    Rule full() const {
        Rule r;
        r.cnae = cnae, r.ncm = ncm;
        return r;
    }
    std::string insertSql(const std::string& tax) const {
        return "insert into korva_fis.parametros_" + tax + " (id_parametros_" + tax +
               ", nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, "
               "data_inicial_vigencia, data_final_vigencia) values (:k, :n, :uf, :m, :c, :f, :ini, :fim)";
    }
    Values values(int key, const Rule& r) const {
        return {{"k", key},
                {"n", r.level},
                {"uf", r.uf.empty() ? db::Variant() : db::Variant(r.uf)},
                {"m", r.city ? db::Variant(r.city) : db::Variant()},
                {"c", r.cnae ? db::Variant(r.cnae) : db::Variant()},
                {"f", r.ncm ? db::Variant(r.ncm) : db::Variant()},
                {"ini", r.start ? db::Variant(*r.start) : db::Variant()},
                {"fim", r.end ? db::Variant(*r.end) : db::Variant()}};
    }
    // The user message of the refusal, "" when the rule was stored.
    std::string store(const std::string& tax, int key, const Rule& r, db::Database* on = nullptr) {
        const std::string raw = errorOf(insertSql(tax), values(key, r), on);
        return raw.empty() ? raw : userMessage(raw);
    }
    int64_t count(const std::string& tax) {
        return scalar("select count(*) from korva_fis.parametros_" + tax).toInt();
    }
    void clear() {
        for (const char* t : {"ibs", "cbs"}) exec(std::string("delete from korva_fis.parametros_") + t);
    }
    double cnae = 0, ncm = 0;
};
SUITEDB_TEST_P_BOTH(ConflictTriggerTest);

TEST_P(ConflictTriggerTest, RefusesWhatTheScreenCallsAConflictAndStoresTheRest) {
    struct Case {
        const char* what;
        std::string tax;
        Rule stored, added;
        bool refused;
    };
    const Rule base = full();
    const auto with = [&](auto change) {
        Rule r = base;
        change(r);
        return r;
    };
    static constexpr std::nullopt_t open = std::nullopt;
    const std::vector<Case> cases = {
        {"same rule", "ibs", base, base, true},
        {"same scope, overlapping by one day", "ibs", base, with([](Rule& r) { r.start = day(2027, 12, 31), r.end = open; }), true},
        {"same scope, starting the day after", "ibs", base, with([](Rule& r) { r.start = day(2028, 1, 1), r.end = open; }), false},
        {"same scope, ending the day before", "ibs", base, with([](Rule& r) { r.start = open, r.end = day(2026, 12, 31); }), false},
        {"other state", "ibs", base, with([](Rule& r) { r.uf = "RJ"; }), false},
        {"other city", "ibs", base, with([](Rule& r) { r.city = 3304557; }), false},
        {"other CNAE", "ibs", base, with([&](Rule& r) { r.cnae = cnae + 1; }), false},
        {"other NCM", "cbs", base, with([&](Rule& r) { r.ncm = ncm + 1; }), false},
        {"other level", "ibs", base, with([](Rule& r) { r.level = 2; }), false},
        {"same rule in the other tax", "cbs", base, base, true},
        {"an empty city matches any city", "ibs", base, with([](Rule& r) { r.city = 0; }), true},
        {"IBS level 3 carries the state", "ibs", with([](Rule& r) { r.level = 3, r.city = 0, r.cnae = 0; }),
         with([](Rule& r) { r.level = 3, r.city = 0, r.cnae = 0, r.uf = "RJ"; }), false},
        {"CBS level 3 does not carry the state", "cbs", with([](Rule& r) { r.level = 3, r.city = 0, r.uf = ""; }),
         with([](Rule& r) { r.level = 3, r.city = 0, r.uf = "RJ"; }), true},
        {"keys the level does not carry are not compared", "cbs",
         with([](Rule& r) { r.level = 4, r.city = 0, r.cnae = 0, r.uf = ""; }),
         with([&](Rule& r) { r.level = 4, r.city = 3304557, r.cnae = cnae + 1, r.uf = "RJ"; }), true},
        {"no start: in force from the reform start (2026-01-01)", "ibs",
         with([](Rule& r) { r.start = day(2025, 1, 1), r.end = day(2025, 12, 31); }),
         with([](Rule& r) { r.start = open; }), false},
        {"no start, touching the reform start", "ibs",
         with([](Rule& r) { r.start = day(2025, 1, 1), r.end = day(2026, 1, 1); }),
         with([](Rule& r) { r.start = open; }), true},
        {"no end: no limit", "ibs", with([](Rule& r) { r.start = day(2040, 1, 1), r.end = open; }),
         with([](Rule& r) { r.end = open; }), true},
        {"times of day do not count", "ibs", with([](Rule& r) { r.end = db::DateTime::fromParts(2027, 6, 1, 8, 0, 0); }),
         with([](Rule& r) { r.start = db::DateTime::fromParts(2027, 6, 1, 20, 0, 0); }), true},
    };
    for (const Case& c : cases) {
        clear();
        ASSERT_EQ(store(c.tax, 1, c.stored), "") << c.what;
        EXPECT_EQ(store(c.tax, 2, c.added), c.refused ? kConflito : "") << c.what;
        EXPECT_EQ(count(c.tax), c.refused ? 1 : 2) << c.what;
    }
    // With no reform start date, a rule with no start has no lower limit.
    clear();
    exec("update korva.config_korva set inicio_reforma_tributaria = null");
    ASSERT_EQ(store("ibs", 1, with([](Rule& r) { r.start = day(1990, 1, 1), r.end = day(1990, 1, 1); })), "");
    EXPECT_EQ(store("ibs", 2, with([&](Rule& r) { r.start = open, r.end = day(2000, 1, 1); })), kConflito);
}

TEST_P(ConflictTriggerTest, AnUpdateIsCheckedWhenItChangesLevelScopeOrDates) {
    const Rule a = full();
    Rule b = a;
    b.start = day(2028, 1, 1), b.end = std::nullopt;
    ASSERT_EQ(store("ibs", 1, a), "");
    ASSERT_EQ(store("ibs", 2, b), "");
    // Moving b's start into a's period is refused and changes nothing.
    const std::string moveStart = "update korva_fis.parametros_ibs set data_inicial_vigencia = :d where id_parametros_ibs = 2";
    EXPECT_EQ(userMessage(errorOf(moveStart, {{"d", day(2027, 7, 1)}})), kConflito);
    EXPECT_EQ(scalar("select data_inicial_vigencia from korva_fis.parametros_ibs where id_parametros_ibs = 2").toDateTime(),
              day(2028, 1, 1));
    // So is a move of scope into a's; a new key alone is no change of scope.
    Rule c = a;
    c.uf = "RJ";
    ASSERT_EQ(store("ibs", 3, c), "");
    EXPECT_EQ(userMessage(errorOf("update korva_fis.parametros_ibs set uf_destino = 'SP' where id_parametros_ibs = 3")),
              kConflito);
    EXPECT_EQ(errorOf("update korva_fis.parametros_ibs set id_parametros_ibs = 4 where id_parametros_ibs = 3"), "");
    EXPECT_EQ(errorOf("update korva_fis.parametros_ibs set data_final_vigencia = :d where id_parametros_ibs = 1",
                      {{"d", day(2027, 12, 30)}}),
              "");
    EXPECT_EQ(errorOf(moveStart, {{"d", day(2027, 12, 31)}}), "");  // adjacent to a's new end
    EXPECT_EQ(count("ibs"), 3);
}

TEST_P(ConflictTriggerTest, RulesOfBeforeTheCheckAreKeptAndOnlyTheirNewPeriodsChecked) {
    const Rule a = full();
    ASSERT_EQ(store("ibs", 1, a), "");
    ASSERT_TRUE(suitedb::ruleConflictCheck(conn()));
    suitedb::setRuleConflictCheck(conn(), false);
    EXPECT_FALSE(suitedb::ruleConflictCheck(conn()));
    ASSERT_EQ(store("ibs", 2, a), "");  // a pair stored before the check existed
    suitedb::setRuleConflictCheck(conn(), true);
    ASSERT_TRUE(suitedb::ruleConflictCheck(conn()));
    EXPECT_EQ(store("ibs", 3, a), kConflito);

    // A change of rates or of who changed it is no change of the rule's scope or period.
    EXPECT_EQ(errorOf("update korva_fis.parametros_ibs set aliquota_uf = 1.5, usuario_alteracao = 'X' "
                      "where id_parametros_ibs = 2"),
              "");
    // Rewriting the same level, scope and dates (as a cached update sends every column) is no change either.
    EXPECT_EQ(errorOf("update korva_fis.parametros_ibs set nivel = nivel, uf_destino = uf_destino, "
                      "data_inicial_vigencia = data_inicial_vigencia where id_parametros_ibs = 2"),
              "");
    // A new period for one of them is checked: still overlapping, refused; apart, stored.
    const std::string newPeriod = "update korva_fis.parametros_ibs set data_inicial_vigencia = :d, "
                                  "data_final_vigencia = null where id_parametros_ibs = 2";
    EXPECT_EQ(userMessage(errorOf(newPeriod, {{"d", day(2027, 6, 1)}})), kConflito);
    EXPECT_EQ(errorOf(newPeriod, {{"d", day(2028, 1, 1)}}), "");
    EXPECT_EQ(count("ibs"), 2);
}

// Two sessions store the same rule at once: the second waits for the first and,
// once it commits, is refused. Exactly one rule is stored.
TEST_P(ConflictTriggerTest, TwoSessionsStoringTheSameRuleAtOnceStoreOne) {
    auto otherDb = std::make_unique<db::Database>("Other_Base");
    otherDb->attach(openSecond());
    const Rule r = full();

    db->startTransaction();
    ASSERT_EQ(store("ibs", 1, r), "");
    std::atomic<bool> done{false};
    std::string fromOther;
    std::thread other([&] {
        try {
            otherDb->startTransaction();
            otherDb->execute(insertSql("ibs"), values(2, r));
            otherDb->commit();
        } catch (const db::Error& e) {
            fromOther = e.what();
            try {
                otherDb->rollback();
            } catch (const db::Error&) {
            }
        }
        done = true;
    });
    // The other session is waiting: on PostgreSQL for the scope's lock, on
    // SQLite for the one writer's lock.
    if (isPostgres()) {
        bool waiting = false;
        for (int i = 0; i < 200 && !waiting && !done; ++i) {
            waiting = scalar(kWaitingForTheCheck).toInt() > 0;
            if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        EXPECT_TRUE(waiting) << "the second session did not wait for the first";
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    EXPECT_FALSE(done) << "the second session finished before the first committed: " << fromOther;
    db->commit();
    other.join();
    otherDb.reset();
    EXPECT_EQ(userMessage(fromOther), kConflito) << fromOther;
    EXPECT_EQ(count("ibs"), 1);
    EXPECT_EQ(scalar("select id_parametros_ibs from korva_fis.parametros_ibs").toInt(), 1);
}

// Writers of different scopes do not wait for each other.
TEST_P(ConflictTriggerTest, SessionsStoringDifferentScopesDoNotWait) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite has one writer at a time for the whole database";
    db::Handle* second = openSecond();
    db::Session::connectionOf(second).executeScript("SET lock_timeout = '2s'");  // fail rather than hang
    auto otherDb = std::make_unique<db::Database>("Other_Base");
    otherDb->attach(second);
    Rule a = full(), b = full();
    b.uf = "RJ";
    db->startTransaction();
    ASSERT_EQ(store("ibs", 1, a), "");
    otherDb->startTransaction();
    EXPECT_EQ(store("ibs", 2, b, otherDb.get()), "");  // would hang here if it waited
    otherDb->commit();
    db->commit();
    otherDb.reset();
    EXPECT_EQ(count("ibs"), 2);
}

// A load of many rules in one transaction (a copy, an import) holds a bounded
// number of locks: 10,000 scopes in one statement are stored.
TEST_P(ConflictTriggerTest, ManyScopesInOneTransactionAreStored) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite takes no locks per scope";
    const db::Variant none[] = {db::Variant()};
    conn().execute("INSERT INTO korva_fis.parametros_cbs (id_parametros_cbs, nivel, id_classificacao_fiscal, "
                   "data_inicial_vigencia) SELECT g, 4, g, timestamp '2027-01-01' FROM generate_series(1, 10000) g "
                   "WHERE $1::text IS NULL",
                   none);
    EXPECT_EQ(count("cbs"), 10000);
}

// A table the planner believes empty (analysed while it was) gets sequential
// scans in the plans made for it, and a session keeps the plans of the check's
// look-ups while the table grows: planned during a load, they must still read
// only their level's index (a sequential scan reads the whole table for every
// rule). The session's own setting is left as it was.
TEST_P(ConflictTriggerTest, ALoadIntoATableBelievedEmptyReadsOnlyTheLevelIndexes) {
    if (!isPostgres()) GTEST_SKIP() << "SQLite plans a trigger's statements each time it runs";
    exec("analyze korva_fis.parametros_cbs");
    // The session's counts of its transaction (and of earlier ones not yet reported).
    const auto scans = [this] {
        return select("select seq_scan, idx_scan from pg_stat_xact_user_tables "
                      "where relid = 'korva_fis.parametros_cbs'::regclass")
            .at(0);
    };
    db->startTransaction();
    const auto before = scans();
    Rule r = full();
    r.level = 4;  // CBS: the NCM only
    for (int i = 1; i <= 200; ++i) {
        r.ncm = 100000 + i;
        ASSERT_EQ(store("cbs", i, r), "") << i;
    }
    const auto after = scans();
    EXPECT_EQ(after[0].toInt() - before[0].toInt(), 0) << "look-ups of the check read the whole table";
    EXPECT_GE(after[1].toInt() - before[1].toInt(), 200);
    EXPECT_EQ(scalar("select current_setting('enable_seqscan')").toString(), "on");
    db->commit();
    EXPECT_EQ(count("cbs"), 200);
}

// A transaction that changes the reform start date or the level table and then
// writes rules is checked against what it changed, not against what the
// check read before the change.
TEST_P(ConflictTriggerTest, RulesAfterAChangeOfTheReformDateOrLevelsInOneTransactionAreCheckedWithTheChange) {
    struct Case {
        const char* what;
        std::string change;  // run between the two rules, in the same transaction
        Rule second;
    };
    Rule first = full();
    first.level = 5, first.start = day(2025, 6, 1), first.end = day(2025, 12, 1);
    // No start: under the stored reform start (2026-01-01) it begins after the first ends.
    Rule noStart = first;
    noStart.start = std::nullopt, noStart.end = day(2026, 2, 1);
    Rule otherState = first;
    otherState.uf = "RJ";
    const std::vector<Case> cases = {
        {"the reform start date emptied", "update korva.config_korva set inicio_reforma_tributaria = null", noStart},
        {"the reform start date moved back", "update korva.config_korva set inicio_reforma_tributaria = "
                                             "(select min(data_inicial_vigencia) from korva_fis.parametros_ibs)",
         noStart},
        {"level 5 no longer carries the state",
         "update korva_fis.nivel_regra set usa_uf = 0 where tributo = 'IBS' and nivel = 5", otherState},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clear();
        db->startTransaction();
        ASSERT_EQ(store("ibs", 1, first), "");
        exec(c.change);
        // A refused write ends a PostgreSQL transaction: its message is read after the rollback.
        const std::string raw = errorOf(insertSql("ibs"), values(2, c.second));
        db->rollback();
        EXPECT_EQ(raw.empty() ? raw : userMessage(raw), kConflito);
        EXPECT_EQ(count("ibs"), 0);
    }
    // Undone by a savepoint, the change no longer counts: the rule is stored.
    if (isPostgres()) {
        clear();
        db->startTransaction();
        ASSERT_EQ(store("ibs", 1, first), "");
        exec("savepoint mudanca");
        exec("update korva.config_korva set inicio_reforma_tributaria = null");
        exec("rollback to savepoint mudanca");
        EXPECT_EQ(store("ibs", 2, noStart), "");
        db->commit();
        EXPECT_EQ(count("ibs"), 2);
    }
}

// A new reform start date moves the period of every rule without a start date:
// a date that would put stored rules in conflict is refused, naming the pairs;
// one that puts none is taken. Pairs that already conflicted (stored while the
// check was off) do not count.
TEST_P(ConflictTriggerTest, AReformDateThatPutsStoredRulesInConflictIsRefusedNamingThem) {
    Rule ended = full();
    ended.level = 5, ended.start = day(2025, 6, 1), ended.end = day(2025, 12, 1);
    Rule noStart = ended;
    noStart.start = std::nullopt, noStart.end = day(2026, 2, 1);
    ASSERT_EQ(store("ibs", 1, ended), "");
    ASSERT_EQ(store("ibs", 2, noStart), "");
    ASSERT_EQ(store("cbs", 7, ended), "");
    ASSERT_EQ(store("cbs", 9, noStart), "");
    const std::string setDate = "update korva.config_korva set inicio_reforma_tributaria = :d";
    const auto reform = [&] { return scalar("select inicio_reforma_tributaria from korva.config_korva").toDateTime(); };
    const std::string refused = "O novo início da reforma tributária poria em conflito regras já gravadas (tributo e "
                                "números das regras): IBS 1-2, CBS 7-9. Corrija as vigências dessas regras antes de "
                                "mudar a data.";
    struct Case {
        const char* what;
        db::Variant date;
        bool refused;
    };
    const Case cases[] = {
        {"no date: no lower limit", db::Variant(), true},
        {"the day the stored rules end", db::Variant(day(2025, 12, 1)), true},
        {"the day after", db::Variant(day(2025, 12, 2)), false},
        {"back to a later date", db::Variant(day(2026, 1, 1)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const db::DateTime before = reform();
        const std::string raw = errorOf(setDate, {{"d", c.date}});
        EXPECT_EQ(raw.empty() ? raw : userMessage(raw), c.refused ? refused : "") << raw;
        if (c.refused) EXPECT_EQ(reform(), before);
        else EXPECT_EQ(reform(), c.date.toDateTime());
    }
    // Removing the row removes the date: refused as well.
    EXPECT_EQ(userMessage(errorOf("delete from korva.config_korva")), refused);
    EXPECT_EQ(scalar("select count(*) from korva.config_korva").toInt(), 1);

    // A pair stored while the check was off conflicts under any date: it does not block.
    clear();
    ASSERT_EQ(store("ibs", 1, ended), "");
    suitedb::setRuleConflictCheck(conn(), false);
    ASSERT_EQ(store("ibs", 2, noStart), "");
    ASSERT_EQ(store("ibs", 3, noStart), "");
    // With the check off, nothing is refused.
    EXPECT_EQ(errorOf(setDate, {{"d", db::Variant()}}), "");
    EXPECT_EQ(errorOf(setDate, {{"d", day(2026, 1, 1)}}), "");
    suitedb::setRuleConflictCheck(conn(), true);
    EXPECT_EQ(errorOf(setDate, {{"d", day(2025, 12, 2)}}), "");
    EXPECT_EQ(userMessage(errorOf(setDate, {{"d", day(2025, 11, 1)}})).find("IBS 1-2, IBS 1-3"), refused.find("IBS"));
}

TEST_P(ConflictTriggerTest, TheLevelTableCarriesTheKeysTheScreenCompares) {
    for (const auto& [tax, tributo] : {std::pair{"IBS", taxparams::Tributo::IBS}, std::pair{"CBS", taxparams::Tributo::CBS}}) {
        const auto levels = select("select nivel, usa_uf, usa_municipio, usa_cnae, usa_ncm from korva_fis.nivel_regra "
                                   "where tributo = :t order by nivel",
                                   {{"t", tax}});
        ASSERT_EQ(levels.size(), 6u) << tax;
        for (const auto& l : levels) {
            // What the level carries is what the save requires and what the grid leaves white.
            const taxparams::Nivel& n = taxparams::nivelDe(tributo, l[0].toInt());
            const bool usa[4] = {l[1].toInt() == 1, l[2].toInt() == 1, l[3].toInt() == 1, l[4].toInt() == 1};
            const auto emOrdem = [](const taxparams::Escopo& e) { return std::array{e.uf, e.municipio, e.cnae, e.ncm}; };
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(usa[k], emOrdem(n.chaves)[k]) << tax << " level " << l[0].toInt() << " key " << k;
                EXPECT_EQ(usa[k], emOrdem(n.obrigatorias)[k]) << tax << " level " << l[0].toInt() << " key " << k;
                EXPECT_EQ(!usa[k], emOrdem(n.cinzas)[k]) << tax << " level " << l[0].toInt() << " key " << k;
            }
        }
    }
}

}  // namespace
}  // namespace suitedbtest
