/*
 * Presents a db::Dataset to Qt's views as a table and passes the dataset's notices on to the grid
 * as signals and direct calls. rows_ is the number of rows the views have been told about, and it
 * changes only between the begin and end calls of a reset or an insertion. Reading goes through
 * valueAt() and writing through writeValue(), which runs the dataset calls and column hooks inside
 * app::guard. Rows not loaded yet are read by a timer in short slices, and each batch comes back
 * through rowsFetched().
 */
#include "platform/widgets/datasetmodel.h"

#include "platform/widgets/gridcolumn.h"

#include "platform/app/formatting.h"
#include "platform/app/guard.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

namespace widgets {

namespace {
// Reading between events stops after this long, so input is handled in between.
constexpr int kReadSliceMs = 8;
// The clock is looked at only between steps, so a slice can overrun by the time one step takes.
constexpr int kReadStepRows = 1000;
}  // namespace

// A single-shot timer of 0 ms fires when control returns to the event loop; readSome() starts it
// again while rows remain.
DatasetModel::DatasetModel(QObject* parent) : QAbstractTableModel(parent), reader_(new QTimer(this)) {
    reader_->setSingleShot(true);
    reader_->setInterval(0);
    app::connect(reader_, &QTimer::timeout, this, [this] { readSome(); });
}

// A dataset that went first has already set ds_ to null through datasetGone().
DatasetModel::~DatasetModel() {
    if (ds_) ds_->removeListener(this);
}

void DatasetModel::setDataset(db::Dataset* dataset) {
    if (dataset == ds_) return;
    beginResetModel();
    if (ds_) ds_->removeListener(this);
    ds_ = dataset;
    if (ds_) ds_->addListener(this);
    resolveFields();
    rows_ = ds_ && ds_->active() ? ds_->loadedCount() : 0;
    endResetModel();
    // Sent after endResetModel(), because the grid answers by selecting the dataset's row and
    // needs the new row count for that.
    emit datasetWasReset();
    readLater();
}

// When on, the columns are the dataset's own fields and the GridColumn list is not consulted;
// isEditable() then refuses every cell.
void DatasetModel::setFieldColumns(bool on) {
    beginResetModel();
    fieldColumns_ = on;
    resolveFields();
    endResetModel();
}

void DatasetModel::setColumns(const std::vector<GridColumn*>& columns) {
    beginResetModel();
    columns_ = columns;
    // Writes each column's position back to it, which is what DataGrid::modelColumnOf() reads.
    for (size_t i = 0; i < columns_.size(); ++i) columns_[i]->modelColumn_ = int(i);
    resolveFields();
    endResetModel();
}

// The field pointers kept in the columns belong to the dataset, so they are looked up again
// whenever it is replaced, reset or gone, always inside a model reset. An inactive dataset or an
// unknown field name leaves nullptr.
void DatasetModel::resolveFields() {
    fieldCount_ = fieldColumns_ && ds_ && ds_->active() ? ds_->fieldCount() : 0;
    for (GridColumn* c : columns_)
        c->field_ = ds_ && ds_->active() ? ds_->findField(c->fieldName().toStdString()) : nullptr;
}

int DatasetModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int DatasetModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : fieldColumns_ ? fieldCount_ : int(columns_.size());
}

// nullptr means there is no such cell, while a null Variant is a blank one. The pointer refers to
// what the dataset returned, not to a copy.
const db::Variant* DatasetModel::valueAt(int row, int column) const {
    // Both counts are checked, because the dataset may already hold fewer rows than the views have
    // been told about.
    if (!ds_ || !ds_->active() || row < 0 || row >= rows_ || row >= ds_->loadedCount()) return nullptr;
    if (fieldColumns_)
        return column >= 0 && column < fieldCount_ && column < ds_->fieldCount() ? &ds_->valueAt(row, column) : nullptr;
    if (column < 0 || column >= int(columns_.size())) return nullptr;
    const db::Field* f = columns_[size_t(column)]->field_;
    if (!f) return nullptr;
    return &ds_->valueAt(row, f->index());
}

QString DatasetModel::displayText(int row, int column) const {
    const db::Variant* v = valueAt(row, column);
    if (!v || v->isNull()) return {};
    if (fieldColumns_) return QString::fromStdString(app::formatValue(*v, ds_->field(column).displayFormat));
    const GridColumn& c = *columns_[size_t(column)];
    switch (c.editorKind()) {
        case EditorKind::CheckBox: return {};
        case EditorKind::Lookup: return c.lookupText(*v);
        case EditorKind::Date:
            // A pure date with no format on the column or the field takes the application's short
            // date format; other values of a date column go on to the general formatting below.
            if (v->type() == db::Type::Date && c.displayFormat().empty() && c.field_->displayFormat.empty())
                return QString::fromUtf8(db::formatDate(v->toDateTime(), app::formatSettings().shortDateFormat));
            break;
        default: break;
    }
    // The column's format goes before the field's. field_ cannot be null here, since valueAt()
    // found a value through it.
    const std::string& fmt = c.displayFormat().empty() ? c.field_->displayFormat : c.displayFormat();
    // Text is shown as stored; a display format has no effect on it.
    if (v->type() == db::Type::Text) return QString::fromUtf8(v->textView().data(), qsizetype(v->textView().size()));
    return QString::fromUtf8(app::formatValue(*v, fmt));
}

bool DatasetModel::isChecked(int row, int column) const {
    if (fieldColumns_) return false;
    const db::Variant* v = valueAt(row, column);
    // A null, or a value matching neither checkedValue nor uncheckedValue, counts as unchecked.
    return v && !v->isNull() && keyText(*v) == keyText(columns_[size_t(column)]->checkedValue);
}

bool DatasetModel::isNumeric(int row, int column) const {
    const db::Variant* v = valueAt(row, column);
    if (fieldColumns_) return v && v->isNumber();
    // A lookup cell shows its list text even when the stored key is a number, so it is aligned as
    // text.
    return v && v->isNumber() && columns_[size_t(column)]->editorKind() != EditorKind::Lookup;
}

bool DatasetModel::isEditable(int row, int column) const {
    if (fieldColumns_ || !ds_ || !ds_->active() || column < 0 || column >= int(columns_.size())) return false;
    const GridColumn& c = *columns_[size_t(column)];
    return c.isEditable() && c.field_ && !c.field_->readOnly;
}

QVariant DatasetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const int row = index.row(), col = index.column();
    switch (role) {
        case Qt::DisplayRole: return displayText(row, col);
        case Qt::TextAlignmentRole:
            return isNumeric(row, col) ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::CheckStateRole:
            if (fieldColumns_) return {};
            // An empty QVariant tells the view to draw no check box at all, which is different
            // from an unchecked one.
            if (columns_[size_t(col)]->editorKind() != EditorKind::CheckBox || !valueAt(row, col)) return {};
            return isChecked(row, col) ? Qt::Checked : Qt::Unchecked;
        case Qt::EditRole:
        case ValueRole: {
            const db::Variant* v = valueAt(row, col);
            return v ? QVariant::fromValue(*v) : QVariant();
        }
        default: return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row numbers are shown from 1, like the dataset's recNo().
    if (orientation == Qt::Vertical) return section + 1;
    if (fieldColumns_) {
        if (section < 0 || section >= fieldCount_ || !ds_ || section >= ds_->fieldCount()) return {};
        const db::Field& f = ds_->field(section);
        return QString::fromStdString(f.displayLabel.empty() ? f.name() : f.displayLabel);
    }
    if (section < 0 || section >= int(columns_.size())) return {};
    return columns_[size_t(section)]->caption();
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // A check box column is made checkable instead of editable, so no editor opens on it and its
    // changes arrive through CheckStateRole.
    if (isEditable(index.row(), index.column()))
        f |= columns_[size_t(index.column())]->editorKind() == EditorKind::CheckBox ? Qt::ItemIsUserCheckable
                                                                                     : Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    if (role == Qt::CheckStateRole) {
        // A cell already in the wanted state counts as done and leaves the dataset untouched.
        if (isChecked(index.row(), index.column()) == (value.value<Qt::CheckState>() == Qt::Checked)) return true;
        return toggle(index.row(), index.column());
    }
    if (role == ValueRole || role == Qt::EditRole) {
        // A db::Variant is written as it is and keeps its type, a null QVariant writes a null, and
        // anything else is written as its text.
        if (value.canConvert<db::Variant>() && value.metaType() == QMetaType::fromType<db::Variant>())
            return writeValue(index.row(), index.column(), value.value<db::Variant>());
        if (value.isNull()) return writeValue(index.row(), index.column(), db::Variant());
        return writeValue(index.row(), index.column(), db::Variant(value.toString().toStdString()));
    }
    return false;
}

bool DatasetModel::writeValue(int row, int column, db::Variant value) {
    if (!isEditable(row, column) || !valueAt(row, column)) return false;
    GridColumn& c = *columns_[size_t(column)];
    // A screenState column goes by setScreenValue(): the dataset is not moved or put into editing,
    // and onValidate is not called.
    if (c.screenState)
        return app::guard([&] {
            ds_->setScreenValue(row, c.field_->index(), value);
            if (c.onEditValueChanged) c.onEditValueChanged();
        });
    return app::guard([&] {
        // f.value() and f.setValue() work on the current record, so the move comes first. It may
        // post another row, and if that throws nothing is written here.
        if (ds_->recNo() != row + 1) ds_->setRecNo(row + 1);
        db::Field& f = *c.field_;
        // Leaving a cell unchanged must not put the dataset into editing. Check boxes are exempt
        // and are written every time.
        if (c.editorKind() != EditorKind::CheckBox && value == f.value()) return;
        if (!ds_->editing()) ds_->edit();
        // Runs before setValue(), so a hook that throws leaves the field as it was.
        if (c.onValidate) c.onValidate(value);
        f.setValue(value);
        if (c.onEditValueChanged) c.onEditValueChanged();
    });
}

bool DatasetModel::toggle(int row, int column) {
    const GridColumn& c = *columns_[size_t(column)];
    // Anything not checked becomes checked, so a null cell takes checkedValue at the first toggle.
    return writeValue(row, column, isChecked(row, column) ? c.uncheckedValue : c.checkedValue);
}

// Has the views repaint the whole column; an empty table or an unknown column is ignored, as there
// would be no valid index to send.
void DatasetModel::columnChanged(int column) {
    if (rows_ == 0 || column < 0 || column >= columnCount()) return;
    emit dataChanged(index(0, column), index(rows_ - 1, column));
}

void DatasetModel::datasetReset(db::Dataset&) {
    beginResetModel();
    resolveFields();
    rows_ = ds_->active() ? ds_->loadedCount() : 0;
    endResetModel();
    emit datasetWasReset();
    readLater();
}

void DatasetModel::rowsFetched(db::Dataset& ds, int first0, int count) {
    // Only rows that follow straight on can be inserted: with rows_ at 1000, first0 1000 and count
    // 500 add rows 1000 to 1499. Anything else means the counts have parted, and the table is
    // rebuilt.
    if (first0 != rows_ || count <= 0) {
        datasetReset(ds);
        return;
    }
    beginInsertRows(QModelIndex(), first0, first0 + count - 1);
    rows_ += count;
    endInsertRows();
}

bool DatasetModel::canFetchMore(const QModelIndex& parent) const {
    // Also stops the background reading while the dataset's controls are disabled.
    return !parent.isValid() && ds_ && ds_->active() && !ds_->allRowsRead() && !ds_->controlsDisabled();
}

void DatasetModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    // Asks for at least one row, even when blockRows is 0 or less. rows_ is not touched here;
    // rowsFetched() raises it.
    app::guard([&] { ds_->fetchMore(std::max(1, ds_->blockRows)); });
}

void DatasetModel::fetchAllRows() {
    if (!ds_ || !ds_->active() || ds_->allRowsRead()) return;
    app::guard([&] { ds_->fetchAll(); });
}

void DatasetModel::readLater() {
    // A timer already waiting is left alone, so several calls in a row lead to one slice.
    if (ds_ && ds_->active() && !ds_->allRowsRead() && !reader_->isActive()) reader_->start();
}

void DatasetModel::readSome() {
    // With controls disabled this returns without starting the timer again, so it does not spin;
    // controlsChanged() sets the reading going once more.
    if (!canFetchMore({})) return;
    QElapsedTimer clock;
    clock.start();
    // Bigger steps than the dataset's block: each step is one insertion for the views.
    const int step = std::max(kReadStepRows, ds_->blockRows);
    while (canFetchMore({}) && clock.elapsed() < kReadSliceMs) ds_->fetchMore(step);
    readLater();
}

void DatasetModel::rowChanged(db::Dataset&, int row0) {
    const int cols = columnCount();
    // A row the views have not been told about needs no repaint.
    if (row0 < 0 || row0 >= rows_ || cols == 0) return;
    emit dataChanged(index(row0, 0), index(row0, cols - 1));
}

void DatasetModel::currentChanged(db::Dataset&) { emit datasetCurrentChanged(); }

void DatasetModel::stateChanged(db::Dataset&) { emit datasetStateChanged(); }

void DatasetModel::controlsChanged(db::Dataset&) {
    emit datasetControlsChanged();
    readLater();
}

// Resolving the fields with ds_ already null clears the columns' pointers into the dying dataset
// before the views read again.
void DatasetModel::datasetGone(db::Dataset&) {
    beginResetModel();
    ds_ = nullptr;
    resolveFields();
    rows_ = 0;
    endResetModel();
    emit datasetWasReset();
}

// A direct call, not a signal, so an exception thrown by the grid reaches the dataset that is
// about to post.
void DatasetModel::commitPendingEdit(db::Dataset&) {
    if (onCommitPendingEdit) onCommitPendingEdit();
}

void DatasetModel::discardPendingEdit(db::Dataset&) {
    if (onDiscardPendingEdit) onDiscardPendingEdit();
}

}  // namespace widgets
