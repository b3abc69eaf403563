// A database of its own for one benchmark: a SQLite file under /tmp, or a
// PostgreSQL database on the server named by IBSCBS_PG_CONNINFO; dropped
// (file removed, database dropped) when the object goes. Opened empty as a
// connection of the default session; createSuite() adds the suite schema and
// reference data. Throws db::Error when it cannot be made.
#pragma once

#include "platform/db/session.h"

#include <string>

namespace benchsupport {

class ScratchDatabase {
public:
    // driver: "sqlite" or "postgres"; tag names the file or database.
    ScratchDatabase(const std::string& driver, const std::string& tag);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    db::Handle* handle() const { return handle_; }
    db::Connection& conn() const { return db::Session::connectionOf(handle_); }
    bool sqlite() const { return !path_.empty(); }
    const std::string& path() const { return path_; }          // the SQLite file
    const std::string& conninfo() const { return conninfo_; }  // the PostgreSQL database
    // The suite schema, packages and reference data (a benchmark role password).
    void createSuite();

private:
    static void admin(const std::string& sql);
    void removeFiles();
    std::string path_, name_, conninfo_;
    db::Handle* handle_ = nullptr;
};

}  // namespace benchsupport
