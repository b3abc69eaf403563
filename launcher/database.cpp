#include "launcher/database.h"

#include "db/error.h"
#include "host/settings.h"
#include "suitedb/suitedb.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace launcher {

namespace {

// The role password is an installation setting, never built in. A database the
// launcher creates gets a new random one, kept in the settings file for the module.
std::string rolePassword() {
    std::string pw = host::setting("database/role_password");
    if (pw.empty()) {
        pw = host::randomSecret();
        host::setSetting("database/role_password", pw);
        std::fprintf(stderr, "taxparams-launcher: a new role password was stored in %s\n",
                     host::settingsPath().c_str());
    }
    return pw;
}

[[noreturn]] void fail(const std::string& msg) { throw std::runtime_error(msg); }

}  // namespace

std::string defaultDatabasePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/taxparams";
    QDir().mkpath(dir);
    return (dir + "/korva.sqlite").toStdString();
}

OpenedDatabase openSuiteDatabase(const std::string& target, bool create, int demoRules) {
    auto& session = db::Session::defaultSession();
    std::string dbArg = target;
    const bool isDefault = dbArg.empty();
    if (isDefault) dbArg = "sqlite:" + defaultDatabasePath();
    const size_t colon = dbArg.find(':');
    if (colon == std::string::npos) fail("--db must be sqlite:PATH or postgres:CONNINFO");
    const std::string driver = dbArg.substr(0, colon), where = dbArg.substr(colon + 1);
    OpenedDatabase opened;
    try {
        if (driver == "sqlite") {
            suitedb::registerSqliteFunctions();
            const bool exists = access(where.c_str(), F_OK) == 0;
            if (!exists && !(isDefault && create)) fail("database not found: " + where);
            if (exists && access(where.c_str(), R_OK | W_OK) != 0) fail("database not readable and writable: " + where);
            opened.handle = session.open("sqlite", {{"DATABASE", where}});
            opened.driverParams = {{"DRIVER", "sqlite"}, {"DATABASE", where}};
        } else if (driver == "postgres") {
            opened.handle = session.open("postgres", {{"CONNINFO", where}});
            // A password never goes into the session table: the module attaches to
            // this connection and needs none.
            std::string safe;
            for (const char* p = where.c_str(); *p;) {
                const char* e = std::strchr(p, ' ');
                std::string kv(p, e ? size_t(e - p) : std::strlen(p));
                if (kv.rfind("password=", 0) != 0 && !kv.empty()) safe += (safe.empty() ? "" : " ") + kv;
                if (!e) break;
                p = e + 1;
            }
            opened.driverParams = {{"DRIVER", "postgres"}, {"CONNINFO", safe}};
        } else {
            fail("unknown database driver '" + driver + "' (sqlite or postgres)");
        }
        auto& c = db::Session::connectionOf(opened.handle);
        if (!suitedb::suiteDatabaseExists(c)) {
            if (!create || !(isDefault || driver == "postgres")) {
                session.close(opened.handle);
                fail("not a suite database: " + where);
            }
            suitedb::Options so;
            so.rolePassword = rolePassword();
            std::fprintf(stderr, "taxparams-launcher: creating the suite database with %d demo rules per tax...\n",
                         demoRules);
            c.installDialectSupport();
            suitedb::createSuiteDatabase(c, so);
            suitedb::generateDemoRules(c, demoRules);
        }
    } catch (const db::Error& e) {
        fail(std::string("cannot open the database: ") + e.what());
    }
    return opened;
}

}  // namespace launcher
