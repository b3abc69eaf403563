/*
 * Ties a group of datasets to one SQL connection and runs Oracle-style SQL on it. The connection
 * is either opened here from the parameters and held in own_, or borrowed from the session through
 * attach(); conn_ points at the one in use. connection() opens on demand, so statements and
 * transaction calls need no earlier open(). execute() rewrites the SQL for the connection's
 * dialect, matches values to names, and lets runRewritten() place them in each statement's
 * parameter order.
 */
#include "platform/db/database.h"

#include "platform/db/dataset.h"
#include "platform/db/error.h"
#include "platform/db/names.h"

#include <algorithm>

namespace db {

namespace {

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

const char* kOpenDatabase = "Cannot perform this operation on an open database";

}  // namespace

// A null session means the default one. Registration here is matched by the destructor.
Database::Database(std::string databaseName, Session* session)
    : name_(std::move(databaseName)), session_(session ? session : &Session::defaultSession()) {
    session_->registerDatabase(this);
}

Database::~Database() {
    try {
        close();
    } catch (...) {
        // A failing close during destruction has nowhere to go; the connection is dropped anyway.
    }
    // Datasets still on the list are told that this object is going before the session forgets it.
    for (Dataset* ds : datasets_) ds->databaseGone();
    datasets_.clear();
    session_->unregisterDatabase(this);
}

// Blank lines are dropped, while the others are stored untrimmed; lookups trim the names
// themselves.
void Database::setParams(const std::vector<std::string>& lines) {
    if (connected()) throw Error(kOpenDatabase);
    params_.clear();
    for (const auto& l : lines)
        if (!trim(l).empty()) params_.push_back(l);
}

// Splits at "\r", "\n" or "\r\n". In "A=1\r\nB=2" the break is found at 3, the '\n' at 4 is
// skipped and the next line starts at 5. A final line break yields an empty last line, which
// setParams() drops.
void Database::setParamsText(const std::string& text) {
    std::vector<std::string> lines;
    size_t b = 0;
    while (b <= text.size()) {
        size_t e = text.find_first_of("\r\n", b);
        if (e == std::string::npos) e = text.size();
        lines.push_back(text.substr(b, e - b));
        if (e < text.size() && text[e] == '\r' && e + 1 < text.size() && text[e + 1] == '\n') ++e;
        b = e + 1;
    }
    setParams(lines);
}

// The first line with a matching name wins, ignoring case and spaces around the name. The value is
// everything after the first '=', so "X=a=b" gives "a=b". A missing name and an empty value both
// return an empty string; hasParam() tells them apart.
std::string Database::param(const std::string& name) const {
    const std::string key = names::upper(trim(name));
    for (const auto& l : params_) {
        size_t eq = l.find('=');
        if (eq == std::string::npos) continue;
        if (names::upper(trim(l.substr(0, eq))) == key) return l.substr(eq + 1);
    }
    return {};
}

bool Database::hasParam(const std::string& name) const {
    const std::string key = names::upper(trim(name));
    for (const auto& l : params_) {
        size_t eq = l.find('=');
        if (eq != std::string::npos && names::upper(trim(l.substr(0, eq))) == key) return true;
    }
    return false;
}

// The connection stays the session's: own_ is not set, so close() merely forgets it.
void Database::attach(Handle* handle) {
    if (!session_->owns(handle)) throw Error("Database handle owned by a different session");
    if (connected()) throw Error(kOpenDatabase);
    handle_ = handle;
    conn_ = &Session::connectionOf(handle);
}

// Datasets close first, while the connection is still there. An open transaction is rolled back
// only on a connection opened here; a borrowed one keeps its transaction.
void Database::close() {
    closeDatasets();
    if (own_ && own_->inTransaction()) own_->rollback();
    own_.reset();
    handle_ = nullptr;
    conn_ = nullptr;
}

void Database::open() {
    if (connected()) return;
    // A DRIVER line takes precedence over driverName_, even when its value is blank, which then
    // ends in the error below.
    std::string driver = hasParam("DRIVER") ? trim(param("DRIVER")) : driverName_;
    if (driver.empty()) throw Error("Database '" + name_ + "' has no driver");
    Driver& d = driverByName(driver);  // an unavailable driver (ORACLE here) is refused by name
    ConnectParams cp;
    for (const auto& l : params_) {
        size_t eq = l.find('=');
        if (eq != std::string::npos) cp[names::upper(trim(l.substr(0, eq)))] = l.substr(eq + 1);
    }
    own_ = d.connect(cp);
    runConnectHooks(d.name(), *own_);
    // A connection the driver re-establishes gets this component's set-up again.
    own_->restoreSession = [this, driver = d.name()](Connection& c) {
        // Driver hooks run before afterConnect, in the same order as on the first connect.
        // afterConnect is read at the time of the call, so a callback set later is the one that
        // runs.
        runConnectHooks(driver, c);
        if (afterConnect) afterConnect(*this);
    };
    // Set before afterConnect runs, so that a callback using connection() gets this connection
    // instead of starting another open().
    conn_ = own_.get();
    if (afterConnect) afterConnect(*this);
}

Connection& Database::connection() {
    if (!conn_) open();
    return *conn_;
}

void Database::startTransaction() { connection().begin(); }
void Database::commit() { connection().commit(); }
void Database::rollback() { connection().rollback(); }
bool Database::inTransaction() const { return conn_ && conn_->inTransaction(); }

void Database::addDataset(Dataset* ds) {
    if (std::find(datasets_.begin(), datasets_.end(), ds) == datasets_.end()) datasets_.push_back(ds);
}

void Database::removeDataset(Dataset* ds) {
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), ds), datasets_.end());
}

void Database::closeDatasets() {
    // Walks a copy, because a dataset may take itself off datasets_ while it closes.
    for (Dataset* ds : std::vector<Dataset*>(datasets_)) ds->close();
}

// Names in values match in any case. A name the SQL uses but values lacks throws before anything
// runs; surplus values are ignored.
int64_t Database::execute(const std::string& oracleSql,
                          const std::vector<std::pair<std::string, Variant>>& values) {
    Connection& c = connection();
    auto r = rewrite(oracleSql, c.dialect());
    std::vector<Variant> byName(r->names.size());
    for (size_t i = 0; i < r->names.size(); ++i) {
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const auto& p) { return names::upper(p.first) == r->names[i]; });
        if (it == values.end()) throw Error("No value for parameter '" + r->names[i] + "'");
        byName[i] = it->second;
    }
    int64_t affected = 0;
    runRewritten(c, *r, byName, &affected);
    return affected;
}

// valuesByName runs parallel to r.names, and paramSlots holds indexes into it. A query returns its
// cursor and leaves affected at 0; other statements return null.
std::unique_ptr<Cursor> runRewritten(Connection& c, const Rewritten& r,
                                     const std::vector<Variant>& valuesByName, int64_t* affected, bool asStream) {
    std::vector<Variant> args;
    auto argsFor = [&](const RewrittenStatement& st) -> std::span<const Variant> {
        // Most statements use each name once, in order: the values serve as they are.
        bool identity = st.paramSlots.size() == valuesByName.size();
        for (size_t i = 0; identity && i < st.paramSlots.size(); ++i) identity = st.paramSlots[i] == int(i);
        if (identity) return valuesByName;
        // A name used twice is repeated: slots 0, 1, 0 over values A, B give A, B, A. The buffer
        // is shared, so a returned span lasts only until the next call.
        args.clear();
        args.reserve(st.paramSlots.size());
        for (int slot : st.paramSlots) args.push_back(valuesByName[size_t(slot)]);
        return std::span<const Variant>(args);
    };
    if (affected) *affected = 0;
    if (!r.isBlock) {
        const auto& st = r.statements.front();
        const auto values = argsFor(st);
        if (r.returnsRows) return asStream ? c.stream(st.sql, values) : c.query(st.sql, values);
        const int64_t n = c.execute(st.sql, values);
        if (affected) *affected = n;
        return nullptr;
    }
    // An anonymous block is all or nothing, as one statement is.
    const bool own = !c.inTransaction();
    // Inside a caller's transaction a savepoint takes the place of begin, so a failing block
    // undoes its own statements and leaves the caller's earlier work pending.
    if (own) c.begin();
    else c.savepoint("ora_block");
    try {
        int64_t total = 0;
        for (const auto& st : r.statements) total += c.execute(st.sql, argsFor(st));
        if (own) c.commit();
        else c.releaseSavepoint("ora_block");
        // Written only after the commit or release, so a failed block leaves the 0 set above.
        if (affected) *affected = total;
    } catch (...) {
        try {
            if (own) c.rollback();
            else c.rollbackToSavepoint("ora_block");
        } catch (...) {
            // The statement's own error is what the caller needs to see.
        }
        // The inner catch has ended by now, so this rethrows the statement's error and not one
        // from the rollback.
        throw;
    }
    return nullptr;
}

// Oracle folds unquoted names to upper case, so "cod" becomes "COD", while a name quoted in the
// SQL keeps its exact spelling.
std::string oracleColumnName(const std::string& dbName, const Rewritten& r) {
    for (const auto& q : r.quotedIdentifiers)
        if (q == dbName) return dbName;
    return names::upper(dbName);
}

}  // namespace db
