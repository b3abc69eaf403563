// The launcher on a database that does not exist yet: it creates it (a SQLite
// file and its folder; a PostgreSQL database through the server's maintenance
// database) with the reference data and demo rules, says so in one line, and
// opens the screen on it.
#include "platform/db/drivers/postgres/driver.h"
#include "platform/db/error.h"
#include "platform/db/session.h"
#include "tests/support/pgtest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Runs the launcher as a child process against a database that is not there yet, then checks its
// exit status, its printed text and the tables it leaves. launch() builds the shell command and
// hands back a LaunchResult. Each test then opens the new database itself through the default
// db::Session and counts rows with countOf(). The folder from tempDir() holds the settings file
// and the screenshot, and for SQLite the database as well, and is deleted at the end of each test.
struct LaunchResult {
    int status = -1;
    std::string output;
};

// Runs the launcher with a settings file of its own and a screenshot to take.
LaunchResult launch(const std::string& dbArg, const std::string& dir) {
    // The single quotes keep the shell from acting on spaces, & or ? in dbArg, so neither argument
    // may hold a single quote itself. The closing 2>&1 folds error text into the output the tests
    // search.
    const std::string cmd = "TAXPARAMS_CONFIG='" + dir + "/taxparams.ini' TAXPARAMS_DATABASE_ROLE_PASSWORD=senha-lancador '" +
                            LAUNCHER_PATH + "' --demo-rules 3 --screenshot '" + dir + "/tela.png' --db '" + dbArg +
                            "' 2>&1";
    // status starts at -1, so a popen that fails returns a result no test takes for an exit status
    // of 0.
    LaunchResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) r.output += buf;
    const int st = pclose(p);
    // pclose gives a wait status, not an exit code. A launcher ended by a signal has no exit code
    // and is reported as -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string tempDir() {
    // mkdtemp writes the final name over the X characters, so the template must be a writable
    // array and not a literal.
    char t[] = "/tmp/ibscbs_launcher_XXXXXX";
    return mkdtemp(t) ? t : "";
}

int64_t countOf(db::Connection& c, const std::string& sql) {
    auto cur = c.query(sql, {});
    db::Variant v;
    // A query without rows gives -1, which cannot be mistaken for a count.
    return cur->next(&v) ? v.toInt() : -1;
}

// Counts occurrences, not lines: two on one line give 2.
int linesWith(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(Launcher, CreatesAMissingSqliteFileAndItsFolder) {
    const std::string dir = tempDir();
    const std::string path = dir + "/pasta/nova/korva.sqlite";
    const LaunchResult r = launch("sqlite:" + path, dir);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(linesWith(r.output, "created the suite database " + path), 1) << r.output;
    struct stat st {};
    EXPECT_EQ(stat((dir + "/tela.png").c_str(), &st), 0) << r.output;
    auto& s = db::Session::defaultSession();
    db::Handle* h = s.open("sqlite", {{"DATABASE", path}});
    // The 3 is the number passed to --demo-rules in launch().
    EXPECT_EQ(countOf(db::Session::connectionOf(h), "select count(*) from korva_fis__parametros_ibs"), 3);
    s.close(h);
    // The second run finds it and creates nothing.
    const LaunchResult again = launch("sqlite:" + path, dir);
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(linesWith(again.output, "created the suite database"), 0) << again.output;
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Launcher, CreatesAMissingPostgresDatabase) {
    IBSCBS_REQUIRE_POSTGRES();
    const std::string base = testsupport::pgConninfo();
    // The process id keeps test runs going on at the same time from sharing a database.
    const std::string name = "ibscbs_t_launcher_" + std::to_string(getpid());
    const std::string dir = tempDir();
    // Both forms of a connection string, each with a password (the private server ignores it).
    const std::string forms[] = {base + " dbname=" + name + " password=segredo",
                                 "postgresql://:segredo@/" + name + "?" + [&] {
                                     std::string q;
                                     for (const char* k : {"host", "port", "user"}) {
                                         const std::string opt = std::string(k) + "=";
                                         const size_t at = base.find(opt);
                                         if (at == std::string::npos) continue;
                                         const size_t end = base.find(' ', at);
                                         // Copies "key=value" up to the next space, or to the end
                                         // for the last option. "host=/tmp port=5433" becomes
                                         // "host=/tmp&port=5433".
                                         q += (q.empty() ? "" : "&") + base.substr(at, end == std::string::npos ? end : end - at);
                                     }
                                     return q;
                                 }()};
    auto& s = db::Session::defaultSession();
    for (const std::string& conninfo : forms) {
        const LaunchResult r = launch("postgres:" + conninfo, dir);
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(linesWith(r.output, "created the suite database \"" + name + "\""), 1) << r.output;
        // The password must not show up anywhere in the output, error text included.
        EXPECT_EQ(r.output.find("segredo"), std::string::npos) << r.output;
        db::Handle* h = s.open("postgres", {{"CONNINFO", base + " dbname=" + name}});
        EXPECT_EQ(countOf(db::Session::connectionOf(h), "select count(*) from korva_fis.parametros_cbs"), 3);
        s.close(h);
        // PostgreSQL cannot drop the database a session is connected to, so this goes through the
        // base connection. The drop sits inside the loop so that the second form also starts
        // without a database.
        db::Handle* admin = s.open("postgres", {{"CONNINFO", base}});
        db::Session::connectionOf(admin).executeScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
        s.close(admin);
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
