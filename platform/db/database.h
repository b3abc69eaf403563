// Database: a named connection component, as datasets see it.
//
// A Database either attaches to a handle that a host opened (no after-connect
// work runs; the session is used as the host prepared it), or connects on its
// own from its driver name and parameter list (then afterConnect runs).
// Datasets name it by its database name, matched without case.
#pragma once

#include "platform/db/driver.h"
#include "platform/db/session.h"

#include <functional>
#include <string>
#include <vector>

namespace db {

class Dataset;

class Database {
public:
    // Registers under databaseName in the session (default session when omitted).
    explicit Database(std::string databaseName, Session* session = nullptr);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& databaseName() const { return name_; }
    Session& session() const { return *session_; }

    // Driver used for an own connection; the parameter "DRIVER" overrides it.
    void setDriverName(const std::string& d) { driverName_ = d; }
    const std::string& driverName() const { return driverName_; }

    // Parameter list: NAME=value lines. Changing it while connected or attached
    // throws Error (the driver parameters are fixed while a connection is in use).
    const std::vector<std::string>& params() const { return params_; }
    void setParams(const std::vector<std::string>& lines);
    void setParamsText(const std::string& text);  // lines split at CR/LF
    std::string param(const std::string& name) const;  // without case; "" when missing
    bool hasParam(const std::string& name) const;

    // Attach to a host handle. Refuses a handle of another session with
    // "Database handle owned by a different session".
    void attach(Handle* handle);
    // Lets go of the handle or closes the own connection; closes datasets first.
    void close();
    // Connects on its own (driver parameters from the list), then runs afterConnect.
    // A failure in afterConnect propagates; the connection stays open. When the
    // driver re-establishes a lost connection, afterConnect runs again.
    void open();
    bool connected() const { return conn_ != nullptr; }
    bool attached() const { return handle_ != nullptr; }
    Handle* handle() const { return handle_; }

    std::function<void(Database&)> afterConnect;

    // The live connection; connects on its own when neither attached nor connected.
    Connection& connection();
    const Dialect& dialect() { return connection().dialect(); }

    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;

    // Datasets using this database (closed together by close()).
    void addDataset(Dataset* ds);
    void removeDataset(Dataset* ds);
    void closeDatasets();

    // One statement through the dialect adapter with named values; for routines
    // that need no dataset. Values are looked up by upper-case name.
    int64_t execute(const std::string& oracleSql,
                    const std::vector<std::pair<std::string, Variant>>& values = {});

private:
    std::string name_;
    Session* session_;
    std::string driverName_;
    std::vector<std::string> params_;
    Handle* handle_ = nullptr;
    std::unique_ptr<Connection> own_;
    Connection* conn_ = nullptr;
    std::vector<Dataset*> datasets_;
};

// Runs a rewritten statement (all parts of a block inside a savepoint) on a
// connection with values by name. Returns the cursor of the last part when the
// statement returns rows (a stream when asked: Connection::stream), else
// nullptr; touched rows go to *affected.
std::unique_ptr<Cursor> runRewritten(Connection& c, const struct Rewritten& r,
                                     const std::vector<Variant>& valuesByName, int64_t* affected,
                                     bool asStream = false);

// The result column name as Oracle gives it: upper case unless the statement
// spelled it as a "quoted" identifier.
std::string oracleColumnName(const std::string& dbName, const Rewritten& r);

}  // namespace db
