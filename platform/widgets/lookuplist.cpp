/*
 * Rows and columns of a dataset are offered as a table model, with lookups from row to key and
 * from key to row. resolve() turns the field names into indexes and caches them with the row
 * count, and data() and the key lookups work from these indexes. The dataset's notifications keep
 * the cache current, so resolve() must run inside a model reset once views are attached.
 */
#include "platform/widgets/lookuplist.h"

#include "platform/app/formatting.h"

namespace widgets {

LookupListModel::LookupListModel(const LookupSettings& settings, QObject* parent)
    : QAbstractTableModel(parent), settings_(settings) {
    if (settings_.list) settings_.list->addListener(this);
    resolve();
}

LookupListModel::~LookupListModel() {
    if (settings_.list) settings_.list->removeListener(this);
}

// A missing or closed list gives no rows and -1 for each field. cols_ keeps one entry per
// configured column, so a model column indexes it directly.
void LookupListModel::resolve() {
    db::Dataset* list = settings_.list;
    const bool open = list && list->active();
    keyCol_ = open ? list->fieldIndex(settings_.keyField.toStdString()) : -1;
    cols_.clear();
    for (const auto& c : settings_.columns) cols_.push_back(open ? list->fieldIndex(c.fieldName.toStdString()) : -1);
    rows_ = open ? list->recordCount() : 0;
}

int LookupListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int LookupListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(settings_.columns.size());
}

QVariant LookupListModel::data(const QModelIndex& index, int role) const {
    db::Dataset* list = settings_.list;
    // The live record count is tested too, as it can differ from the cached rows_ until the next
    // reset.
    if (!index.isValid() || !list || !list->active() || index.row() >= list->recordCount()) return {};
    const int col = cols_[size_t(index.column())];
    if (col < 0) return {};
    const db::Variant& v = list->valueAt(index.row(), col);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole: return QString::fromUtf8(app::formatValue(v, list->field(col).displayFormat));
        // Numbers and dates are given as numbers so that they sort by value; other types sort by
        // their text.
        case SortRole:
            if (v.isNumber()) return v.toDouble();
            if (v.type() == db::Type::Date) return qlonglong(v.toDateTime().msecs);
            return QString::fromUtf8(v.toString());
        default: return {};
    }
}

QVariant LookupListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
    if (section < 0 || section >= int(settings_.columns.size())) return {};
    return settings_.columns[size_t(section)].caption;
}

// A row of -1, meaning no entry chosen, gives Null.
db::Variant LookupListModel::keyAt(int row) const {
    db::Dataset* list = settings_.list;
    if (!list || !list->active() || keyCol_ < 0 || row < 0 || row >= list->recordCount()) return {};
    return list->valueAt(row, keyCol_);
}

// Searches from the top and compares keyText() of both sides, so the first of several equal keys
// wins. A Null key finds nothing, even if a row holds Null.
int LookupListModel::rowOfKey(const db::Variant& key) const {
    db::Dataset* list = settings_.list;
    if (key.isNull() || !list || !list->active() || keyCol_ < 0) return -1;
    const QString wanted = keyText(key);
    for (int r = 0; r < list->recordCount(); ++r)
        if (keyText(list->valueAt(r, keyCol_)) == wanted) return r;
    return -1;
}

void LookupListModel::datasetReset(db::Dataset&) {
    beginResetModel();
    resolve();
    endResetModel();
}

void LookupListModel::datasetGone(db::Dataset&) {
    beginResetModel();
    // Cleared before resolve(), which then sees no list and empties the model; the destructor also
    // skips removeListener().
    settings_.list = nullptr;
    resolve();
    endResetModel();
}

void LookupListModel::rowChanged(db::Dataset&, int row0) {
    // Without columns the last index would be column -1, so nothing is emitted.
    if (row0 >= 0 && row0 < rows_ && !cols_.empty())
        emit dataChanged(index(row0, 0), index(row0, int(cols_.size()) - 1));
}

}  // namespace widgets
