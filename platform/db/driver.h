// The one interface between the engine core and a database driver.
//
// A driver turns connection parameters into a Connection. A Connection runs
// statements that are already in the driver's own dialect, with positional
// parameters written as placeholder(1..n); the core does all dialect rewriting
// and named-parameter handling before a statement reaches the driver.
//
// Oracle behaviour every driver keeps: an empty text bound as a parameter is
// NULL, an empty text read back is NULL, and outside begin()/commit() every
// statement commits on its own.
#pragma once

#include "platform/db/dialect.h"
#include "platform/db/variant.h"

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace db {

// Declared kind of a result column, as far as the database tells it.
enum class FieldType : uint8_t { Unknown, Int, Float, Text, Date, Bool };

struct ColumnInfo {
    std::string name;  // as the database returns it (the core fixes the case)
    FieldType type = FieldType::Unknown;
};

// Long texts recently read, per column. A cursor given one hands out a single
// shared copy of a text that repeats down a column (a level's, a state's, a
// classification's name) instead of a copy per row.
class TextShare {
public:
    explicit TextShare(int columns) : columns_(size_t(columns)) {}
    Variant get(int column, std::string_view text);

private:
    // Per column, a power of two: small for a small result, growing (and
    // starting afresh) as long texts keep coming, up to the largest.
    static constexpr size_t kFirstSlots = 64, kMaxSlots = 16384;
    struct Slot {
        size_t hash = 0;  // compared first: a miss never touches the text held
        Variant text;
    };
    struct Column {
        Variant last;  // the text of the row before, tried first (rows of a kind come together)
        std::vector<Slot> recent;
        size_t looked = 0;  // look-ups since the slots were last made
    };
    std::vector<Column> columns_;
};

// Rows of one executed statement. next() fills exactly columns().size() values.
class Cursor {
public:
    virtual ~Cursor() = default;
    virtual const std::vector<ColumnInfo>& columns() const = 0;
    virtual bool next(Variant* row) = 0;

    // Set by the owner before reading: texts longer than a Variant holds
    // inline are shared through it.
    std::unique_ptr<TextShare> shareTexts;

    // For a cursor from Connection::stream: its connection calls this before
    // a statement that cannot run while the cursor still has rows to give
    // (see stream). The owner reads the remaining rows now. Unset, the owner
    // promises to drain the cursor before such a statement itself.
    std::function<void()> finishNow;
};

// A scalar function the driver can add to its database (SQLite only; servers
// get their functions from their own schema). Called with the argument values.
using ScalarFunction = std::function<Variant(std::span<const Variant> args)>;

class Connection {
public:
    virtual ~Connection() = default;
    virtual const Dialect& dialect() const = 0;

    // A server connection that was lost is re-established by the driver at the
    // next statement, with the driver's own session set-up (as a new
    // connection gets); then this restores what the connection's owner had set
    // on the session (Session::open for a host's handle, Database::open for a
    // connection of its own). Without it, or when it throws, the connection
    // stays lost: every later statement fails with kConnectionLost. A loss
    // inside a transaction first fails every statement but rollback(), so no
    // statement of that transaction runs on the new session by itself.
    std::function<void(Connection&)> restoreSession;

    // Runs one statement; rows come through the cursor, which must be drained or
    // destroyed before the next statement on this connection.
    virtual std::unique_ptr<Cursor> query(const std::string& sql, std::span<const Variant> args) = 0;
    // Runs one statement whose rows are read a few at a time, as they are
    // asked for. On SQLite the statement is stepped; any other statement on
    // the connection first has every open stream read to its end through
    // finishNow: a stream would see a write half-way, keep an autocommit
    // write from committing, and hold every read of the connection to the
    // snapshot it started with. On a server the rows come from a cursor
    // fetched in blocks, and other statements run between the blocks.
    // The default reads the whole result at once, as query() does.
    virtual std::unique_ptr<Cursor> stream(const std::string& sql, std::span<const Variant> args) {
        return query(sql, args);
    }
    // Runs one statement that returns no rows; returns the rows it touched.
    virtual int64_t execute(const std::string& sql, std::span<const Variant> args) = 0;
    // True when executeMany saves round trips now (a server inside a transaction);
    // callers then collect runs instead of sending them one by one.
    virtual bool batchesPay() const { return false; }
    // Runs one statement once per argument set, in order, and returns the rows
    // each run touched. Stops at the first failure (throws). A server driver
    // sends the runs together (one round trip per batch); it does so only inside
    // a transaction, where a failure leaves nothing behind, and otherwise runs
    // them one by one as execute() does.
    virtual std::vector<int64_t> executeMany(const std::string& sql,
                                             const std::vector<std::vector<Variant>>& argSets) {
        std::vector<int64_t> touched;
        touched.reserve(argSets.size());
        for (const auto& args : argSets) touched.push_back(execute(sql, args));
        return touched;
    }

    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    virtual bool inTransaction() const = 0;
    // Savepoints make an anonymous block all-or-nothing inside a transaction.
    virtual void savepoint(const std::string& name) = 0;
    virtual void releaseSavepoint(const std::string& name) = 0;
    virtual void rollbackToSavepoint(const std::string& name) = 0;

    // Adds a scalar function; throws Error where the driver cannot.
    virtual void createFunction(const std::string& name, int argCount, bool deterministic,
                                ScalarFunction fn) = 0;
    // Runs several statements separated by ';' with no parameters (schema scripts).
    virtual void executeScript(const std::string& script) = 0;
    // Creates in the database what the dialect rewrites rely on (sequence table on
    // SQLite; orafce and Oracle-style conversions on PostgreSQL). Safe to repeat.
    virtual void installDialectSupport() = 0;

    // What the connection has asked of a server so far: round trips (a
    // statement, a block of rows, a batch of runs sent together: one each;
    // connecting is not counted) and the time spent waiting for their answers.
    // For benchmarks; a database inside the process (SQLite) makes none.
    struct RoundTrips {
        uint64_t count = 0;
        double seconds = 0;
    };
    virtual RoundTrips roundTrips() const { return {}; }
};

// Connection parameters: NAME=value pairs, names matched without case.
using ConnectParams = std::map<std::string, std::string>;

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::string name() const = 0;
    virtual const Dialect& dialect() const = 0;
    virtual std::unique_ptr<Connection> connect(const ConnectParams& params) = 0;
};

// Driver registry. "sqlite" and "postgres" are always registered.
Driver& driverByName(const std::string& name);  // throws Error for an unknown name

// Hooks run on every new connection of a driver, right after it opens (the
// suite database adds its SQLite functions this way). Returns a token for removal.
using ConnectHook = std::function<void(Connection&)>;
int addConnectHook(const std::string& driverName, ConnectHook hook);
void removeConnectHook(int token);
void runConnectHooks(const std::string& driverName, Connection& c);

}  // namespace db
