/*
 * Runs SQL on an SQLite database behind the general Connection and Cursor interfaces, giving
 * values Oracle's habits such as '' read as NULL. A statement is taken from a cache keyed by its
 * text, bound, stepped by a cursor or by execute, then reset and given back. Open streams are
 * listed on the connection, and a new statement first has their owners read them to the end. C++
 * functions are registered with SQLite through one C callback, and may themselves run statements
 * on the same connection while an outer one is being stepped.
 */
#include "platform/db/drivers/sqlite/driver.h"

#include "platform/db/error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>

namespace db {
namespace sqlite {

namespace {

// Searches the declared type for fragments, in an order that matters little for plain names:
// "VARCHAR(20)" gives Text, "BIGINT" Int and "NUMERIC(10,2)" Float. SQLite gives no declaration
// for an expression such as max(x), so null means Unknown and read() goes by the value instead.
FieldType typeFromDecl(const char* decl) {
    if (!decl) return FieldType::Unknown;
    std::string d(decl);
    for (char& c : d) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (d.find("DATE") != std::string::npos || d.find("TIME") != std::string::npos) return FieldType::Date;
    if (d.find("BOOL") != std::string::npos) return FieldType::Bool;
    if (d.find("INT") != std::string::npos) return FieldType::Int;
    if (d.find("CHAR") != std::string::npos || d.find("TEXT") != std::string::npos ||
        d.find("CLOB") != std::string::npos)
        return FieldType::Text;
    if (d.find("REAL") != std::string::npos || d.find("FLOA") != std::string::npos ||
        d.find("DOUB") != std::string::npos || d.find("NUM") != std::string::npos ||
        d.find("DEC") != std::string::npos)
        return FieldType::Float;
    return FieldType::Unknown;
}

// "yyyy-mm-dd" or "yyyy-mm-dd hh:nn:ss": the shape dates are stored in.
bool looksLikeDate(const unsigned char* s, int n) {
    // Checks the shape only: "2024-13-45" passes here, and DateTime::parse has the last word in
    // read().
    if (n != 10 && n != 19) return false;
    for (int i = 0; i < n; ++i) {
        const char c = char(s[i]);
        const bool digit = c >= '0' && c <= '9';
        if (i == 4 || i == 7) { if (c != '-') return false; }
        else if (i == 10) { if (c != ' ' && c != 'T') return false; }
        else if (i == 13 || i == 16) { if (c != ':') return false; }
        else if (!digit) return false;
    }
    return true;
}

// With sqlite3_close_v2 a handle that still has unfinalized statements is freed when the last of
// them is finalized.
struct DbCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
// The database is held from the moment SQLite gives it: a failing set-up step
// in the constructor (a PRAGMA, a built-in) still closes it.
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const ConnectParams& params);
    ~SqliteConnection() override;

    const Dialect& dialect() const override { return sqlite::dialect(); }
    std::unique_ptr<Cursor> query(const std::string& sql, std::span<const Variant> args) override;
    std::unique_ptr<Cursor> stream(const std::string& sql, std::span<const Variant> args) override;
    int64_t execute(const std::string& sql, std::span<const Variant> args) override;
    void begin() override { exec("BEGIN"); }
    void commit() override { exec("COMMIT"); }
    void rollback() override { exec("ROLLBACK"); }
    // SQLite leaves autocommit at BEGIN, and also at a SAVEPOINT issued outside a transaction, so
    // both count as being in one.
    bool inTransaction() const override { return sqlite3_get_autocommit(db_.get()) == 0; }
    void savepoint(const std::string& n) override { exec("SAVEPOINT " + n); }
    void releaseSavepoint(const std::string& n) override { exec("RELEASE SAVEPOINT " + n); }
    // ROLLBACK TO undoes the work but leaves the savepoint on SQLite's stack; the RELEASE takes it
    // off, so the name is finished with after this call.
    void rollbackToSavepoint(const std::string& n) override {
        exec("ROLLBACK TO SAVEPOINT " + n);
        exec("RELEASE SAVEPOINT " + n);
    }
    void createFunction(const std::string& name, int argCount, bool deterministic, ScalarFunction fn) override;
    void executeScript(const std::string& script) override;
    // Creates the table that ora_nextval updates. It adds no rows: a sequence needs its own row,
    // and with the default values the first number it yields is 0 + 1 = 1.
    void installDialectSupport() override {
        exec("CREATE TABLE IF NOT EXISTS ora_sequences (name TEXT PRIMARY KEY, "
             "last_value INTEGER NOT NULL DEFAULT 0, increment_by INTEGER NOT NULL DEFAULT 1)");
    }

    // Prepared statements are kept by text; a statement still being read is
    // never handed out twice. A statement handed out goes back to its text's
    // list, found once when it was handed out.
    struct Kept {
        // Statements already reset and with no bindings, ready for the next acquire of the same
        // text.
        std::vector<sqlite3_stmt*> idle;
        int out = 0;  // handed out and not yet back
    };
    // Sets kept to the entry of the text; the caller must pass that entry and the statement to
    // release exactly once.
    sqlite3_stmt* acquire(const std::string& sql, Kept*& kept);
    void release(Kept& kept, sqlite3_stmt* st);
    // The message is that of the latest SQLite call on this connection, so call it before making
    // another one.
    [[noreturn]] void fail() const { throw Error(sqlite3_errmsg(db_.get())); }

    // Streams still to be read to their end; any other statement reads them first.
    void streamDone(Cursor* c) { std::erase(streams_, c); }
    // A statement is being stepped: statements run meanwhile come from the
    // database's functions (a session value, a sequence), inside that step.
    int stepping = 0;

private:
    void exec(const std::string& sql);
    void finishStreams();
    std::unique_ptr<Cursor> open(const std::string& sql, std::span<const Variant> args, bool asStream);
    // Pointers without ownership: a cursor takes itself off at its last row, on an error or when
    // destroyed, so none dangles here.
    std::vector<Cursor*> streams_;
    // Texts are copied unless the values outlive the statement's use (execute).
    void bind(sqlite3_stmt* st, std::span<const Variant> args, bool copyTexts);

    DbPtr db_;
    std::unordered_map<std::string, Kept> kept_;  // a node's address stays while it is in the map
    // Total of the idle lists over all texts; acquire and release keep it in step, and release
    // uses it as the cap.
    size_t idleCount_ = 0;
};

// Owns one handed-out statement and gives it back when destroyed. It uses the connection until
// then, so it must not outlive it.
class SqliteCursor final : public Cursor {
public:
    SqliteCursor(SqliteConnection& c, SqliteConnection::Kept& kept, sqlite3_stmt* st, bool isStream)
        : c_(c), kept_(kept), st_(st), stream_(isStream) {
        const int n = sqlite3_column_count(st_);
        cols_.reserve(size_t(n));
        for (int i = 0; i < n; ++i)
            cols_.push_back({sqlite3_column_name(st_, i), typeFromDecl(sqlite3_column_decltype(st_, i))});
    }
    ~SqliteCursor() override {
        if (stream_) c_.streamDone(this);
        c_.release(kept_, st_);
    }
    const std::vector<ColumnInfo>& columns() const override { return cols_; }

    // The row array must have room for as many values as columns() lists.
    bool next(Variant* row) override {
        // Stepping a finished statement would start it again from the beginning, repeating the
        // writes of an INSERT ... RETURNING.
        if (done_) return false;
        // Functions called by this step may run statements of their own; the raised count keeps
        // finishStreams from stepping this cursor again from inside.
        ++c_.stepping;
        const int rc = sqlite3_step(st_);
        --c_.stepping;
        if (rc == SQLITE_DONE) {
            done_ = true;
            // The statement lets go of its read now, not when the cursor goes.
            sqlite3_reset(st_);
            if (stream_) c_.streamDone(this);
            return false;
        }
        // Marked as done and off the stream list before fail() throws, so nobody tries to read on.
        // Neither step calls SQLite, which keeps the error message intact.
        if (rc != SQLITE_ROW) {
            done_ = true;
            if (stream_) c_.streamDone(this);
            c_.fail();
        }
        const int n = int(cols_.size());
        for (int i = 0; i < n; ++i) row[i] = read(i);
        return true;
    }

private:
    // SQLite types each value, not the column, so the stored value picks the branch and the
    // declared type only refines it: 1 in a BOOL column becomes true, in an INTEGER column it
    // stays 1.
    Variant read(int i) {
        switch (sqlite3_column_type(st_, i)) {
            case SQLITE_NULL: return Variant();
            case SQLITE_INTEGER: {
                const sqlite3_int64 v = sqlite3_column_int64(st_, i);
                if (cols_[size_t(i)].type == FieldType::Bool) return Variant(v != 0);
                return Variant(static_cast<long long>(v));
            }
            case SQLITE_FLOAT: return Variant(sqlite3_column_double(st_, i));
            default: {
                // The text must be asked for before its length: sqlite3_column_text may convert
                // the value, and the byte count has to be that of the converted form.
                const unsigned char* t = sqlite3_column_text(st_, i);
                const int len = sqlite3_column_bytes(st_, i);
                if (len == 0) return Variant();  // Oracle reads '' as NULL
                const FieldType ft = cols_[size_t(i)].type;
                // A column declared TEXT keeps "2024-01-05" as text, while the same value from
                // max(day), which has no declared type, becomes a date by its shape. If parsing
                // fails the value stays text.
                if (ft == FieldType::Date || (ft == FieldType::Unknown && looksLikeDate(t, len))) {
                    DateTime d;
                    if (DateTime::parse(std::string_view(reinterpret_cast<const char*>(t), size_t(len)), d))
                        return Variant(d);
                }
                const std::string_view text(reinterpret_cast<const char*>(t), size_t(len));
                return shareTexts ? shareTexts->get(i, text) : Variant(text);
            }
        }
    }

    SqliteConnection& c_;
    // Stays valid while the cursor lives: its statement counts in out, and acquire drops only
    // entries where out is 0.
    SqliteConnection::Kept& kept_;
    sqlite3_stmt* st_;
    std::vector<ColumnInfo> cols_;
    bool done_ = false;
    bool stream_ = false;
};

// The handle is owned first, then the settings are made and the functions added. A throw on the
// way skips the destructor body, but db_ is already a complete member and closes the database.
SqliteConnection::SqliteConnection(const ConnectParams& params) {
    auto get = [&](const char* k) {
        auto it = params.find(k);
        return it == params.end() ? std::string() : it->second;
    };
    std::string path = get("DATABASE");
    if (path.empty()) path = get("PATH");
    if (path.empty()) throw Error("SQLite: no DATABASE parameter (a file path or :memory:)");
    sqlite3* opened = nullptr;
    // NOMUTEX turns off SQLite's own locking of the connection, so callers must not use one
    // connection from two threads at once. URI lets the path be a "file:" name with options.
    const int rc = sqlite3_open_v2(path.c_str(), &opened, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                                   SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(opened);  // closed on every way out, this failure's included
    if (rc != SQLITE_OK)
        throw Error("unable to open database file " + path + ": " + (db_ ? sqlite3_errmsg(db_.get()) : "out of memory"));
    sqlite3_extended_result_codes(db_.get(), 1);
    // Two connections to one file wait for each other instead of failing at once.
    sqlite3_busy_timeout(db_.get(), 5000);
    // SQLite keeps this setting per connection and ignores a change inside a transaction, so it is
    // made here, before any BEGIN.
    exec("PRAGMA foreign_keys = ON");
    // LIKE tells case apart, as on Oracle and PostgreSQL.
    exec("PRAGMA case_sensitive_like = ON");
    // Readers never wait for a writer's open transaction, as on a server.
    if (path != ":memory:" && path.rfind("file::memory:", 0) != 0) exec("PRAGMA journal_mode = WAL");
    std::string user = get("USER NAME");
    if (user.empty()) {
        // An empty USER variable counts as unset, and the fixed name is used.
        const char* login = std::getenv("USER");
        user = login && *login ? login : "KORVA";
    }
    // Oracle reports user names in capitals: "maria" is seen by ora_user() as "MARIA".
    for (char& c : user) c = char(std::toupper(static_cast<unsigned char>(c)));
    // The sequence function keeps a pointer to this connection, so the functions are tied to this
    // very object.
    addBuiltins(db_.get(), *this, user);
}

// Finalizes idle statements only; one still out belongs to its cursor, which must be gone by now.
// The database closes after this body, when db_ is destroyed.
SqliteConnection::~SqliteConnection() {
    for (auto& [sql, kept] : kept_)
        for (sqlite3_stmt* st : kept.idle) sqlite3_finalize(st);
}

void SqliteConnection::finishStreams() {
    // A statement run by a function inside a step leaves the streams alone:
    // the one being stepped cannot be read from inside its own step.
    if (stepping > 0) return;
    // Each owner reads its stream to the end; the stream leaves the list then.
    for (Cursor* c : std::vector<Cursor*>(streams_)) {
        // The loop runs over a copy because finishing changes streams_. Reading one stream may
        // destroy another cursor of the copy, so a pointer is looked up in the live list before it
        // is followed. A stream with no finishNow is left open.
        if (std::find(streams_.begin(), streams_.end(), c) == streams_.end() || !c->finishNow) continue;
        const auto finish = c->finishNow;  // the owner may let the cursor go while it reads
        finish();
    }
}

// Runs without the statement cache, and takes no parameters and returns no rows. The message is
// copied before its buffer is freed.
void SqliteConnection::exec(const std::string& sql) {
    finishStreams();
    char* err = nullptr;
    if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string msg = err ? err : sqlite3_errmsg(db_.get());
        sqlite3_free(err);
        throw Error(msg);
    }
}

// Statements run in order and stop at the first error; those before it stay in effect unless a
// transaction is open and rolled back.
void SqliteConnection::executeScript(const std::string& script) { exec(script); }

sqlite3_stmt* SqliteConnection::acquire(const std::string& sql, Kept*& kept) {
    // Texts run once (and their statements finalized, the lists being full)
    // leave empty entries behind: forget them now and then.
    if (kept_.size() > 1024)
        std::erase_if(kept_, [](const auto& entry) { return entry.second.idle.empty() && entry.second.out == 0; });
    // Creates the entry for a new text. The clean-up above comes first, since this entry, still
    // empty, would be dropped by it.
    Kept& k = kept_[sql];
    sqlite3_stmt* st = nullptr;
    if (!k.idle.empty()) {
        st = k.idle.back();
        k.idle.pop_back();
        --idleCount_;
    } else {
        const int rc =
            sqlite3_prepare_v3(db_.get(), sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
        // Text that is blank or only a comment prepares without an error but yields no statement,
        // hence the second test.
        if (rc != SQLITE_OK || !st) {
            const std::string error = rc != SQLITE_OK ? sqlite3_errmsg(db_.get()) : "Empty SQL statement";
            // Forgets the entry of a text that failed, unless cursors still hold a reference to
            // it.
            if (k.out == 0) kept_.erase(sql);
            throw Error(error);
        }
    }
    // Counted only once a statement is in hand, so a failed prepare leaves nothing to give back.
    ++k.out;
    kept = &k;
    return st;
}

// Counterpart of acquire. Clearing the bindings matters beyond tidiness: execute binds texts
// without copying, and an idle statement must not keep pointers into arguments that are gone.
void SqliteConnection::release(Kept& kept, sqlite3_stmt* st) {
    --kept.out;
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // The cap is for all texts together: with 256 idle, the next one returned is finalized, and
    // its entry may be left empty for acquire to drop later.
    if (idleCount_ >= 256) {
        sqlite3_finalize(st);
        return;
    }
    kept.idle.push_back(st);
    ++idleCount_;
}

void SqliteConnection::bind(sqlite3_stmt* st, std::span<const Variant> args, bool copyTexts) {
    // SQLITE_STATIC makes SQLite read the caller's bytes in place; SQLITE_TRANSIENT makes it take
    // its own copy during the bind call.
    const auto keep = copyTexts ? SQLITE_TRANSIENT : SQLITE_STATIC;
    // This is the highest parameter number, not the number of marks: "a = ?1 OR b = ?1" expects
    // one value.
    const int expected = sqlite3_bind_parameter_count(st);
    if (expected != int(args.size()))
        throw Error("Statement expects " + std::to_string(expected) + " parameters, got " +
                    std::to_string(args.size()));
    for (int i = 0; i < int(args.size()); ++i) {
        const Variant& v = args[size_t(i)];
        int rc = SQLITE_OK;
        switch (v.type()) {
            case Type::Null: rc = sqlite3_bind_null(st, i + 1); break;
            case Type::Int: rc = sqlite3_bind_int64(st, i + 1, v.toInt()); break;
            case Type::Float: rc = sqlite3_bind_double(st, i + 1, v.toDouble()); break;
            case Type::Bool: rc = sqlite3_bind_int(st, i + 1, v.toBool() ? 1 : 0); break;
            // The ISO text is a local that dies with this block, so it is copied whatever
            // copyTexts says.
            case Type::Date: {
                const std::string s = v.toDateTime().toIso();
                rc = sqlite3_bind_text(st, i + 1, s.data(), int(s.size()), SQLITE_TRANSIENT);
                break;
            }
            case Type::Text: {
                const std::string_view s = v.textView();
                rc = s.empty() ? sqlite3_bind_null(st, i + 1)  // Oracle: '' is NULL
                               : sqlite3_bind_text(st, i + 1, s.data(), int(s.size()), keep);
                break;
            }
        }
        if (rc != SQLITE_OK) fail();
    }
}

// Prepares and binds but does not step: the statement, a writing one included, runs at the first
// next(). Texts are copied because the cursor outlives the caller's arguments.
std::unique_ptr<Cursor> SqliteConnection::open(const std::string& sql, std::span<const Variant> args, bool asStream) {
    // Statements of one connection share the read snapshot of a statement
    // still being stepped: a read would not see what others committed since.
    finishStreams();
    Kept* kept = nullptr;
    sqlite3_stmt* st = acquire(sql, kept);
    try {
        // A statement that writes (INSERT ... RETURNING, say) is never a stream.
        if (!sqlite3_stmt_readonly(st)) asStream = false;
        bind(st, args, true);
    } catch (...) {
        // No cursor exists yet to give the statement back, so it is done here.
        release(*kept, st);
        throw;
    }
    auto cursor = std::make_unique<SqliteCursor>(*this, *kept, st, asStream);
    if (asStream) streams_.push_back(cursor.get());
    return cursor;
}

// The cursor is not listed as a stream, so later statements do not make anyone read it to its end.
std::unique_ptr<Cursor> SqliteConnection::query(const std::string& sql, std::span<const Variant> args) {
    return open(sql, args, false);
}

// The owner must set finishNow on the cursor for a later statement to be able to have it read to
// the end.
std::unique_ptr<Cursor> SqliteConnection::stream(const std::string& sql, std::span<const Variant> args) {
    return open(sql, args, true);
}

int64_t SqliteConnection::execute(const std::string& sql, std::span<const Variant> args) {
    finishStreams();
    Kept* kept = nullptr;
    sqlite3_stmt* st = acquire(sql, kept);
    // Gives the statement back on return and on a throw alike. The return value is worked out
    // before this destructor runs, while st is still in use here.
    struct Back {
        SqliteConnection* c;
        Kept& kept;
        sqlite3_stmt* st;
        ~Back() { c->release(kept, st); }
    } back{this, *kept, st};
    // No copies are needed, since the statement is stepped and its bindings cleared before the
    // caller's arguments can go.
    bind(st, args, false);
    int rc;
    ++stepping;
    // Rows are dropped, but stepping through them is what runs a procedure called as SELECT.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    --stepping;
    if (rc != SQLITE_DONE) fail();
    // sqlite3_changes64 keeps the count of the last writing statement, so after a read it would
    // report an older one; 0 is given instead.
    return sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes64(db_.get());
}

// ---------------------------------------------------------- user functions

struct FunctionBox {
    // Kept on the heap because a C callback gets only a plain pointer; SQLite holds that pointer
    // and frees the box through the lambda in createFunction.
    ScalarFunction fn;
};

// Follows the same rules as SqliteCursor::read for empty text, but makes no dates: they arrive as
// text, which is why trunc parses its argument.
Variant fromValue(sqlite3_value* v) {
    switch (sqlite3_value_type(v)) {
        case SQLITE_NULL: return Variant();
        case SQLITE_INTEGER: return Variant(static_cast<long long>(sqlite3_value_int64(v)));
        case SQLITE_FLOAT: return Variant(sqlite3_value_double(v));
        default: {
            const unsigned char* t = sqlite3_value_text(v);
            const int n = sqlite3_value_bytes(v);
            if (n == 0) return Variant();
            return Variant(std::string_view(reinterpret_cast<const char*>(t), size_t(n)));
        }
    }
}

void callFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    answerWith(ctx, argc, argv, static_cast<FunctionBox*>(sqlite3_user_data(ctx))->fn);
}

}  // namespace

// Turns SQLite values into Variants, calls fn and hands back its result. C++ exceptions must not
// pass through SQLite's C code, so one becomes an SQL error; the outer step then fails and fail()
// throws it again as Error with that message.
void answerWith(sqlite3_context* ctx, int argc, sqlite3_value** argv, const ScalarFunction& fn) {
    try {
        std::vector<Variant> args;
        args.reserve(size_t(argc));
        for (int i = 0; i < argc; ++i) args.push_back(fromValue(argv[i]));
        const Variant r = fn(args);
        switch (r.type()) {
            case Type::Null: sqlite3_result_null(ctx); break;
            case Type::Int: sqlite3_result_int64(ctx, r.toInt()); break;
            case Type::Float: sqlite3_result_double(ctx, r.toDouble()); break;
            case Type::Bool: sqlite3_result_int(ctx, r.toBool() ? 1 : 0); break;
            case Type::Date: {
                const std::string s = r.toDateTime().toIso();
                // SQLite must copy the text, since both s and r are gone when this function
                // returns.
                sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
                break;
            }
            case Type::Text: {
                const std::string_view s = r.textView();
                if (s.empty()) sqlite3_result_null(ctx);
                else sqlite3_result_text(ctx, s.data(), int(s.size()), SQLITE_TRANSIENT);
                break;
            }
        }
    } catch (const std::exception& e) {
        sqlite3_result_error(ctx, e.what(), -1);
    }
}

// SQLite tells functions apart by name and argument count, so trunc with one and with two
// arguments live side by side. Pass deterministic only when equal arguments give equal results
// within a statement: ora_nextval must be called anew each time.
void SqliteConnection::createFunction(const std::string& name, int argCount, bool deterministic,
                                      ScalarFunction fn) {
    auto* box = new FunctionBox{std::move(fn)};
    const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC : 0);
    const int rc = sqlite3_create_function_v2(
        db_.get(), name.c_str(), argCount, flags, box, callFunction, nullptr, nullptr,
        [](void* p) { delete static_cast<FunctionBox*>(p); });
    if (rc != SQLITE_OK) fail();  // sqlite3 already destroyed the box through the callback
}

class SqliteDriver final : public Driver {
public:
    std::string name() const override { return "sqlite"; }
    const Dialect& dialect() const override { return sqlite::dialect(); }
    // Each call opens a handle of its own, so two connections to ":memory:" are two separate
    // databases.
    std::unique_ptr<Connection> connect(const ConnectParams& params) override {
        return std::make_unique<SqliteConnection>(params);
    }
};

}  // namespace sqlite

std::unique_ptr<Driver> makeSqliteDriver() { return std::make_unique<sqlite::SqliteDriver>(); }

}  // namespace db
