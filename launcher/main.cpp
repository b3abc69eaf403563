// The stand-in host: opens the suite database, hands the module its connection
// and opens the "Parâmetros IBS/CBS/IS" screen, loading libtaxparams.so exactly
// as the ERP does (dlopen, session-parameter rows, DBSync, the screen, LibExit).
#include "platform/app/offscreen.h"
#include "platform/db/database.h"
#include "platform/db/drivers/postgres/driver.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"
#include "session/settings.h"
#include "launcher/database.h"
#include "suitedb/suitedb.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__i386__)
using ExportFn = void (*)(uintptr_t, uintptr_t, uintptr_t) __attribute__((regparm(3)));
#else
using ExportFn = void (*)(uintptr_t, uintptr_t, uintptr_t);
#endif

namespace {

const char* kUsage =
    "usage: taxparams-launcher [options]\n"
    "  --db sqlite:PATH        embedded database file (default: created in the user's data folder)\n"
    "  --db postgres:CONNINFO  a PostgreSQL server (libpq connection string)\n"
    "  --modeless              open the screen modeless (default: modal)\n"
    "  --language N            1 Portuguese, 2 Spanish, 3 English (default 1)\n"
    "  --company N             the session's company (default 1)\n"
    "  --demo-rules N          IBS and CBS demo rules for a new database (default 500 each)\n"
    "  --screenshot FILE       open the screen, let it paint, save a PNG and close\n"
    "  --module PATH           the module library (default: the one built beside the launcher)\n";

struct Options {
    std::string db;
    bool modal = true;
    std::string language = "1";
    std::string company = "1";
    int demoRules = 500;
    std::string screenshot;
    std::string module;
};

[[noreturn]] void die(const std::string& msg) {
    std::fprintf(stderr, "taxparams-launcher: %s\n", msg.c_str());
    std::exit(1);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die("option " + a + " needs a value");
            return argv[++i];
        };
        if (a == "--db") o.db = value();
        else if (a == "--modeless") o.modal = false;
        else if (a == "--modal") o.modal = true;
        else if (a == "--language") o.language = value();
        else if (a == "--company") o.company = value();
        else if (a == "--demo-rules") o.demoRules = std::atoi(value().c_str());
        else if (a == "--screenshot") o.screenshot = value();
        else if (a == "--module") o.module = value();
        else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else {
            die("unknown option " + a + " (see --help)");
        }
    }
    return o;
}

std::string executableFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return QFileInfo(QString::fromUtf8(buf, int(n))).absolutePath().toStdString();
}

std::string findModule(const Options& o) {
    if (!o.module.empty()) return o.module;
    const std::string here = executableFolder();
    for (const std::string& p : {here + "/libtaxparams.so", here + "/../host/libtaxparams.so"})
        if (access(p.c_str(), R_OK) == 0) return p;
    return TAXPARAMS_MODULE_PATH;  // where the build put it
}

// The role password is an installation setting, never built in. A database the
// launcher creates gets a new random one when none is set, kept in the settings
// file for the module; *stored tells whether that happened.
std::string rolePassword(bool* stored) {
    std::string pw = session::setting("database/role_password");
    *stored = pw.empty();
    if (pw.empty()) {
        pw = session::randomSecret();
        session::setSetting("database/role_password", pw);
    }
    return pw;
}

// The launcher sets nothing on its session after opening it: a connection the
// driver re-establishes needs only the driver's own set-up.
void nothingToRestore(db::Connection&) {}

// Opens the PostgreSQL database, creating it through the server's maintenance
// database when it does not exist yet; *created tells whether it did.
db::Handle* openPostgres(const std::string& conninfo, bool* created) {
    auto& session = db::Session::defaultSession();
    *created = false;
    try {
        return session.open("postgres", {{"CONNINFO", conninfo}}, nothingToRestore);
    } catch (const db::Error& refused) {
        const std::string name = db::postgres::databaseOf(conninfo);
        if (name.empty() || name == "postgres") throw;
        db::Handle* admin = nullptr;
        try {
            admin = session.open("postgres", {{"CONNINFO", db::postgres::withDatabase(conninfo, "postgres")}});
        } catch (const db::Error&) {
            throw refused;  // the server's own reason for the first refusal says more
        }
        try {
            auto& c = db::Session::connectionOf(admin);
            const db::Variant args[] = {db::Variant(name)};
            db::Variant found;
            if (c.query("SELECT 1 FROM pg_database WHERE datname = $1", args)->next(&found)) throw refused;
            std::string quoted = "\"";
            for (char ch : name) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
            c.executeScript("CREATE DATABASE " + quoted + "\"");
        } catch (...) {
            session.close(admin);
            throw;
        }
        session.close(admin);
        *created = true;
        return session.open("postgres", {{"CONNINFO", conninfo}}, nothingToRestore);
    }
}

// Opens the suite database, creating what is missing (a SQLite file and its
// folder; a PostgreSQL database; the suite's schema, reference data and demo
// rules in an empty database), and says so in one line.
db::Handle* openDatabase(const Options& o, std::vector<std::pair<std::string, std::string>>& driverParams) {
    auto& session = db::Session::defaultSession();
    std::string dbArg = o.db;
    if (dbArg.empty()) dbArg = "sqlite:" + launcher::defaultDatabasePath();
    const size_t colon = dbArg.find(':');
    if (colon == std::string::npos) die("--db must be sqlite:PATH or postgres:CONNINFO");
    const std::string driver = dbArg.substr(0, colon), target = dbArg.substr(colon + 1);
    db::Handle* h = nullptr;
    std::string where;
    try {
        bool newDatabase = false;
        if (driver == "sqlite") {
            suitedb::registerSqliteFunctions();
            newDatabase = access(target.c_str(), F_OK) != 0;
            if (newDatabase) {
                const QString folder = QFileInfo(QString::fromStdString(target)).absolutePath();
                if (!QDir().mkpath(folder)) die("cannot create the folder " + folder.toStdString());
            } else if (access(target.c_str(), R_OK | W_OK) != 0) {
                die("database not readable and writable: " + target);
            }
            h = session.open("sqlite", {{"DATABASE", target}}, nothingToRestore);
            driverParams = {{"DRIVER", "sqlite"}, {"DATABASE", target}};
            where = target;
        } else if (driver == "postgres") {
            h = openPostgres(target, &newDatabase);
            // A password never goes into the session table, in whatever form it
            // was given: the module attaches to this connection and needs none.
            driverParams = {{"DRIVER", "postgres"}, {"CONNINFO", db::postgres::withoutPassword(target)}};
            where = "\"" + db::postgres::databaseOf(target) + "\" on the server";
        } else {
            die("unknown database driver '" + driver + "' (sqlite or postgres)");
        }
        auto& c = db::Session::connectionOf(h);
        if (!suitedb::suiteDatabaseExists(c)) {
            // An existing file that is something else is left alone.
            if (driver == "sqlite" && !newDatabase) die("not a suite database: " + target);
            suitedb::Options so;
            bool storedPassword = false;
            so.rolePassword = rolePassword(&storedPassword);
            c.installDialectSupport();
            suitedb::createSuiteDatabase(c, so);
            suitedb::generateDemoRules(c, o.demoRules);
            std::fprintf(stderr,
                         "taxparams-launcher: created the suite database %s with reference data and %d demo rules "
                         "per tax%s\n",
                         where.c_str(), o.demoRules,
                         storedPassword ? ("; its role password is in " + session::settingsPath()).c_str() : "");
        }
    } catch (const db::Error& e) {
        die(std::string("cannot open the database: ") + e.what());
    }
    return h;
}

// Rows the module reads (and deletes) in DBSync: *BDE*NAME, value, position.
void writeSessionParameters(db::Handle* h, const std::vector<std::pair<std::string, std::string>>& params) {
    db::Database hostDb("Host_Base");
    hostDb.attach(h);
    db::Query q;
    q.setDatabase(&hostDb);
    q.setSqlText("insert into korva.korva_session (name, c_value, n_value) values (:name, :valor, :posicao)");
    int pos = 0;
    for (const auto& [name, value] : params) {
        q.paramByName("name").setAsString("*BDE*" + name);
        q.paramByName("valor").setAsString(value);
        q.paramByName("posicao").setAsInteger(++pos);
        q.execSQL();
    }
    hostDb.close();
}

// A 1600x900 screen for the offscreen platform, given through its configuration
// file; the file is removed when the launcher ends.
std::string offscreenScreenConfig() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || std::string(platform) != "offscreen") return {};
    char path[] = "/tmp/taxparams-screen-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    const std::string json =
        R"({"screens":[{"name":"offscreen","x":0,"y":0,"width":1600,"height":900,)"
        R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})";
    const bool ok = write(fd, json.data(), json.size()) == ssize_t(json.size());
    close(fd);
    if (!ok) return {};
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + std::string(path)).c_str(), 1);
    return path;
}

QWidget* openScreen() {
    if (QWidget* m = QApplication::activeModalWidget()) return m;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == "F_ParametrosIBS_CBS_IS") return w;
    return nullptr;
}

// Saves the open screen once it has been shown and has painted, then closes it.
// The screen may take a while to appear (it reads its rules while being built,
// and it lets pending events run meanwhile), so the launcher polls for it.
void scheduleScreenshot(const std::string& file) {
    auto* poll = new QTimer(qApp);
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, file] {
        QWidget* w = openScreen();
        *waited += poll->interval();
        if (!w || !w->isVisible()) {
            if (*waited >= 120000) {
                poll->stop();
                std::fprintf(stderr, "taxparams-launcher: no screen open to capture\n");
                QApplication::exit(2);
            }
            return;
        }
        poll->stop();
        poll->deleteLater();
        // One more moment for the first paint of the grids.
        QTimer::singleShot(300, [file] {
            QWidget* shown = openScreen();
            if (!shown) return;
            if (!shown->grab().save(QString::fromStdString(file), "PNG"))
                std::fprintf(stderr, "taxparams-launcher: cannot write %s\n", file.c_str());
            else
                std::printf("taxparams-launcher: screenshot saved to %s\n", file.c_str());
            std::fflush(stdout);
            shown->close();
        });
    });
    poll->start(100);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    std::vector<std::pair<std::string, std::string>> driverParams;
    db::Handle* handle = openDatabase(o, driverParams);

    // With no display the screen still opens, offscreen (for --screenshot), on a
    // screen of an ordinary desktop's size rather than the platform's small default.
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string screenConfig = offscreenScreenConfig();
    app::quietOffscreen();
    QApplication qtApp(argc, argv);  // the module reuses the host's application

    std::vector<std::pair<std::string, std::string>> params = {{"LANGUAGE", o.language},
                                                                {"DEFAULT COMPANY", o.company}};
    params.insert(params.end(), driverParams.begin(), driverParams.end());
    try {
        writeSessionParameters(handle, params);
    } catch (const db::Error& e) {
        die(std::string("cannot write the session parameters: ") + e.what());
    }

    const std::string modulePath = findModule(o);
    void* lib = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) die(std::string("cannot load the module: ") + dlerror());
    auto sym = [&](const char* name) {
        auto f = reinterpret_cast<ExportFn>(dlsym(lib, name));
        if (!f) die(std::string("the module has no export ") + name);
        return f;
    };
    ExportFn dbSync = sym("DBSync"), exScreen = sym("Ex_F_ParametrosIBS_CBS_IS"), libExit = sym("LibExit");

    int rc = 0;
    try {
        dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
        if (!o.screenshot.empty()) scheduleScreenshot(o.screenshot);
        exScreen(0, o.modal ? 1 : 0, 0);
        if (!o.modal && openScreen()) rc = qtApp.exec();  // the host's own message loop
    } catch (const std::exception& e) {
        std::fprintf(stderr, "taxparams-launcher: %s\n", e.what());
        rc = 1;
    }
    libExit(0, 0, 0);
    dlclose(lib);
    db::Session::defaultSession().close(handle);
    if (!screenConfig.empty()) std::remove(screenConfig.c_str());
    return rc;
}
