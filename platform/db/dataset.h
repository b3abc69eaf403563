// Dataset: rows held in memory with a current record, edit states, events and
// cached updates. A Query (query.h) fills it from a statement.
//
// States: Inactive (closed), Browse, Edit (the current row is being changed),
// Insert (a new row is being entered). Field values are set only in Edit or
// Insert; post() stores the edit buffer into the row, cancel() drops it.
// Moving to another row while editing posts first (and a refused post keeps
// the dataset where it is).
//
// With cachedUpdates on, every posted change and every removal is kept with
// its update kind and the values as read; applyUpdates() sends one statement
// per changed row through the UpdateSql, commitUpdates() clears the cache.
//
// Rows can arrive in blocks (blockRows): open() reads the first block, views
// read more as they need them (fetchMore), and everything that needs every
// row (recordCount, last, locate past the rows read, append) reads the rest
// first, so it answers as a dataset read whole would.
//
// Single-threaded. Records are numbered from 1; recNo() is 0 on an empty set.
#pragma once

#include "platform/db/driver.h"
#include "platform/db/rowslabs.h"
#include "platform/db/variant.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace db {

class Dataset;
class UpdateSql;

enum class DatasetState : uint8_t { Inactive, Browse, Edit, Insert };
enum class UpdateKind : uint8_t { Unmodified, Modified, Inserted, Deleted };

class Field {
public:
    const std::string& name() const { return name_; }
    int index() const { return index_; }
    FieldType type() const { return type_; }
    Dataset& dataset() const { return *ds_; }

    // Value in the current record (the edit buffer while editing).
    const Variant& value() const;
    // Sets the value in the edit buffer; converts to the field's type (a text
    // that is not a number, for a number field, throws Error). An empty text is Null.
    void setValue(const Variant& v);
    void clear() { setValue(Variant()); }
    bool isNull() const { return value().isNull(); }
    std::string asString() const { return value().toString(); }
    double asFloat() const { return value().toDouble(); }
    int64_t asInteger() const { return value().toInt(); }
    DateTime asDateTime() const { return value().toDateTime(); }
    // Value as read from the database (before this row's cached changes).
    Variant oldValue() const;

    // Display format: "#,0.0000"-style patterns for numbers, "dd/mm/yyyy" for dates.
    std::string displayFormat;
    std::string displayLabel;
    bool visible = true;
    bool readOnly = false;
    // Called after the value changed through setValue.
    std::function<void(Field&)> onChange;
    // Called before the value is stored; may throw to refuse it.
    std::function<void(Field&, const Variant& newValue)> onValidate;

    std::string displayText() const;  // value formatted with displayFormat

private:
    friend class Dataset;
    Dataset* ds_ = nullptr;
    std::string name_;
    int index_ = 0;
    FieldType type_ = FieldType::Unknown;
};

// Listens to a dataset (grids and other data-aware controls).
class DatasetListener {
public:
    virtual ~DatasetListener() = default;
    virtual void datasetReset(Dataset&) {}                // opened, closed, rows added/removed
    // Rows read from the database were added at the end (see fetchMore).
    virtual void rowsFetched(Dataset& ds, int /*first0*/, int /*count*/) { datasetReset(ds); }
    virtual void rowChanged(Dataset&, int /*row0*/) {}    // values of one row changed
    virtual void currentChanged(Dataset&) {}              // record pointer moved
    virtual void stateChanged(Dataset&) {}
    virtual void controlsChanged(Dataset&) {}             // controls disabled, or enabled again
    // The dataset is being destroyed: forget it (it is no longer whole; call
    // nothing on it). A listener that goes first removes itself instead.
    virtual void datasetGone(Dataset&) {}
    // A view holding a value typed for the current row writes it into the
    // row now: the row is about to be posted (before beforePost runs).
    virtual void commitPendingEdit(Dataset&) {}
    // The row's changes are about to be cancelled: a typed value goes too.
    virtual void discardPendingEdit(Dataset&) {}
};

class Dataset {
public:
    using Event = std::function<void(Dataset&)>;

    explicit Dataset(std::string name = {});
    virtual ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    const std::string& name() const { return name_; }

    // ---- opening ----
    void open();   // fills the rows (doOpen of the subclass)
    void close();  // drops rows, fields and the cache
    bool active() const { return state_ != DatasetState::Inactive; }
    DatasetState state() const { return state_; }

    // ---- fields ----
    int fieldCount() const { return int(fields_.size()); }
    Field& field(int i) { return *fields_[size_t(i)]; }
    Field* findField(const std::string& name);  // without case
    Field& fieldByName(const std::string& name);  // throws "Field 'X' not found"
    int fieldIndex(const std::string& name) const;  // -1 when absent

    // ---- reading in blocks ----
    // 0: open() reads every row. n > 0: open() reads n rows and the rest come
    // n at a time through fetchMore (or all at once where every row is needed).
    int blockRows = 0;
    // Rows read so far, without reading more (what a view shows now).
    int loadedCount() const { return int(rows_.size()); }
    bool allRowsRead() const { return !source_; }
    // Reads up to maxRows more rows; returns how many came. Views hear rowsFetched.
    int fetchMore(int maxRows);
    void fetchAll();

    // ---- rows and navigation ----
    int recordCount() {  // every row: reads the rest first
        fetchAll();
        return int(rows_.size());
    }
    bool isEmpty() {
        if (rows_.empty()) fetchMore(1);
        return rows_.empty();
    }
    int recNo() const { return rows_.empty() ? 0 : cur_ + 1; }
    void setRecNo(int n);  // clamps into 1..recordCount
    void first();
    void last();
    void next();
    void prior();
    void moveBy(int delta);
    bool eof() const { return eof_; }
    // Finds the first row whose field equals value (text compare without case
    // and by prefix when asked); moves there and returns true, else stays.
    bool locate(const std::string& fieldName, const Variant& value, bool caseInsensitive = false,
                bool partialKey = false);

    // Cheap cell access for views (row0 from 0). The edit buffer for the current row while editing.
    const Variant& valueAt(int row0, int col) const;
    UpdateKind updateKindAt(int row0) const;

    // Screen state kept with a loaded row (a row's mark, say): the value
    // changes where it is read, without editing the row, without events and
    // without entering the cache; it is never written. Listeners see the row
    // change. A reopen reads the row afresh.
    void setScreenValue(int row0, int col, const Variant& value);

    // ---- editing ----
    void append();   // new row at the end
    void insert();   // new row before the current one
    void edit();
    void post();
    void cancel();
    void remove();   // deletes the current row
    // Posts or cancels nothing; true when Edit or Insert.
    bool editing() const { return state_ == DatasetState::Edit || state_ == DatasetState::Insert; }
    void checkBrowseMode();  // posts a pending edit

    // ---- cached updates ----
    bool cachedUpdates = false;
    UpdateSql* updateObject = nullptr;
    bool updatesPending() const;
    int pendingCount() const;
    // Sends every cached change through updateObject on the dataset's database.
    // Each statement must touch exactly one row, else Error("Update failed").
    // On failure the cache is kept whole, so the same changes can be sent again.
    void applyUpdates();
    // After a failed applyUpdates: forgets the changes of the rows whose
    // statement touched no row (the row is gone from the database; a changed
    // row is removed from the dataset too). Other changes stay cached.
    // Returns how many were dropped.
    int dropVanishedChanges();
    // After the write of the row posted last failed: that row goes back to the
    // state it was posted from (a new row to Insert, a changed one to Edit)
    // holding the values posted, and its change leaves the cache, so that a
    // cancel drops it and it is written only when posted (and checked) again.
    // No events run. False (nothing done) when the current row is not the row
    // posted last, or its change was in the cache already before that post.
    bool reopenLastPost();
    void commitUpdates();  // forget the cache (changes become the read values)
    void cancelUpdates();  // restore the rows as read

    // ---- events (fired in the documented order; a throwing "before" event stops the action) ----
    Event beforeOpen, afterOpen, beforeClose, afterClose;
    Event beforeInsert, afterInsert, onNewRecord;
    Event beforeEdit, afterEdit, beforePost, afterPost;
    Event beforeCancel, afterCancel, beforeDelete, afterDelete;
    Event beforeScroll, afterScroll;
    Event onStateChange;

    // ---- controls ----
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return controlsDisabled_ > 0; }
    void addListener(DatasetListener* l);
    void removeListener(DatasetListener* l);

    // Applying updates needs a database; subclasses supply it.
    virtual class Database* database() { return nullptr; }
    // Called by a Database that is going away.
    void databaseGone() { attachedDb_ = nullptr; }

protected:
    // Subclasses fill the rows: define fields, then add rows.
    virtual void doOpen() = 0;
    virtual void doClose() {}
    void defineFields(const std::vector<ColumnInfo>& columns);
    Variant* addRow();  // storage for fieldCount() values, during doOpen only
    void dropLastRow();
    // Rows come from the cursor from now on: the first block (or all of them
    // without blockRows) is read now, the rest as asked for.
    void startReading(std::unique_ptr<Cursor> source);
    void checkActive() const;
    // The database this dataset registered with (closed with it).
    class Database* attachedDb_ = nullptr;

private:
    struct Row;
    struct RowDeleter {
        void operator()(Row* r) const;
    };
    friend class Field;
    void dropPendingInsert();
    bool ensureLoaded(int row0);  // reads until row0 exists; false at the end of the rows
    int readRows(int maxRows);   // the fetch itself, without telling views
    void stopReading();
    void setState(DatasetState s);
    void moveTo(int row0);
    void beginNewRow(bool atEnd);
    Variant* currentValues();
    const Variant* currentValues() const;
    void markChanged(Row& r, UpdateKind kind);
    void notifyReset();
    void notifyRow(int row0);
    void notifyCurrent();
    void fire(const Event& e) { if (e) e(*this); }

    std::string name_;
    DatasetState state_ = DatasetState::Inactive;
    std::vector<std::unique_ptr<Field>> fields_;
    RowSlabs slabs_;  // before the rows: they go first
    std::vector<std::unique_ptr<Row, RowDeleter>> rows_;
    std::vector<std::unique_ptr<Row, RowDeleter>> deleted_;  // removed rows still to be sent
    std::vector<Row*> changeLog_;                // changed rows in order of first change
    std::vector<Row*> vanished_;                 // rows the last failed write found gone
    std::vector<Variant> buffer_;                // edit buffer
    // The last post, for reopenLastPost: its row (compared, never read, until
    // found in the change log) and the state it was posted from.
    struct LastPost {
        const Row* row = nullptr;
        bool wasInsert = false;
    } lastPost_;
    std::unique_ptr<Cursor> source_;             // rows still to come (reading in blocks)
    int nextOrder_ = 0;                          // place of the next row read
    int cur_ = 0;
    bool eof_ = true;
    int controlsDisabled_ = 0;
    bool resetWhileDisabled_ = false;
    std::vector<DatasetListener*> listeners_;
};

}  // namespace db
