/*
 * Makes and drops throwaway PostgreSQL databases on the server named by an environment variable.
 * Creation connects with the base string, builds a template under an advisory lock if the catalog
 * lacks one, and copies it under a name made of the process id and a counter. The returned string
 * is the base plus the new dbname, and dropping parses the name back out of it, so both must agree
 * on that format.
 */
#include "tests/support/pgtest.h"

#include "platform/db/error.h"
#include "platform/db/session.h"

#include <atomic>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {
// Named after the test binary's build time, so a rebuilt engine never meets a stale template.
std::string templateName() {
    struct stat st {};
    stat("/proc/self/exe", &st);
    return "ibscbs_test_template_" + std::to_string(static_cast<long long>(st.st_mtime));
}

std::string dbNameOf(const std::string& conninfo) {
    // The last dbname= counts, because createPgDatabase appends its own after whatever the base
    // string holds: "host=h dbname=a dbname=ibscbs_t_41_1" gives "ibscbs_t_41_1".
    const size_t p = conninfo.rfind("dbname=");
    if (p == std::string::npos) return {};
    const size_t e = conninfo.find(' ', p);
    return conninfo.substr(p + 7, e == std::string::npos ? std::string::npos : e - p - 7);
}
}  // namespace

std::string pgConninfo() {
    const char* c = std::getenv("IBSCBS_PG_CONNINFO");
    return c ? c : "";
}

bool serverRequired() {
    const char* ci = std::getenv("CI");
    return ci && *ci && std::string(ci) != "false";
}

std::string createPgDatabase() {
    static std::atomic<int> counter{0};
    const std::string base = pgConninfo();
    const std::string kTemplate = templateName();
    auto& s = db::Session::defaultSession();
    db::Handle* admin = s.open("postgres", {{"CONNINFO", base}});
    auto& c = db::Session::connectionOf(admin);
    const std::string name = "ibscbs_t_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
    try {
        // One process builds the template; the others wait for it.
        c.executeScript("SELECT pg_advisory_lock(724201)");
        auto cur = c.query("SELECT 1 FROM pg_database WHERE datname = '" + kTemplate + "'", {});
        db::Variant v;
        if (!cur->next(&v)) {
            cur.reset();
            c.executeScript("CREATE DATABASE " + kTemplate);
            db::Handle* t = s.open("postgres", {{"CONNINFO", base + " dbname=" + kTemplate}});
            db::Session::connectionOf(t).installDialectSupport();
            // PostgreSQL refuses to copy a template while other sessions are connected to it, so
            // this one closes before the copy below.
            s.close(t);
        }
        cur.reset();
        // Process ids come round again, so a database left by an earlier run may already hold this
        // name.
        c.executeScript("DROP DATABASE IF EXISTS " + name);
        c.executeScript("CREATE DATABASE " + name + " TEMPLATE " + kTemplate);
        c.executeScript("SELECT pg_advisory_unlock(724201)");
    } catch (...) {
        // A failed unlock is swallowed so that the rethrow below still carries the first error.
        try { c.executeScript("SELECT pg_advisory_unlock(724201)"); } catch (...) {}
        s.close(admin);
        throw;
    }
    s.close(admin);
    return base + " dbname=" + name;
}

void dropPgDatabase(const std::string& conninfo) {
    const std::string name = dbNameOf(conninfo);
    if (name.rfind("ibscbs_t_", 0) != 0) return;  // only what createPgDatabase made
    auto& s = db::Session::defaultSession();
    db::Handle* admin = s.open("postgres", {{"CONNINFO", pgConninfo()}});
    try {
        db::Session::connectionOf(admin).executeScript("DROP DATABASE IF EXISTS " + name + " WITH (FORCE)");
    } catch (const db::Error&) {
    }
    s.close(admin);
}

}  // namespace testsupport
