/*
 * Gives each test its own copy of a fully built suite database, on SQLite or PostgreSQL. The first
 * request for a driver builds or finds its template through a function-local static, and later
 * ones in the process reuse it. The constructor then copies the template, open() hands out
 * connections and remembers them, and the destructor closes those before it removes the files or
 * drops the database.
 */
#include "tests/support/suitetest.h"

#include "platform/db/error.h"
#include "tests/support/pgtest.h"
#include "suitedb/suitedb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

namespace testsupport {

namespace {

void createIn(db::Connection& c) {
    suitedb::Options o;
    o.rolePassword = kTestRolePassword;
    c.installDialectSupport();
    suitedb::createSuiteDatabase(c, o);
}

// The test binary changes whenever the suite database does; its time names the template.
std::string buildStamp() {
    struct stat st {};
    stat("/proc/self/exe", &st);
    return std::to_string(static_cast<long long>(st.st_mtime));
}

// The static's initialiser runs on the first call only, and concurrent callers wait for it. If it
// throws, the static stays unset and the next call tries again.
const std::string& sqliteTemplate() {
    static const std::string path = [] {
        const std::string p = "/tmp/ibscbs_suite_tpl_" + std::to_string(getpid()) + ".sqlite";
        std::remove(p.c_str());
        auto& s = db::Session::defaultSession();
        db::Handle* h = s.open("sqlite", {{"DATABASE", p}});
        auto& c = db::Session::connectionOf(h);
        suitedb::installSqliteFunctions(c);
        createIn(c);
        // The constructor copies the main file alone, so what still sits in the write-ahead log
        // must be moved into it first, or the copies would lack it.
        c.executeScript("PRAGMA wal_checkpoint(TRUNCATE)");
        s.close(h);
        // atexit takes a plain function pointer, so the lambda can capture nothing and works out
        // the path again.
        std::atexit([] { std::remove(("/tmp/ibscbs_suite_tpl_" + std::to_string(getpid()) + ".sqlite").c_str()); });
        return p;
    }();
    return path;
}

const std::string& pgTemplateName() {
    static const std::string name = [] {
        const std::string n = "ibscbs_suite_tpl_" + buildStamp();
        auto& s = db::Session::defaultSession();
        db::Handle* admin = s.open("postgres", {{"CONNINFO", pgConninfo()}});
        auto& c = db::Session::connectionOf(admin);
        // Processes sharing the server queue here; those that wait find the finished template in
        // pg_database and skip the build. The key differs from the one in createPgDatabase, so the
        // two kinds of template do not hold each other up.
        c.executeScript("SELECT pg_advisory_lock(724202)");
        try {
            auto cur = c.query("SELECT 1 FROM pg_database WHERE datname = '" + n + "'", {});
            db::Variant v;
            const bool exists = cur->next(&v);
            cur.reset();
            if (!exists) {
                c.executeScript("CREATE DATABASE " + n);
                db::Handle* t = s.open("postgres", {{"CONNINFO", pgConninfo() + " dbname=" + n}});
                try {
                    createIn(db::Session::connectionOf(t));
                } catch (...) {
                    s.close(t);
                    // A half-built template must not stay, since later callers test only that the
                    // name exists. The connection to it is closed first because PostgreSQL will
                    // not drop a database in use.
                    c.executeScript("DROP DATABASE " + n);
                    throw;
                }
                s.close(t);
            }
        } catch (...) {
            c.executeScript("SELECT pg_advisory_unlock(724202)");
            s.close(admin);
            throw;
        }
        c.executeScript("SELECT pg_advisory_unlock(724202)");
        s.close(admin);
        return n;
    }();
    return name;
}

}  // namespace

// Tells only whether a connection string is configured; it does not contact the server.
bool postgresAvailable() { return !pgConninfo().empty(); }

SuiteDatabase::SuiteDatabase(const std::string& driver) : driver_(driver) {
    static std::atomic<int> counter{0};
    if (driver == "sqlite") {
        suitedb::registerSqliteFunctions();
        const std::string& tpl = sqliteTemplate();
        sqlitePath_ = "/tmp/ibscbs_suite_" + std::to_string(getpid()) + "_" + std::to_string(++counter) + ".sqlite";
        std::ifstream in(tpl, std::ios::binary);
        std::ofstream out(sqlitePath_, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    } else {
        const std::string tpl = pgTemplateName();
        // The "ibscbs_t_" prefix is what dropPgDatabase insists on before it drops anything. The
        // "s" keeps these names apart from those of createPgDatabase, which has its own counter:
        // process 41 may hold both ibscbs_t_41_1 and ibscbs_t_41_s1.
        const std::string name = "ibscbs_t_" + std::to_string(getpid()) + "_s" + std::to_string(++counter);
        auto& s = db::Session::defaultSession();
        db::Handle* admin = s.open("postgres", {{"CONNINFO", pgConninfo()}});
        try {
            auto& c = db::Session::connectionOf(admin);
            c.executeScript("DROP DATABASE IF EXISTS " + name);
            c.executeScript("CREATE DATABASE " + name + " TEMPLATE " + tpl);
        } catch (...) {
            s.close(admin);
            throw;
        }
        s.close(admin);
        pgConninfo_ = pgConninfo() + " dbname=" + name;
    }
}

SuiteDatabase::~SuiteDatabase() {
    auto& s = db::Session::defaultSession();
    // Handles the session no longer owns, such as ones closed elsewhere in the test, are passed
    // over. The rest must close before their database is removed.
    for (db::Handle* h : handles_)
        if (s.owns(h)) s.close(h);
    if (!sqlitePath_.empty()) {
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((sqlitePath_ + suffix).c_str());
    }
    if (!pgConninfo_.empty()) dropPgDatabase(pgConninfo_);
}

db::Handle* SuiteDatabase::open() {
    auto& s = db::Session::defaultSession();
    db::Handle* h = driver_ == "sqlite" ? s.open("sqlite", {{"DATABASE", sqlitePath_}, {"USER NAME", "analista"}})
                                        : s.open("postgres", {{"CONNINFO", pgConninfo_}});
    handles_.push_back(h);
    return h;
}

std::vector<std::string> SuiteDatabase::params() const {
    if (driver_ == "sqlite") return {"DRIVER=sqlite", "DATABASE=" + sqlitePath_, "USER NAME=analista"};
    return {"DRIVER=postgres", "CONNINFO=" + pgConninfo_};
}

}  // namespace testsupport
