/*
 * Makes a throwaway database and ties its lifetime to one object. The constructor clears leftovers
 * of the same name before it creates and opens the database; the destructor closes the handle
 * before it removes anything.
 */
#include "bench/support/scratchdb.h"

#include "bench/support/benchsupport.h"

#include "suitedb/suitedb.h"

#include <cstdio>
#include <unistd.h>

namespace benchsupport {

// The process id keeps parallel runs apart: tag "open" in process 4242 gives
// ibscbs_bench_open_4242. Only one of path_ and name_ is filled, which later tells the destructor
// what to remove.
ScratchDatabase::ScratchDatabase(const std::string& driver, const std::string& tag) {
    auto& s = db::Session::defaultSession();
    const std::string id = "ibscbs_bench_" + tag + "_" + std::to_string(getpid());
    if (driver == "sqlite") {
        suitedb::registerSqliteFunctions();
        path_ = "/tmp/" + id + ".sqlite";
        removeFiles();
        handle_ = s.open("sqlite", {{"DATABASE", path_}, {"USER NAME", "bench"}});
    } else {
        name_ = id;
        admin("DROP DATABASE IF EXISTS " + name_);
        admin("CREATE DATABASE " + name_);
        conninfo_ = pgConninfo() + " dbname=" + name_;
        handle_ = s.open("postgres", {{"CONNINFO", conninfo_}});
    }
}

ScratchDatabase::~ScratchDatabase() {
    db::Session::defaultSession().close(handle_);
    if (!path_.empty()) removeFiles();
    if (!name_.empty()) admin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
}

void ScratchDatabase::createSuite() {
    suitedb::Options o;
    o.rolePassword = "senha-de-benchmark";
    suitedb::createSuiteDatabase(conn(), o);
}

// Uses a connection of its own, because PostgreSQL will not drop the database a session is
// connected to.
void ScratchDatabase::admin(const std::string& sql) {
    auto& s = db::Session::defaultSession();
    db::Handle* a = s.open("postgres", {{"CONNINFO", pgConninfo()}});
    db::Session::connectionOf(a).executeScript(sql);
    s.close(a);
}

void ScratchDatabase::removeFiles() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path_ + suffix).c_str());
}

}  // namespace benchsupport
