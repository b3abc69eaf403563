/*
 * Opens connections through a driver found by name and keeps each in a heap Handle that the
 * session owns, beside a list of Database pointers it does not own. Connect hooks run before a
 * handle is stored, so a throw while opening leaves the list as it was. Closing works the other
 * way round: attached databases are closed first, then the handle goes and takes its connection
 * with it.
 */
#include "platform/db/session.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/names.h"

#include <algorithm>

namespace db {

struct Handle {
    Session* owner;
    std::string driver;
    std::unique_ptr<Connection> conn;
};

Session::Session(std::string name) : name_(std::move(name)) {}

Session::~Session() {
    // The loop walks a copy, so a close() that changes databases_ cannot upset it. handles_ is
    // destroyed after this body, so the connections still exist here.
    for (Database* db : std::vector<Database*>(databases_)) db->close();
}

Session& Session::defaultSession() {
    static Session s("Default");
    return s;
}

Handle* Session::open(const std::string& driverName, const ConnectParams& params,
                      std::function<void(Connection&)> restore) {
    Driver& d = driverByName(driverName);
    auto h = std::make_unique<Handle>();
    h->owner = this;
    h->driver = d.name();
    h->conn = d.connect(params);
    runConnectHooks(h->driver, *h->conn);
    // The callback keeps its own copy of the driver name and no pointer to the handle.
    if (restore)
        h->conn->restoreSession = [driver = h->driver, restore = std::move(restore)](Connection& c) {
            runConnectHooks(driver, c);
            restore(c);
        };
    handles_.push_back(std::move(h));
    return handles_.back().get();
}

void Session::close(Handle* handle) {
    if (!owns(handle)) throw Error("Database handle owned by a different session");
    for (Database* db : databases_)
        if (db->handle() == handle) db->close();
    // owns() has proved a match exists; erase() on end() would be undefined.
    handles_.erase(std::find_if(handles_.begin(), handles_.end(),
                                [&](const auto& p) { return p.get() == handle; }));
}

bool Session::owns(const Handle* handle) const {
    // Compared by address only: a word from a host is never dereferenced unless it is ours.
    return handle && std::any_of(handles_.begin(), handles_.end(), [&](const auto& p) { return p.get() == handle; });
}

Database* Session::findDatabase(const std::string& databaseName) const {
    for (Database* db : databases_)
        if (names::same(db->databaseName(), databaseName)) return db;
    return nullptr;
}

void Session::registerDatabase(Database* db) {
    if (findDatabase(db->databaseName()))
        throw Error("Duplicate database name '" + db->databaseName() + "'");
    databases_.push_back(db);
}

void Session::unregisterDatabase(Database* db) {
    databases_.erase(std::remove(databases_.begin(), databases_.end(), db), databases_.end());
}

Connection& Session::connectionOf(Handle* handle) { return *handle->conn; }
const std::string& Session::driverOf(Handle* handle) { return handle->driver; }

}  // namespace db
