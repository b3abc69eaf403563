#include "platform/db/drivers/postgres/driver.h"

#include "platform/db/error.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace db {
namespace postgres {

namespace {

// Type OIDs of the built-in types we read and bind.
constexpr Oid kBool = 16, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kFloat4 = 700, kFloat8 = 701,
              kNumeric = 1700, kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184;

FieldType typeFromOid(Oid t) {
    switch (t) {
        case kBool: return FieldType::Bool;
        case kInt2: case kInt4: case kInt8: case kOid: return FieldType::Int;
        case kFloat4: case kFloat8: case kNumeric: return FieldType::Float;
        case kDate: case kTimestamp: case kTimestampTz: return FieldType::Date;
        default: return FieldType::Text;
    }
}

std::string trimmedMessage(const char* m) {
    std::string s = m ? m : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}

using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

struct ConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
// The connection is held from the moment libpq gives it: a failing set-up
// step in the constructor still closes it.
using ConnPtr = std::unique_ptr<PGconn, ConnCloser>;

// The client's time zone as an IANA name (TZ, else /etc/localtime's target), or
// as a fixed offset from UTC when no name can be found.
std::string clientTimeZone() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) return tz[0] == ':' ? tz + 1 : tz;
    char buf[512];
    const ssize_t n = readlink("/etc/localtime", buf, sizeof buf - 1);
    if (n > 0) {
        const std::string target(buf, size_t(n));
        const size_t at = target.find("zoneinfo/");
        if (at != std::string::npos) return target.substr(at + 9);
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // POSIX offsets are west-positive: UTC-3 is written "<-03>+3".
    const long west = -local.tm_gmtoff;
    char zone[64];
    std::snprintf(zone, sizeof zone, "<%+03ld>%+ld:%02ld", -west / 3600, west / 3600, std::labs(west % 3600) / 60);
    return zone;
}

class PgConnection;

// One request to the server and its answer, counted and timed for
// Connection::roundTrips (two clock readings: nothing next to the trip).
class Trip {
public:
    explicit Trip(Connection::RoundTrips& t) : t_(t), start_(std::chrono::steady_clock::now()) {}
    ~Trip() {
        ++t_.count;
        t_.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    Trip(const Trip&) = delete;
    Trip& operator=(const Trip&) = delete;

private:
    Connection::RoundTrips& t_;
    std::chrono::steady_clock::time_point start_;
};

class PgCursor final : public Cursor {
public:
    explicit PgCursor(ResultPtr r) : r_(std::move(r)) {
        const int n = PQnfields(r_.get());
        cols_.reserve(size_t(n));
        for (int i = 0; i < n; ++i) cols_.push_back({PQfname(r_.get(), i), typeFromOid(PQftype(r_.get(), i))});
        rows_ = PQntuples(r_.get());
    }
    const std::vector<ColumnInfo>& columns() const override { return cols_; }
    int rowCount() const { return rows_; }
    TextShare* share = nullptr;  // a stream's, for its blocks

    bool next(Variant* row) override {
        if (at_ >= rows_) return false;
        PGresult* r = r_.get();
        const int n = int(cols_.size());
        for (int i = 0; i < n; ++i) {
            if (PQgetisnull(r, at_, i)) {
                row[i] = Variant();
                continue;
            }
            const char* t = PQgetvalue(r, at_, i);
            const int len = PQgetlength(r, at_, i);
            const FieldType ft = cols_[size_t(i)].type;
            if (share && ft == FieldType::Text && len > 0) row[i] = share->get(i, std::string_view(t, size_t(len)));
            else row[i] = read(ft, t, len);
        }
        ++at_;
        return true;
    }

private:
    static Variant read(FieldType ft, const char* t, int len) {
        switch (ft) {
            case FieldType::Bool: return Variant(t[0] == 't');
            case FieldType::Int: {
                long long v = 0;
                std::from_chars(t, t + len, v);
                return Variant(v);
            }
            case FieldType::Float: {
                // An integral numeric reads as an integer (keys, codes); fractions as doubles.
                if (!std::memchr(t, '.', size_t(len)) && !std::memchr(t, 'e', size_t(len)) &&
                    !std::memchr(t, 'N', size_t(len)) && len < 19) {
                    long long v = 0;
                    std::from_chars(t, t + len, v);
                    return Variant(v);
                }
                double d = 0;
                std::from_chars(t, t + len, d);  // independent of the C locale
                return Variant(d);
            }
            case FieldType::Date: {
                DateTime d;
                if (DateTime::parse(std::string_view(t, size_t(len)), d)) return Variant(d);
                return Variant(std::string_view(t, size_t(len)));
            }
            default:
                if (len == 0) return Variant();  // Oracle reads '' as NULL
                return Variant(std::string_view(t, size_t(len)));
        }
    }

    ResultPtr r_;
    std::vector<ColumnInfo> cols_;
    int rows_ = 0;
    int at_ = 0;
};

// Rows of a server-side cursor, fetched a block at a time (see PgConnection::stream).
class PgStream final : public Cursor {
public:
    PgStream(PgConnection& c, std::string name, bool inUserTransaction);
    ~PgStream() override;
    const std::vector<ColumnInfo>& columns() const override { return columns_; }
    bool next(Variant* row) override;

    // The user's transaction that declared the cursor ends in a rollback,
    // which would take the cursor with it: every row still to come is read now.
    void readRest();
    // The transaction that declared the cursor committed: the server keeps its rows.
    void held() { inUserTransaction_ = false; }
    bool inUserTransaction() const { return inUserTransaction_; }

private:
    friend class PgConnection;
    std::unique_ptr<PgCursor> fetch(const char* count);
    void closeOnServer() noexcept;

    PgConnection& c_;
    std::string name_;
    uint64_t generation_;
    std::vector<ColumnInfo> columns_;
    std::unique_ptr<PgCursor> block_;  // rows being given
    std::unique_ptr<PgCursor> rest_;   // every later row, read before a rollback
    bool last_ = false;   // the last block has arrived (the server cursor is closed)
    bool failed_ = false;
    bool inUserTransaction_;
};

class PgConnection final : public Connection {
public:
    explicit PgConnection(const ConnectParams& params) {
        auto it = params.find("CONNINFO");
        const std::string conninfo = it == params.end() ? std::string() : it->second;
        conn_.reset(PQconnectdb(conninfo.c_str()));
        if (!conn_) throw Error("out of memory");
        if (PQstatus(conn_.get()) != CONNECTION_OK) throw Error(trimmedMessage(PQerrorMessage(conn_.get())));
        setUpSession();
    }

    const Dialect& dialect() const override { return postgres::dialect(); }

    std::unique_ptr<Cursor> query(const std::string& sql, std::span<const Variant> args) override {
        return readAmongStreams([&] { return std::make_unique<PgCursor>(exec(sql, args, PGRES_TUPLES_OK)); });
    }

    // A cursor declared WITH HOLD, fetched in blocks. Outside a transaction it
    // is declared in a transaction of the streams' own, which stays open only
    // while rows are still to come. Reads run inside it meanwhile, each in a
    // savepoint (a failing read costs the streams nothing; each read sees
    // what others committed, as on its own). Any other statement first
    // commits it: the server keeps the rows still to come (a held cursor),
    // and the statement runs on its own as it would have. Inside the
    // caller's transaction the cursor belongs to it; a commit keeps it, and
    // before a rollback its remaining rows are read (the rollback would drop it).
    std::unique_ptr<Cursor> stream(const std::string& sql, std::span<const Variant> args) override {
        if (ownTransaction_) return readAmongStreams([&] { return declare(sql, args, false); });
        ensureLink();
        const bool user = inTransaction();
        if (!user) {
            exec("BEGIN");
            ownTransaction_ = true;
        }
        return declare(sql, args, user);
    }

    std::unique_ptr<Cursor> declare(const std::string& sql, std::span<const Variant> args, bool user) {
        const std::string name = "ibscbs_rows" + std::to_string(++counter_);
        const Bound b = bind(sql, args);
        const std::string declare = "DECLARE " + name + " NO SCROLL CURSOR WITH HOLD FOR " + sql;
        ResultPtr r(nullptr, PQclear);
        {
            const Trip trip(trips_);
            r.reset(PQexecParams(conn_.get(), declare.c_str(), int(args.size()), b.types.data(), b.values.data(),
                                 nullptr, nullptr, 0));
        }
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            if (!user && streams_.empty() && PQstatus(conn_.get()) == CONNECTION_OK) {
                const Trip trip(trips_);
                ResultPtr(PQexec(conn_.get(), "ROLLBACK"), PQclear);
                ownTransaction_ = false;
            }
            fail(r.get());
        }
        auto s = std::make_unique<PgStream>(*this, name, user);
        streams_.push_back(s.get());
        s->block_ = s->fetch(kFirstBlock);
        return s;
    }

    int64_t execute(const std::string& sql, std::span<const Variant> args) override {
        settle();
        ResultPtr r = exec(sql, args, PGRES_COMMAND_OK);
        const char* n = PQcmdTuples(r.get());
        return n && *n ? std::atoll(n) : 0;
    }

    // Inside a transaction the runs go in pipeline mode, a batch at a time: one
    // round trip per batch instead of one per run.
    bool batchesPay() const override { return inTransaction(); }
    std::vector<int64_t> executeMany(const std::string& sql,
                                     const std::vector<std::vector<Variant>>& argSets) override {
        settle();
        ensureLink();
        if (!inTransaction() || argSets.size() < 2) return Connection::executeMany(sql, argSets);
        constexpr size_t kBatch = 500;  // results stay small; no risk of both sides blocking
        std::vector<int64_t> touched;
        touched.reserve(argSets.size());
        for (size_t start = 0; start < argSets.size(); start += kBatch) {
            const size_t end = std::min(argSets.size(), start + kBatch);
            std::vector<Bound> bound;
            bound.reserve(end - start);
            for (size_t i = start; i < end; ++i) bound.push_back(bind(sql, argSets[i]));
            // Every statement is prepared before the pipeline starts.
            if (prepared_.size() + bound.size() >= 512) {
                run("DEALLOCATE ALL");
                prepared_.clear();
            }
            std::vector<std::string> names;
            names.reserve(bound.size());
            for (const Bound& b : bound) names.push_back(prepare(b.key, sql, b.types));
            runPipeline(bound, names, touched);
        }
        return touched;
    }

    void begin() override {
        settle();
        run("BEGIN");
    }
    void commit() override {
        settle();
        run("COMMIT");
        for (PgStream* s : streams_) s->held();
    }
    void rollback() override {
        settle();
        if (link_ == Link::Down && inTransactionAtLoss_) {
            // The server ended the transaction with the connection: nothing to send.
            inTransactionAtLoss_ = false;
            return;
        }
        readStreamsOfThisTransaction();
        run("ROLLBACK");
    }
    bool inTransaction() const override {
        if (link_ != Link::Up) return link_ == Link::Down && inTransactionAtLoss_;
        if (ownTransaction_) return false;  // only a stream's, which ends before any other statement
        const auto s = PQtransactionStatus(conn_.get());
        return s == PQTRANS_INTRANS || s == PQTRANS_INERROR || s == PQTRANS_ACTIVE;
    }
    void savepoint(const std::string& n) override {
        settle();
        run("SAVEPOINT " + n);
    }
    void releaseSavepoint(const std::string& n) override {
        settle();
        run("RELEASE SAVEPOINT " + n);
    }
    void rollbackToSavepoint(const std::string& n) override {
        settle();
        readStreamsOfThisTransaction();
        run("ROLLBACK TO SAVEPOINT " + n);
        run("RELEASE SAVEPOINT " + n);
    }
    void createFunction(const std::string& name, int, bool, ScalarFunction) override {
        throw Error("PostgreSQL: function " + name + " must be created in the database");
    }
    void executeScript(const std::string& script) override {
        settle();
        run(script);
    }
    void installDialectSupport() override {
        settle();
        run(dialectSupportScript());
    }
    RoundTrips roundTrips() const override { return trips_; }

private:
    friend class PgStream;
    static constexpr const char* kFirstBlock = "500";  // a screenful and more, soon
    static constexpr const char* kNextBlock = "2000";

    // A read while the streams' own transaction is open runs inside it, in a
    // savepoint: a failure is rolled back to it and the streams go on.
    template <class Read>
    auto readAmongStreams(Read read) -> decltype(read()) {
        if (!ownTransaction_ || link_ != Link::Up) {
            settle();
            return read();
        }
        exec("SAVEPOINT ibscbs_read");
        try {
            auto rows = read();
            exec("RELEASE SAVEPOINT ibscbs_read");
            return rows;
        } catch (...) {
            if (link_ == Link::Up && PQstatus(conn_.get()) == CONNECTION_OK) {
                const Trip trip(trips_);
                ResultPtr(PQexec(conn_.get(), "ROLLBACK TO SAVEPOINT ibscbs_read"), PQclear);
                noteTransaction();
            }
            throw;
        }
    }

    // Any other statement ends a transaction that only streams opened: the
    // server keeps the rows still to come.
    void settle() {
        if (!ownTransaction_) return;
        ownTransaction_ = false;
        if (link_ != Link::Up) return;
        exec("COMMIT");
        for (PgStream* s : streams_) s->held();
    }

    // Before a rollback of the caller's transaction: cursors it declared
    // would go with it, so their rows are read first.
    void readStreamsOfThisTransaction() {
        if (link_ != Link::Up) return;
        for (PgStream* s : std::vector<PgStream*>(streams_))
            if (s->inUserTransaction()) s->readRest();
    }

    // A stream that reached its end or went away: the server forgets its
    // cursor, and a transaction only streams had ends with the last of them.
    void streamGone(PgStream* s) noexcept {
        std::erase(streams_, s);
        if (ownTransaction_ && streams_.empty() && link_ == Link::Up) {
            ownTransaction_ = false;
            const Trip trip(trips_);
            ResultPtr(PQexec(conn_.get(), "COMMIT"), PQclear);
            noteTransaction();
        }
    }

    // Up: in use. Down: lost; re-established at the next statement. Lost: its
    // session could not be restored; every statement fails.
    enum class Link : uint8_t { Up, Down, Lost };

    // What every session of this driver starts with: dates as ISO text;
    // Oracle-compatible functions (orafce) after our own; the session's clock
    // in the client's zone, as SYSDATE and the local clock are compared; no
    // JIT compilation. The server decides on JIT from the cost of a whole
    // result, and a cursor read a block at a time over a large table is such a
    // result: compiling its expressions held up its first block by 50 to 150 ms
    // (a million rules), more than producing the block takes.
    void setUpSession() {
        PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
        exec("SET client_encoding TO 'UTF8'; SET DateStyle TO ISO, YMD; "
             "SET search_path TO public, oracle, ora_compat; SET jit TO off");
        const std::string zone = clientTimeZone();
        if (!zone.empty()) {
            const char* v[] = {zone.c_str()};
            const Trip trip(trips_);
            ResultPtr r(PQexecParams(conn_.get(), "SELECT set_config('TimeZone', $1, false)", 1, nullptr, v,
                                     nullptr, nullptr, 0),
                        PQclear);
            if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) exec("SET TimeZone TO 'UTC'");  // unknown name
        }
    }

    // Every statement passes here first: a lost connection comes back with the
    // driver's set-up and then its owner's, or the statement is refused.
    void ensureLink() {
        if (link_ == Link::Up) return;
        if (link_ == Link::Lost) throw Error(kConnectionLost);
        if (inTransactionAtLoss_) throw Error(kTransactionLost);
        PQreset(conn_.get());
        if (PQstatus(conn_.get()) != CONNECTION_OK) throw Error(trimmedMessage(PQerrorMessage(conn_.get())));
        link_ = Link::Up;
        try {
            setUpSession();
            if (!restoreSession) throw Error(kConnectionLost);
            restoreSession(*this);
        } catch (...) {
            // Half a session is worse than none: nothing runs on it any more.
            link_ = Link::Lost;
            throw Error(kConnectionLost);
        }
    }

    void run(const std::string& sql) {
        ensureLink();
        exec(sql);
    }

    void exec(const std::string& sql) {
        ResultPtr r(nullptr, PQclear);
        {
            const Trip trip(trips_);
            r.reset(PQexec(conn_.get(), sql.c_str()));
        }
        const auto st = PQresultStatus(r.get());
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) fail(r.get());
        noteTransaction();
    }

    // Remembered after each statement: whether a loss would take a (caller's) transaction with it.
    void noteTransaction() {
        inTransactionAtLoss_ = !ownTransaction_ && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE;
    }

    [[noreturn]] void fail(PGresult* r) {
        std::string msg = trimmedMessage(r ? PQresultErrorMessage(r) : PQerrorMessage(conn_.get()));
        if (msg.empty()) msg = trimmedMessage(PQerrorMessage(conn_.get()));
        noteLoss();
        throw Error(msg);
    }

    // After a failure: a lost connection takes its prepared statements with it
    // and is re-established by the next statement (inTransactionAtLoss_ still
    // tells whether a transaction went with it).
    void noteLoss() {
        if (PQstatus(conn_.get()) == CONNECTION_BAD) {
            if (link_ != Link::Up) return;
            prepared_.clear();
            link_ = Link::Down;
            ++generation_;  // server cursors went with the session
            ownTransaction_ = false;
        } else {
            noteTransaction();
        }
    }

    // Parameters as libpq takes them: types, texts (null for NULL and ''), and the
    // key of the prepared statement for this text and these types.
    struct Bound {
        std::vector<Oid> types;
        std::vector<std::string> texts;
        std::vector<const char*> values;
        std::string key;
    };

    static Bound bind(const std::string& sql, std::span<const Variant> args) {
        const size_t n = args.size();
        Bound b;
        b.types.resize(n);
        b.texts.resize(n);
        b.values.resize(n);
        b.key = sql;
        b.key += '\x01';
        for (size_t i = 0; i < n; ++i) {
            const Variant& v = args[i];
            switch (v.type()) {
                case Type::Null: b.types[i] = 0; break;
                case Type::Int: b.types[i] = kInt8; b.texts[i] = std::to_string(v.toInt()); break;
                case Type::Float: b.types[i] = kNumeric; b.texts[i] = v.toString(); break;
                case Type::Bool: b.types[i] = kBool; b.texts[i] = v.toBool() ? "true" : "false"; break;
                case Type::Date: b.types[i] = kTimestamp; b.texts[i] = v.toDateTime().toIso(); break;
                case Type::Text: b.types[i] = 0; b.texts[i] = std::string(v.textView()); break;
            }
            const bool null = v.isNull() || (v.type() == Type::Text && b.texts[i].empty());
            b.values[i] = null ? nullptr : b.texts[i].c_str();
            b.key += std::to_string(b.types[i]);
            b.key += ',';
        }
        return b;
    }

    // Statements are prepared once per text and parameter types, then executed by name.
    ResultPtr exec(const std::string& sql, std::span<const Variant> args, ExecStatusType want) {
        const Bound b = bind(sql, args);
        const auto& key = b.key;
        const auto& types = b.types;
        const auto& values = b.values;
        const size_t n = args.size();
        ensureLink();
        for (int attempt = 0;; ++attempt) {
            const std::string& name = prepare(key, sql, types);
            ResultPtr r(nullptr, PQclear);
            {
                const Trip trip(trips_);
                r.reset(PQexecPrepared(conn_.get(), name.c_str(), int(n), values.data(), nullptr, nullptr, 0));
            }
            const auto st = PQresultStatus(r.get());
            if (st == want || st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                noteTransaction();
                return r;
            }
            const char* code = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
            // A table changed under a prepared statement ("cached plan must not change result type").
            if (attempt == 0 && code && std::strcmp(code, "0A000") == 0 &&
                PQtransactionStatus(conn_.get()) == PQTRANS_IDLE) {
                forget(key);
                continue;
            }
            fail(r.get());
        }
    }

    void runPipeline(const std::vector<Bound>& bound, const std::vector<std::string>& names,
                     std::vector<int64_t>& touched) {
        const Trip trip(trips_);  // the batch goes out and its answers come back together
        if (PQenterPipelineMode(conn_.get()) != 1) fail(nullptr);
        std::string firstError;
        size_t sent = 0;
        for (; sent < bound.size(); ++sent) {
            if (PQsendQueryPrepared(conn_.get(), names[sent].c_str(), int(bound[sent].values.size()),
                                    bound[sent].values.data(), nullptr, nullptr, 0) != 1) {
                firstError = trimmedMessage(PQerrorMessage(conn_.get()));
                break;
            }
        }
        if (PQpipelineSync(conn_.get()) != 1 && firstError.empty()) firstError = trimmedMessage(PQerrorMessage(conn_.get()));
        // Each run's results end with a null; the batch ends with the sync point.
        for (size_t i = 0; i < sent; ++i) {
            while (PGresult* r = PQgetResult(conn_.get())) {
                const auto st = PQresultStatus(r);
                if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                    const char* n = PQcmdTuples(r);
                    touched.push_back(n && *n ? std::atoll(n) : 0);
                } else if (st != PGRES_PIPELINE_ABORTED && firstError.empty()) {
                    firstError = trimmedMessage(PQresultErrorMessage(r));
                }
                PQclear(r);
            }
        }
        while (PGresult* r = PQgetResult(conn_.get())) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync) break;
        }
        PQexitPipelineMode(conn_.get());
        if (!firstError.empty()) {
            noteLoss();
            throw Error(firstError);
        }
        if (PQstatus(conn_.get()) == CONNECTION_BAD) fail(nullptr);
        noteTransaction();
    }

    const std::string& prepare(const std::string& key, const std::string& sql, const std::vector<Oid>& types) {
        auto it = prepared_.find(key);
        if (it != prepared_.end()) return it->second;
        if (prepared_.size() >= 512) {
            run("DEALLOCATE ALL");
            prepared_.clear();
        }
        std::string name = "s" + std::to_string(++counter_);
        const Trip trip(trips_);
        ResultPtr r(PQprepare(conn_.get(), name.c_str(), sql.c_str(), int(types.size()), types.data()), PQclear);
        if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) fail(r.get());
        return prepared_.emplace(key, std::move(name)).first->second;
    }

    void forget(const std::string& key) {
        auto it = prepared_.find(key);
        if (it == prepared_.end()) return;
        run("DEALLOCATE " + it->second);
        prepared_.erase(it);
    }

    ConnPtr conn_;
    Link link_ = Link::Up;
    uint64_t generation_ = 0;      // sessions lost so far
    bool ownTransaction_ = false;  // a transaction opened only for streams
    std::vector<PgStream*> streams_;
    bool inTransactionAtLoss_ = false;
    std::unordered_map<std::string, std::string> prepared_;
    uint64_t counter_ = 0;
    RoundTrips trips_;
};

PgStream::PgStream(PgConnection& c, std::string name, bool inUserTransaction)
    : c_(c), name_(std::move(name)), generation_(c.generation_), inUserTransaction_(inUserTransaction) {}

PgStream::~PgStream() {
    if (!last_) closeOnServer();
    c_.streamGone(this);
}

void PgStream::closeOnServer() noexcept {
    last_ = true;
    if (c_.link_ != PgConnection::Link::Up || c_.generation_ != generation_) return;
    const std::string close = "CLOSE " + name_;
    const Trip trip(c_.trips_);
    ResultPtr(PQexec(c_.conn_.get(), close.c_str()), PQclear);
}

std::unique_ptr<PgCursor> PgStream::fetch(const char* count) {
    if (c_.generation_ != generation_ || c_.link_ != PgConnection::Link::Up) {
        last_ = failed_ = true;
        c_.streamGone(this);
        throw Error("The connection was lost while rows were being read");
    }
    const std::string sql = std::string("FETCH FORWARD ") + count + " FROM " + name_;
    ResultPtr r(nullptr, PQclear);
    {
        const Trip trip(c_.trips_);
        r.reset(PQexec(c_.conn_.get(), sql.c_str()));
    }
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
        last_ = failed_ = true;
        c_.streamGone(this);
        c_.fail(r.get());
    }
    auto block = std::make_unique<PgCursor>(std::move(r));
    const bool all = std::strcmp(count, "ALL") == 0;
    if (all || block->rowCount() < std::atoi(count)) {
        closeOnServer();
        c_.streamGone(this);
    }
    if (columns_.empty()) columns_ = block->columns();
    return block;
}

bool PgStream::next(Variant* row) {
    block_->share = shareTexts.get();
    for (;;) {
        if (block_->next(row)) return true;
        if (rest_) {
            block_ = std::move(rest_);
            block_->share = shareTexts.get();
            continue;
        }
        // A failed block is not the end of the rows: asking again fails again.
        if (failed_) throw Error("The rows of this statement could not all be read");
        if (last_) return false;
        block_ = fetch(PgConnection::kNextBlock);
        block_->share = shareTexts.get();
    }
}

void PgStream::readRest() {
    // What is left of the current block comes first, then the rest as one block.
    if (!last_) rest_ = fetch("ALL");
}

class PgDriver final : public Driver {
public:
    std::string name() const override { return "postgres"; }
    const Dialect& dialect() const override { return postgres::dialect(); }
    std::unique_ptr<Connection> connect(const ConnectParams& params) override {
        return std::make_unique<PgConnection>(params);
    }
};

}  // namespace

// ---------------------------------------------------------- connection strings

namespace {

struct Option {
    std::string keyword, value;
};

std::vector<Option> parseConninfo(const std::string& conninfo) {
    char* err = nullptr;
    PQconninfoOption* opts = PQconninfoParse(conninfo.c_str(), &err);
    if (!opts) {
        std::string msg = err ? trimmedMessage(err) : "out of memory";
        PQfreemem(err);
        throw Error(msg);
    }
    std::vector<Option> out;
    for (PQconninfoOption* o = opts; o->keyword; ++o)
        if (o->val) out.push_back({o->keyword, o->val});
    PQconninfoFree(opts);
    return out;
}

std::string writeConninfo(const std::vector<Option>& options) {
    std::string r;
    for (const Option& o : options) {
        if (!r.empty()) r += ' ';
        r += o.keyword + "='";
        for (char c : o.value) {
            if (c == '\'' || c == '\\') r += '\\';
            r += c;
        }
        r += '\'';
    }
    return r;
}

}  // namespace

std::string withoutPassword(const std::string& conninfo) {
    std::vector<Option> options = parseConninfo(conninfo);
    std::erase_if(options, [](const Option& o) { return o.keyword == "password"; });
    return writeConninfo(options);
}

std::string withDatabase(const std::string& conninfo, const std::string& database) {
    std::vector<Option> options = parseConninfo(conninfo);
    std::erase_if(options, [](const Option& o) { return o.keyword == "dbname"; });
    options.push_back({"dbname", database});
    return writeConninfo(options);
}

std::string databaseOf(const std::string& conninfo) {
    for (const Option& o : parseConninfo(conninfo))
        if (o.keyword == "dbname") return o.value;
    return {};
}

}  // namespace postgres

std::unique_ptr<Driver> makePostgresDriver() { return std::make_unique<postgres::PgDriver>(); }

}  // namespace db
