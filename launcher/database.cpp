/*
 * Works out the default SQLite path and opens an existing suite database through the shared
 * default session. The target is split into driver and location, the connection is opened, and
 * then the suite's presence is checked; a db::Error on the way becomes a std::runtime_error.
 */
#include "launcher/database.h"

#include "platform/db/error.h"
#include "suitedb/suitedb.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <stdexcept>

namespace launcher {

std::string defaultDatabasePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/taxparams";
    QDir().mkpath(dir);
    return (dir + "/korva.sqlite").toStdString();
}

db::Handle* openExistingSuiteDatabase(const std::string& target) {
    const std::string dbArg = target.empty() ? "sqlite:" + defaultDatabasePath() : target;
    // The first colon alone separates, so sqlite:/a:b gives the driver sqlite and the path /a:b.
    const size_t colon = dbArg.find(':');
    if (colon == std::string::npos) throw std::runtime_error("--db must be sqlite:PATH or postgres:CONNINFO");
    const std::string driver = dbArg.substr(0, colon), where = dbArg.substr(colon + 1);
    auto& session = db::Session::defaultSession();
    db::Handle* h = nullptr;
    try {
        if (driver == "sqlite") {
            if (access(where.c_str(), F_OK) != 0) throw std::runtime_error("database not found: " + where);
            suitedb::registerSqliteFunctions();
            h = session.open("sqlite", {{"DATABASE", where}});
        } else if (driver == "postgres") {
            h = session.open("postgres", {{"CONNINFO", where}});
        } else {
            throw std::runtime_error("unknown database driver '" + driver + "' (sqlite or postgres)");
        }
        if (!suitedb::suiteDatabaseExists(db::Session::connectionOf(h))) {
            // The handler below takes db::Error, so the plain runtime_error thrown here bypasses
            // it and the handle must be closed first.
            session.close(h);
            // The connection string may hold a password: only the file is named.
            throw std::runtime_error(driver == "sqlite" ? "not a suite database: " + where : "not a suite database");
        }
    } catch (const db::Error& e) {
        // h is still null when the open itself failed, and set when the suite check threw.
        if (h) session.close(h);
        throw std::runtime_error(std::string("cannot open the database: ") + e.what());
    }
    return h;
}

}  // namespace launcher
