/*
 * Keeps rows in memory around one current row, with an edit buffer and a log of changes still to
 * be written. Rows come from a subclass through addRow or from a cursor, read block by block as
 * navigation runs past the loaded end. While the state is Edit or Insert, field access goes to the
 * buffer; post copies it into the row and, with cached updates on, logs the row's address.
 * applyUpdates sends the log but leaves it in place, so commitUpdates must follow once the writes
 * are to stand. The log, the vanished list and the last post refer to rows by address, so rows
 * move between lists by pointer and are not copied.
 */
#include "platform/db/dataset.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/format.h"
#include "platform/db/names.h"
#include "platform/db/updatesql.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace db {

// A row and its values share one block of memory; old values exist only once a cached row
// changed. The header is 16 bytes: a tab holds hundreds of thousands of rows. Rows read from the
// database live in the dataset's slabs (freed together when it closes); rows the user adds are
// allocated one by one, so adding and cancelling rows never piles up memory.
struct Dataset::Row {
    Variant* old = nullptr;      // values as read (Modified/Deleted)
    int order = 0;               // place among the rows as read (or as last committed)
    uint16_t count = 0;
    UpdateKind kind = UpdateKind::Unmodified;
    bool pendingInsert : 1 = false;  // appended but not yet posted
    bool inSlab : 1 = false;         // its memory belongs to the dataset's slabs

    // The values start right behind the header, so this + 1 is their address. That holds only for
    // a row built by make, which allocates room for both.
    Variant* values() { return reinterpret_cast<Variant*>(this + 1); }
    const Variant* values() const { return reinterpret_cast<const Variant*>(this + 1); }

    static size_t bytesFor(int n) { return sizeof(Row) + sizeof(Variant) * size_t(n); }
    // Without slabs the row comes from malloc. inSlab records which it was, because RowDeleter
    // must give the memory back to the place it came from.
    static Row* make(int n, RowSlabs* slabs = nullptr) {
        void* mem = slabs ? slabs->take(bytesFor(n)) : std::malloc(bytesFor(n));
        if (!mem) throw std::bad_alloc();
        Row* r = new (mem) Row();
        r->count = uint16_t(n);
        r->inSlab = slabs != nullptr;
        Variant* v = r->values();
        // The block is raw memory, so each value has to be constructed before anything assigns to
        // it or destroys it.
        for (int i = 0; i < n; ++i) new (&v[i]) Variant();
        return r;
    }
    // Copies the current values once; later calls change nothing, so the copy still holds the
    // values as read after several edits. It must run before new values are written into the row.
    void keepOld() {
        if (old) return;
        old = new Variant[size_t(count)];
        std::copy(values(), values() + count, old);
    }
    void dropOld() {
        delete[] old;
        old = nullptr;
    }
};

void Dataset::RowDeleter::operator()(Row* r) const {
    static_assert(sizeof(Row) == 16, "a row's header is meant to stay 16 bytes");
    if (!r) return;
    r->dropOld();
    Variant* v = r->values();
    for (int i = 0; i < r->count; ++i) v[i].~Variant();
    // Both are taken out beforehand, because the header that holds them ends with the destructor
    // call below.
    const bool inSlab = r->inSlab;
    const size_t bytes = Row::bytesFor(r->count);
    r->~Row();
    if (inSlab) RowSlabs::give(r, bytes);
    else std::free(r);
}

namespace {

// Turns a value into what a field of type t stores. Null passes through and an empty text becomes
// Null, whatever the type. A conversion that fails with Error is reported again with the value and
// the field name in it.
Variant convertFor(FieldType t, const Variant& v, const std::string& fieldName) {
    if (v.isNull()) return v;
    if (v.type() == Type::Text && v.textView().empty()) return Variant();  // Oracle: '' is NULL
    try {
        switch (t) {
            case FieldType::Int:
                if (v.type() == Type::Float) return v;  // a number column may hold fractions
                if (v.type() == Type::Text) {
                    // A text is read as a double and kept as an integer only when nothing is lost:
                    // "12" gives 12.0, equal to its integer part, and is stored as 12, while
                    // "12.5" differs from 12 and stays 12.5.
                    Variant d(v.toDouble());
                    return d.toDouble() == double(int64_t(d.toDouble())) ? Variant(int64_t(d.toDouble())) : d;
                }
                return Variant(v.toInt());
            case FieldType::Float: return v.type() == Type::Int ? v : Variant(v.toDouble());
            case FieldType::Text: return v.type() == Type::Text ? v : Variant(v.toString());
            case FieldType::Date: return Variant(v.toDateTime());
            case FieldType::Bool: return Variant(v.toBool());
            case FieldType::Unknown: return v;
        }
    } catch (const Error&) {
        throw Error("'" + v.toString() + "' is not a valid value for field '" + fieldName + "'");
    }
    return v;
}

// Null matches only Null. Two numbers are compared as numbers even when case or prefix matching is
// asked for; what remains is compared as text. With partial, b is the prefix: "Smith" matches
// "Smi" because its first three characters are equal.
bool sameForLocate(const Variant& a, const Variant& b, bool ci, bool partial) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    if (a.type() == b.type() && !ci && !partial) return a == b;
    if (a.isNumber() && b.isNumber()) return a == b;
    std::string x = a.toString(), y = b.toString();
    if (ci) {
        x = names::upper(x);
        y = names::upper(y);
    }
    return partial ? x.compare(0, y.size(), y) == 0 : x == y;
}

}  // namespace

// ------------------------------------------------------------------ Field

const Variant& Field::value() const {
    // A closed or empty dataset reads as Null instead of failing. The object is static because the
    // caller receives a reference to it.
    static const Variant kNull;
    if (!ds_->active() || ds_->rows_.empty()) return kNull;
    return ds_->currentValues()[index_];
}

void Field::setValue(const Variant& v) {
    if (!ds_->editing()) throw Error("Dataset not in edit or insert mode");
    if (readOnly) throw Error("Field '" + name_ + "' cannot be modified");
    Variant nv = convertFor(type_, v, name_);
    // The validator sees the converted value, and a throw from it leaves the buffer as it was.
    // onChange runs only after the new value is in place.
    if (onValidate) onValidate(*this, nv);
    ds_->buffer_[size_t(index_)] = std::move(nv);
    if (onChange) onChange(*this);
    ds_->notifyRow(ds_->cur_);
}

// A new row has no value as read, so it gives Null. Without a kept copy the row's own values
// serve, since an edit in progress changes only the buffer.
Variant Field::oldValue() const {
    if (!ds_->active() || ds_->rows_.empty()) return Variant();
    const auto& row = *ds_->rows_[size_t(ds_->cur_)];
    if (row.pendingInsert || row.kind == UpdateKind::Inserted) return Variant();
    return row.old ? row.old[index_] : row.values()[index_];
}

std::string Field::displayText() const { return formatValue(value(), displayFormat); }

// ------------------------------------------------------------------ Dataset

Dataset::Dataset(std::string name) : name_(std::move(name)) {}

Dataset::~Dataset() {
    // Views let go of a dataset that goes first, as datasets do of their database.
    const std::vector<DatasetListener*> listeners = std::move(listeners_);
    // The list is emptied before the calls, so a listener that removes itself when told does not
    // disturb the copy being walked.
    listeners_.clear();
    for (DatasetListener* l : listeners) l->datasetGone(*this);
    // The rows' deleter destroys values that lie inside slab memory, so both row lists must be
    // emptied before the slabs are.
    rows_.clear();
    deleted_.clear();
    slabs_.clear();
    if (Database* db = attachedDb_) db->removeDataset(this);
}

void Dataset::open() {
    if (active()) return;
    fire(beforeOpen);
    try {
        doOpen();
    } catch (...) {
        // A failed open leaves the dataset closed: the cursor and any rows already read are
        // dropped, the state is still Inactive and afterOpen does not run.
        stopReading();
        rows_.clear();
        slabs_.clear();
        throw;
    }
    cur_ = 0;
    eof_ = rows_.empty();
    setState(DatasetState::Browse);
    notifyReset();
    fire(afterOpen);
}

// An edit in progress is dropped, not posted, and cached changes are forgotten unsent. The Field
// objects stay, so that defineFields can take them up again at the next open.
void Dataset::close() {
    if (!active()) return;
    fire(beforeClose);
    stopReading();
    buffer_.clear();
    changeLog_.clear();
    vanished_.clear();
    rows_.clear();
    deleted_.clear();
    slabs_.clear();
    cur_ = 0;
    eof_ = true;
    doClose();
    setState(DatasetState::Inactive);
    notifyReset();
    fire(afterClose);
}

void Dataset::defineFields(const std::vector<ColumnInfo>& columns) {
    // Field objects survive a reopen by name, keeping their formats and events.
    std::vector<std::unique_ptr<Field>> next;
    next.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        std::unique_ptr<Field> f;
        // A statement opened again has its columns where they were.
        if (i < fields_.size() && fields_[i] && names::same(fields_[i]->name_, columns[i].name))
            f = std::move(fields_[i]);
        // Fields already taken are null in the old list, so each is handed out once, even when two
        // columns share a name.
        for (size_t j = 0; !f && j < fields_.size(); ++j)
            if (fields_[j] && names::same(fields_[j]->name_, columns[i].name)) f = std::move(fields_[j]);
        if (!f) f = std::make_unique<Field>();
        f->ds_ = this;
        f->name_ = columns[i].name;
        f->index_ = int(i);
        f->type_ = columns[i].type;
        next.push_back(std::move(f));
    }
    // Old fields that matched no column are destroyed here, and pointers to them held elsewhere
    // end with them.
    fields_ = std::move(next);
}

// The returned pointer stays good while rows_ grows, because the vector moves only the pointers to
// the rows and not the rows themselves.
Variant* Dataset::addRow() {
    rows_.emplace_back(Row::make(fieldCount(), &slabs_));
    rows_.back()->order = nextOrder_++;
    return rows_.back()->values();
}

// Takes back the row just added, with its place number, so there must be a row to drop.
void Dataset::dropLastRow() {
    rows_.pop_back();
    --nextOrder_;
}

// ---- reading

void Dataset::startReading(std::unique_ptr<Cursor> source) {
    // Row::count has 16 bits, so 65535 is the largest number of columns a row can record.
    if (fieldCount() > 0xFFFF) throw Error("Too many columns in dataset " + name_);
    nextOrder_ = int(rows_.size());
    source_ = std::move(source);
    // The connection may need the rest before it runs another statement: it reads it through here.
    source_->finishNow = [this] { fetchAll(); };
    readRows(blockRows > 0 ? blockRows : std::numeric_limits<int>::max());
}

// The callback captures this dataset, so it is unhooked before the cursor is let go. An empty
// source_ is also what tells allRowsRead and the fetch loops that nothing more will come.
void Dataset::stopReading() {
    if (source_) source_->finishNow = nullptr;
    source_.reset();
}

// Each row is added first so that the cursor writes straight into its storage, and is taken off
// again when there was nothing to read. The end shows only when next returns false: with 100 rows
// in blocks of 50, source_ is still set after the second block, and a third call returns 0 and
// clears it.
int Dataset::readRows(int maxRows) {
    if (!source_ || maxRows <= 0) return 0;
    const int n = fieldCount();
    int read = 0;
    while (read < maxRows) {
        rows_.emplace_back(Row::make(n, &slabs_));
        Variant* v = rows_.back()->values();
        bool more = false;
        try {
            more = source_->next(v);
        } catch (...) {
            // The rows read stay; the rest cannot be read any more.
            rows_.pop_back();
            stopReading();
            throw;
        }
        if (!more) {
            rows_.pop_back();
            stopReading();
            break;
        }
        rows_.back()->order = nextOrder_++;
        ++read;
    }
    return read;
}

// Reads rows and tells the views where they start: with 50 loaded and 50 more read, they hear
// first 50, count 50. While controls are disabled only the reset flag is set, and enableControls
// tells them later.
int Dataset::fetchMore(int maxRows) {
    if (!source_) return 0;
    const int first = int(rows_.size());
    const int read = readRows(maxRows);
    if (read > 0) {
        if (controlsDisabled()) {
            resetWhileDisabled_ = true;
        } else {
            for (auto* l : std::vector<DatasetListener*>(listeners_)) l->rowsFetched(*this, first, read);
        }
    }
    return read;
}

void Dataset::fetchAll() {
    while (source_) fetchMore(std::numeric_limits<int>::max());
}

bool Dataset::ensureLoaded(int row0) {
    while (row0 >= int(rows_.size()) && source_) fetchMore(std::max(blockRows, row0 + 1 - int(rows_.size())));
    // The loop above asks for at least a block, or for more when the row lies further on. With 50
    // rows loaded and blocks of 50, row 120 needs max(50, 71) = 71 more, which makes 121 rows. A
    // false result means the rows ended before row0.
    return row0 < int(rows_.size());
}

Field* Dataset::findField(const std::string& name) {
    const int i = fieldIndex(name);
    return i < 0 ? nullptr : fields_[size_t(i)].get();
}

Field& Dataset::fieldByName(const std::string& name) {
    if (Field* f = findField(name)) return *f;
    throw Error(name_.empty() ? "Field '" + name + "' not found" : name_ + ": Field '" + name + "' not found");
}

// The search runs from the left, so of two columns with the same name the first one is found.
int Dataset::fieldIndex(const std::string& name) const {
    for (size_t i = 0; i < fields_.size(); ++i)
        if (names::same(fields_[i]->name_, name)) return int(i);
    return -1;
}

// Outside an edit there must be a current row; callers check for an empty set first.
Variant* Dataset::currentValues() {
    return editing() ? buffer_.data() : rows_[size_t(cur_)]->values();
}
const Variant* Dataset::currentValues() const {
    return editing() ? buffer_.data() : rows_[size_t(cur_)]->values();
}

// Row and column are not checked here, as this runs for each cell a view draws: row0 must be below
// loadedCount() and col below fieldCount().
const Variant& Dataset::valueAt(int row0, int col) const {
    if (editing() && row0 == cur_) return buffer_[size_t(col)];
    return rows_[size_t(row0)]->values()[col];
}

UpdateKind Dataset::updateKindAt(int row0) const { return rows_[size_t(row0)]->kind; }

void Dataset::setScreenValue(int row0, int col, const Variant& value) {
    checkActive();
    if (row0 < 0 || row0 >= loadedCount() || col < 0 || col >= fieldCount())
        throw Error("Row or field out of range in dataset " + name_);
    rows_[size_t(row0)]->values()[col] = value;
    // The buffer needs the value too, or the next post would copy the earlier one back over the
    // row.
    if (editing() && row0 == cur_) buffer_[size_t(col)] = value;
    notifyRow(row0);
}

void Dataset::checkActive() const {
    if (!active()) throw Error("Cannot perform this operation on a closed dataset");
}

// ---- navigation

void Dataset::moveTo(int row0) {
    // A pending edit is posted even when the target turns out to be the current row. If that post
    // throws, the move does not happen.
    checkBrowseMode();
    if (row0 >= loadedCount()) ensureLoaded(row0);
    if (rows_.empty()) return;
    // Targets out of range go to the nearest end: row 500 of 20 becomes 19, and -3 becomes 0. When
    // that is already the current row, no scroll events run.
    row0 = std::clamp(row0, 0, loadedCount() - 1);
    if (row0 == cur_) return;
    fire(beforeScroll);
    cur_ = row0;
    notifyCurrent();
    fire(afterScroll);
}

void Dataset::first() {
    checkActive();
    moveTo(0);
    eof_ = rows_.empty();
}

void Dataset::last() {
    checkActive();
    fetchAll();
    moveTo(loadedCount() - 1);
    eof_ = true;
}

// On the last row the cursor stays and only eof_ changes. With three rows, a loop that runs until
// eof() sees each once: two calls move and the third sets eof_.
void Dataset::next() {
    checkActive();
    checkBrowseMode();
    if (!ensureLoaded(cur_ + 1)) {
        eof_ = true;
        return;
    }
    moveTo(cur_ + 1);
    eof_ = false;
}

void Dataset::prior() {
    checkActive();
    checkBrowseMode();
    if (cur_ <= 0) return;
    moveTo(cur_ - 1);
    eof_ = false;
}

void Dataset::moveBy(int delta) {
    checkActive();
    moveTo(cur_ + delta);
    eof_ = false;
}

// Record numbers start at 1 and cur_ at 0, so record 1 is row 0. Numbers out of range are clamped
// by moveTo.
void Dataset::setRecNo(int n) {
    checkActive();
    moveTo(n - 1);
    eof_ = false;
}

bool Dataset::locate(const std::string& fieldName, const Variant& value, bool caseInsensitive,
                     bool partialKey) {
    checkActive();
    checkBrowseMode();
    const int col = fieldByName(fieldName).index();
    // The search starts at the first row, not at the cursor, and reads further blocks as it goes.
    // Rows read that way stay loaded even when nothing matches.
    for (int r = 0; ensureLoaded(r); ++r) {
        if (sameForLocate(rows_[size_t(r)]->values()[col], value, caseInsensitive, partialKey)) {
            moveTo(r);
            eof_ = false;
            return true;
        }
    }
    return false;
}

// ---- editing

void Dataset::beginNewRow(bool atEnd) {
    checkActive();
    checkBrowseMode();
    fire(beforeInsert);
    fire(beforeScroll);
    // This row is allocated outside the slabs. The local pointer owns it until it is inserted, so
    // a failure while fetching the rest frees it.
    std::unique_ptr<Row, RowDeleter> row(Row::make(fieldCount()));
    row->pendingInsert = true;
    if (atEnd) fetchAll();  // the new row goes after every row, read or not yet
    // Both cases give 0 in an empty set. Otherwise append takes the place after the last row, and
    // insert takes the current row's place and pushes that row down by one.
    const int at = atEnd || rows_.empty() ? loadedCount() : cur_;
    rows_.insert(rows_.begin() + at, std::move(row));
    cur_ = at;
    eof_ = false;
    buffer_.assign(size_t(fieldCount()), Variant());
    setState(DatasetState::Insert);
    notifyReset();
    if (onNewRecord) {
        try {
            onNewRecord(*this);
        } catch (...) {
            // A handler that throws undoes the new row completely, and the exception then goes on
            // to the caller; afterInsert does not run.
            dropPendingInsert();
            setState(DatasetState::Browse);
            notifyReset();
            throw;
        }
    }
    fire(afterInsert);
    fire(afterScroll);
}

void Dataset::append() { beginNewRow(true); }
void Dataset::insert() { beginNewRow(false); }

// On an empty set there is no row to change, so this starts a new one. Otherwise the row is copied
// to the buffer and stays untouched until post.
void Dataset::edit() {
    checkActive();
    if (editing()) return;
    if (rows_.empty()) {
        append();
        return;
    }
    fire(beforeEdit);
    const Row& r = *rows_[size_t(cur_)];
    buffer_.assign(r.values(), r.values() + r.count);
    setState(DatasetState::Edit);
    notifyRow(cur_);
    fire(afterEdit);
}

void Dataset::post() {
    checkActive();
    if (!editing()) return;
    // A value still in a view's editor belongs to the row being posted.
    for (auto* l : std::vector<DatasetListener*>(listeners_)) l->commitPendingEdit(*this);
    // A listener may itself have ended the edit while handing over its value, so the state is
    // checked again.
    if (!editing()) return;
    // A throw here refuses the post: the state and the buffer are still as they were, and nothing
    // has entered the cache.
    fire(beforePost);
    Row& r = *rows_[size_t(cur_)];
    // Only a change that enters the cache with this post can leave it again.
    lastPost_ = {};
    // A row already in the log as Inserted or Modified is left out, because its log entry also
    // covers earlier posts.
    if (cachedUpdates && (state_ == DatasetState::Insert || r.kind == UpdateKind::Unmodified))
        lastPost_ = {&r, state_ == DatasetState::Insert};
    if (state_ == DatasetState::Insert) {
        r.pendingInsert = false;
        if (cachedUpdates) markChanged(r, UpdateKind::Inserted);
    } else if (cachedUpdates && r.kind == UpdateKind::Unmodified) {
        // This must come before the buffer is copied into the row, since it saves the values as
        // read while they are still there.
        markChanged(r, UpdateKind::Modified);
    }
    std::copy(buffer_.begin(), buffer_.end(), r.values());
    buffer_.clear();
    setState(DatasetState::Browse);
    notifyRow(cur_);
    fire(afterPost);
}

void Dataset::cancel() {
    checkActive();
    if (!editing()) return;
    for (auto* l : std::vector<DatasetListener*>(listeners_)) l->discardPendingEdit(*this);
    fire(beforeCancel);
    const bool inserting = state_ == DatasetState::Insert;
    buffer_.clear();
    if (inserting) dropPendingInsert();
    setState(DatasetState::Browse);
    if (inserting) notifyReset();
    else notifyRow(cur_);
    fire(afterCancel);
}

void Dataset::dropPendingInsert() {
    if (rows_.empty() || !rows_[size_t(cur_)]->pendingInsert) return;
    rows_.erase(rows_.begin() + cur_);
    buffer_.clear();
    // The index stays, so the row after the dropped one becomes current. Appended at index 3
    // behind three rows, the drop leaves three rows and the cursor moves back to 2.
    if (cur_ >= loadedCount()) cur_ = std::max(0, loadedCount() - 1);
    eof_ = rows_.empty();
}

void Dataset::remove() {
    checkActive();
    // A row not yet posted is only cancelled, so the cancel events run and the delete events do
    // not.
    if (state_ == DatasetState::Insert) {
        cancel();
        return;
    }
    if (rows_.empty()) throw Error("Cannot perform this operation on an empty dataset");
    // The row after the last one read takes its place, as in a dataset read whole.
    ensureLoaded(cur_ + 1);
    fire(beforeDelete);
    fire(beforeScroll);
    if (state_ == DatasetState::Edit) {
        buffer_.clear();
        setState(DatasetState::Browse);
    }
    // The row is held here after leaving the list. Unless it moves on to deleted_, it is freed
    // when this method returns, as happens when updates are not cached.
    std::unique_ptr<Row, RowDeleter> row = std::move(rows_[size_t(cur_)]);
    rows_.erase(rows_.begin() + cur_);
    if (row->kind == UpdateKind::Inserted) {
        // Never sent: forgetting it is all the cache needs.
        changeLog_.erase(std::find(changeLog_.begin(), changeLog_.end(), row.get()));
    } else if (cachedUpdates) {
        row->keepOld();
        // A row modified earlier is already in the log and keeps that place and its first old
        // values. Changed twice and then removed, it sends a single delete.
        if (row->kind == UpdateKind::Unmodified) changeLog_.push_back(row.get());
        row->kind = UpdateKind::Deleted;
        deleted_.push_back(std::move(row));
    }
    if (cur_ >= loadedCount()) cur_ = std::max(0, loadedCount() - 1);
    eof_ = rows_.empty();
    notifyReset();
    fire(afterDelete);
    fire(afterScroll);
}

// Posts an edit in progress rather than merely checking. A refused post throws through to the
// caller, which stops its own action.
void Dataset::checkBrowseMode() {
    if (editing()) post();
}

// Callers pass only rows that are not in the log yet, so each row appears there once.
void Dataset::markChanged(Row& r, UpdateKind kind) {
    if (kind == UpdateKind::Modified) r.keepOld();
    r.kind = kind;
    changeLog_.push_back(&r);
}

// ---- cached updates

bool Dataset::updatesPending() const { return pendingCount() > 0; }

// Counts rows, not edits: one row posted three times counts as one.
int Dataset::pendingCount() const { return int(changeLog_.size()); }

// Sends the cached rows in order of first change and throws at the first failure. No transaction
// is begun or ended here and the log is left alone either way, so undoing statements that already
// ran, and calling commitUpdates after success, are up to the caller.
void Dataset::applyUpdates() {
    checkActive();
    checkBrowseMode();
    Database* db = database();
    if (!db) throw Error("Dataset " + name_ + " has no database");
    if (!updateObject) throw Error("Dataset " + name_ + " has no update object");
    const std::vector<Row*>& changed = changeLog_;  // already in order of first change
    vanished_.clear();
    // Returning here keeps a call with nothing to send from opening a connection.
    if (changed.empty()) return;

    Connection& c = db->connection();
    const Dialect& dialect = c.dialect();
    // Each statement is read once: its text rewritten, its parameters tied to columns.
    struct Plan {
        std::shared_ptr<const Rewritten> rw;
        std::vector<std::pair<bool, int>> slots;  // (old value?, column) per parameter name
    };
    Plan plans[3];
    auto planFor = [&](UpdateKind kind) -> const Plan& {
        const int k = kind == UpdateKind::Modified ? 0 : kind == UpdateKind::Inserted ? 1 : 2;
        Plan& p = plans[k];
        if (p.rw) return p;
        const auto& lines = k == 0 ? updateObject->modifySql : k == 1 ? updateObject->insertSql : updateObject->deleteSql;
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        if (lines.empty()) throw Error("No SQL statement available");
        p.rw = rewrite(text, dialect);
        for (const std::string& pn : p.rw->names) {
            // A parameter OLD_ID means the old value of column ID, unless the dataset has a column
            // really named OLD_ID, which then wins and gives its current value.
            const bool old = pn.rfind("OLD_", 0) == 0 && fieldIndex(pn) < 0;
            const std::string fname = old ? pn.substr(4) : pn;
            const int col = fieldIndex(fname);
            if (col < 0) throw Error("Field '" + fname + "' not found");
            p.slots.push_back({old, col});
        }
        return p;
    };
    // Runs of rows that share a statement go to the driver together (a server
    // gets them in one round trip); every run must touch exactly one row.
    const bool batching = c.batchesPay();
    std::vector<std::vector<Variant>> batch;
    std::vector<Row*> batchRows;
    const Plan* batchPlan = nullptr;
    const auto flush = [&] {
        if (batch.empty()) return;
        const std::vector<int64_t> touched = c.executeMany(batchPlan->rw->statements.front().sql, batch);
        batch.clear();
        bool failed = false;
        // The whole batch is looked through before throwing, so every row that was gone is noted.
        // With counts 1, 0, 1 the second row goes into vanished_ and the error follows.
        for (size_t i = 0; i < touched.size(); ++i) {
            if (touched[i] == 0 && i < batchRows.size()) vanished_.push_back(batchRows[i]);
            failed = failed || touched[i] != 1;
        }
        batchRows.clear();
        if (failed) throw Error(kUpdateFailed);
    };
    std::vector<Variant> byName;
    for (Row* r : changed) {
        const Plan& p = planFor(r->kind);
        byName.resize(p.slots.size());
        for (size_t i = 0; i < p.slots.size(); ++i) {
            const auto [old, col] = p.slots[i];
            if (!old) byName[i] = r->values()[col];
            else if (r->kind == UpdateKind::Inserted) byName[i] = Variant();
            else byName[i] = r->old ? r->old[col] : r->values()[col];
        }
        if (!batching || p.rw->isBlock || p.rw->statements.size() != 1) {
            // Rows still waiting were changed earlier, so they are sent before this statement to
            // keep the order of changes.
            flush();
            int64_t affected = 0;
            runRewritten(c, *p.rw, byName, &affected);
            if (affected == 0) vanished_.push_back(r);
            if (affected != 1) throw Error(kUpdateFailed);
            continue;
        }
        // One batch holds one statement. Two modified rows followed by an inserted one make two
        // batches, of two rows and of one.
        if (&p != batchPlan) {
            flush();
            batchPlan = &p;
        }
        const RewrittenStatement& st = p.rw->statements.front();
        std::vector<Variant> args;
        args.reserve(st.paramSlots.size());
        // Placeholders follow the statement's order and may repeat a name: slots 0, 1, 0 give
        // three arguments, the first and last the same value.
        for (int slot : st.paramSlots) args.push_back(byName[size_t(slot)]);
        batch.push_back(std::move(args));
        batchRows.push_back(r);
    }
    // Sends the last run, which no change of statement has flushed.
    flush();
}

int Dataset::dropVanishedChanges() {
    checkActive();
    if (editing()) cancel();
    int dropped = 0;
    for (Row* gone : vanished_) {
        const auto logged = std::find(changeLog_.begin(), changeLog_.end(), gone);
        // The address is looked up in the log before the row behind it is read, since a row no
        // longer logged may already be freed. New rows are skipped: they were not in the database
        // before, so they cannot have gone from it.
        if (logged == changeLog_.end() || gone->kind == UpdateKind::Inserted) continue;
        changeLog_.erase(logged);
        auto& from = gone->kind == UpdateKind::Deleted ? deleted_ : rows_;
        const auto at = std::find_if(from.begin(), from.end(), [gone](const auto& r) { return r.get() == gone; });
        // This frees the row, which is why its log entry was taken out first.
        if (at != from.end()) from.erase(at);
        ++dropped;
    }
    vanished_.clear();
    if (dropped == 0) return 0;
    cur_ = std::clamp(cur_, 0, std::max(0, loadedCount() - 1));
    eof_ = rows_.empty();
    notifyReset();
    return dropped;
}

bool Dataset::reopenLastPost() {
    checkActive();
    const LastPost last = lastPost_;
    // Cleared at once, so one post can be reopened only once, whatever the outcome below.
    lastPost_ = {};
    if (editing() || !last.row || rows_.empty() || rows_[size_t(cur_)].get() != last.row) return false;
    const auto logged = std::find(changeLog_.begin(), changeLog_.end(), last.row);
    if (logged == changeLog_.end()) return false;
    Row& r = *rows_[size_t(cur_)];
    changeLog_.erase(logged);
    // The buffer takes the posted values before the row gets its old ones back, so the user
    // continues with what was typed.
    buffer_.assign(r.values(), r.values() + r.count);
    if (last.wasInsert) {
        r.kind = UpdateKind::Unmodified;
        // Marks the row as unposted again, which is what lets a cancel remove it.
        r.pendingInsert = true;
    } else {
        std::copy(r.old, r.old + r.count, r.values());
        r.dropOld();
        r.kind = UpdateKind::Unmodified;
    }
    setState(last.wasInsert ? DatasetState::Insert : DatasetState::Edit);
    notifyRow(cur_);
    return true;
}

void Dataset::commitUpdates() {
    // Committed inserts and deletions fix the rows' places for the next cancelUpdates.
    const bool reordered = !deleted_.empty() || std::any_of(changeLog_.begin(), changeLog_.end(), [](const Row* r) {
        return r->kind == UpdateKind::Inserted;
    });
    if (reordered) {
        for (size_t i = 0; i < rows_.size(); ++i) rows_[i]->order = int(i);
        // With 50 rows read and two inserted, nextOrder_ goes from 50 to 52, so the next block
        // sorts behind all 52.
        nextOrder_ = std::max(nextOrder_, loadedCount());  // rows still to come go after these
    }
    // The log also points at rows in deleted_, so it must be walked before that list is cleared.
    for (Row* r : changeLog_) {
        r->kind = UpdateKind::Unmodified;
        r->dropOld();
    }
    changeLog_.clear();
    deleted_.clear();
    vanished_.clear();
}

void Dataset::cancelUpdates() {
    checkActive();
    if (editing()) cancel();
    // Runs backwards so that erasing a row does not shift those still to be visited. Inserted rows
    // have no place as read, so they must be gone before the deleted ones are put back by place.
    for (size_t i = rows_.size(); i-- > 0;) {
        Row& r = *rows_[i];
        if (r.kind == UpdateKind::Inserted) {
            rows_.erase(rows_.begin() + long(i));
        } else if (r.kind == UpdateKind::Modified) {
            std::copy(r.old, r.old + r.count, r.values());
            r.dropOld();
            r.kind = UpdateKind::Unmodified;
        }
    }
    // Deleted rows go back where they were read: the rows kept are still in
    // that order, so each goes in before the first row read after it.
    for (auto& r : deleted_) {
        r->kind = UpdateKind::Unmodified;
        // A row changed and then removed returns with its values as read, not those of the change.
        std::copy(r->old, r->old + r->count, r->values());
        r->dropOld();
        // The search needs rows_ sorted by order. With 0, 1 and 4 kept, a row with order 2 goes in
        // before 4.
        const auto at = std::upper_bound(rows_.begin(), rows_.end(), r->order,
                                         [](int order, const auto& row) { return order < row->order; });
        rows_.insert(at, std::move(r));
    }
    deleted_.clear();
    changeLog_.clear();
    vanished_.clear();
    cur_ = std::clamp(cur_, 0, std::max(0, loadedCount() - 1));
    notifyReset();
}

// ---- state and listeners

void Dataset::setState(DatasetState s) {
    if (s == state_) return;
    // Stored before anyone is told, so that listeners and the event see the new state.
    // onStateChange runs even while controls are disabled.
    state_ = s;
    if (!controlsDisabled())
        for (auto* l : std::vector<DatasetListener*>(listeners_)) l->stateChanged(*this);
    fire(onStateChange);
}

void Dataset::disableControls() {
    // Calls nest, and only the outermost tells the listeners.
    if (controlsDisabled_++ == 0)
        for (auto* l : std::vector<DatasetListener*>(listeners_)) l->controlsChanged(*this);
}

void Dataset::enableControls() {
    // After two disables the first enable only counts down and the second does the work. A call
    // without a matching disable does nothing.
    if (controlsDisabled_ == 0 || --controlsDisabled_ > 0) return;
    const bool reset = resetWhileDisabled_;
    resetWhileDisabled_ = false;
    for (auto* l : std::vector<DatasetListener*>(listeners_)) {
        // However many notices were held back, each listener gets one full reset and the current
        // state, before hearing that controls are on again.
        if (reset) {
            l->datasetReset(*this);
            l->stateChanged(*this);
        }
        l->controlsChanged(*this);
    }
}

void Dataset::addListener(DatasetListener* l) {
    // Adding a listener twice has no effect, so it is not told twice and one removal is enough.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) listeners_.push_back(l);
}

void Dataset::removeListener(DatasetListener* l) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), l), listeners_.end());
}

// Like the two methods below, it walks a copy of the list, because a listener may add or remove
// listeners while being told.
void Dataset::notifyReset() {
    if (controlsDisabled()) {
        resetWhileDisabled_ = true;
        return;
    }
    for (auto* l : std::vector<DatasetListener*>(listeners_)) l->datasetReset(*this);
}

void Dataset::notifyRow(int row0) {
    if (controlsDisabled()) {
        // A single changed row is not remembered as such while controls are disabled; it becomes a
        // full reset later.
        resetWhileDisabled_ = true;
        return;
    }
    for (auto* l : std::vector<DatasetListener*>(listeners_)) l->rowChanged(*this, row0);
}

void Dataset::notifyCurrent() {
    if (controlsDisabled()) {
        resetWhileDisabled_ = true;
        return;
    }
    for (auto* l : std::vector<DatasetListener*>(listeners_)) l->currentChanged(*this);
}

}  // namespace db
