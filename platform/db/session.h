// Engine sessions and connection handles.
//
// The process has one default session named "Default", shared by the host and
// the module (they link the same engine library). A host opens a connection in
// a session and gets an opaque Handle; the module's Database attaches to it.
// A handle stays valid until the session closes it; the session owns it.
#pragma once

#include "platform/db/driver.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace db {

class Database;
class Session;

// Opaque to everyone but the engine; passed across the host boundary as a machine word.
struct Handle;

class Session {
public:
    explicit Session(std::string name);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    static Session& defaultSession();  // named "Default"
    const std::string& name() const { return name_; }

    // Opens a connection with the named driver. Throws Error on failure.
    // restore puts back what the host sets on the session after opening (a
    // role, a language, a company) when the driver re-establishes a lost
    // connection; the driver's own set-up and the connect hooks run before it.
    // Without it a lost connection stays lost (Connection::restoreSession).
    Handle* open(const std::string& driverName, const ConnectParams& params,
                 std::function<void(Connection&)> restore = {});
    // Closes a handle of this session; Databases attached to it are detached first.
    void close(Handle* handle);
    bool owns(const Handle* handle) const;

    // Databases register themselves by name (matched without case).
    Database* findDatabase(const std::string& databaseName) const;
    void registerDatabase(Database* db);
    void unregisterDatabase(Database* db);

    static Connection& connectionOf(Handle* handle);
    static const std::string& driverOf(Handle* handle);

private:
    std::string name_;
    std::vector<std::unique_ptr<Handle>> handles_;
    std::vector<Database*> databases_;
};

}  // namespace db
