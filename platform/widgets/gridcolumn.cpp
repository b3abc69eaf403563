/*
 * Keeps the texts a lookup column shows for its keys, and tells the grid when a band or column
 * changes its look or contents. A column listens to its list dataset: a reset, a changed row or
 * the end of that dataset drops the stored texts and refreshes the column, and the next lookupText
 * call builds them again. Setters that affect headers, widths or visibility go through
 * layoutChanged, those that affect the cells through columnChanged.
 */
#include "platform/widgets/gridcolumn.h"

#include "platform/app/formatting.h"
#include "platform/widgets/datagrid.h"

#include "platform/db/format.h"

#include <cmath>

namespace widgets {

QString keyText(const db::Variant& v) {
    switch (v.type()) {
        case db::Type::Null: return {};
        case db::Type::Int: return QString::number(v.toInt());
        case db::Type::Float: {
            const double d = v.toDouble();
            // Whole floats print as integers, so 1.0 gives "1" and meets the integer 1. The limit
            // lies just below 2^53 (about 9.007e15), up to which a double holds whole numbers
            // exactly, and keeps the cast in range.
            if (std::floor(d) == d && std::fabs(d) < 9e15) return QString::number(qint64(d));
            return QString::number(d, 'g', 17);
        }
        case db::Type::Date: return QString::number(v.toDateTime().msecs);
        default: return QString::fromUtf8(v.toString());
    }
}

void GridBand::setHeaderColor(const QColor& c) {
    headerColor_ = c;
    // A band has no grid until the DataGrid sets one; a colour set before that is just stored.
    if (grid_) grid_->layoutChanged();
}

void GridBand::setHeaderFont(const QFont& f) {
    headerFont_ = f;
    if (grid_) grid_->layoutChanged();
}

GridColumn::GridColumn(DataGrid* grid, GridBand* band, const QString& caption, const QString& fieldName,
                       EditorKind kind, int width)
    : QObject(grid), grid_(grid), band_(band), caption_(caption), fieldName_(fieldName), kind_(kind),
      width_(width) {}

GridColumn::~GridColumn() {
    if (lookup_.list) lookup_.list->removeListener(this);
}

void GridColumn::setCaption(const QString& caption) {
    caption_ = caption;
    grid_->layoutChanged();
}

void GridColumn::setWidth(int w) {
    width_ = w;
    grid_->layoutChanged();
}

void GridColumn::setVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    grid_->layoutChanged();
}

void GridColumn::setEditable(bool editable) {
    if (editable_ == editable) return;
    editable_ = editable;
    grid_->columnChanged(this);
}

void GridColumn::setDisplayFormat(const std::string& format) {
    displayFormat_ = format;
    grid_->columnChanged(this);
}

void GridColumn::setLookup(const LookupSettings& settings) {
    // Must come before lookup_ is overwritten, since that holds the column's pointer to the old
    // list.
    if (lookup_.list) lookup_.list->removeListener(this);
    lookup_ = settings;
    if (lookup_.list) lookup_.list->addListener(this);
    listChanged();
}

QString GridColumn::lookupText(const db::Variant& key) const {
    // Returns before the stored texts are touched, so a closed list is not remembered as an empty
    // one.
    if (key.isNull() || !lookup_.list || !lookup_.list->active()) return {};
    if (!lookupTextsValid_) {
        // One pass over the list per change of the list, not per painted cell.
        lookupTexts_.clear();
        db::Dataset& list = *lookup_.list;
        const int keyCol = list.fieldIndex(lookup_.keyField.toStdString());
        int shownCol = -1;
        if (lookup_.displayColumn >= 0 && lookup_.displayColumn < int(lookup_.columns.size()))
            shownCol = list.fieldIndex(lookup_.columns[size_t(lookup_.displayColumn)].fieldName.toStdString());
        // If either field is missing, the table stays empty but still counts as valid, so the
        // search is not repeated for each cell.
        if (keyCol >= 0 && shownCol >= 0) {
            const std::string& fmt = list.field(shownCol).displayFormat;
            lookupTexts_.reserve(list.recordCount());
            for (int r = 0; r < list.recordCount(); ++r) {
                const QString k = keyText(list.valueAt(r, keyCol));
                // The first row with a key wins: with rows 1 "A" and 1.0 "B", both keys read "1"
                // and the cell shows "A".
                if (!lookupTexts_.contains(k))
                    lookupTexts_.insert(k, QString::fromUtf8(app::formatValue(list.valueAt(r, shownCol), fmt)));
            }
        }
        lookupTextsValid_ = true;
    }
    return lookupTexts_.value(keyText(key));
}

void GridColumn::datasetReset(db::Dataset&) { listChanged(); }

void GridColumn::rowChanged(db::Dataset&, int) { listChanged(); }

void GridColumn::datasetGone(db::Dataset&) {
    // Cleared first, so that neither the refresh nor the destructor touches the dataset that is
    // going away.
    lookup_.list = nullptr;
    listChanged();
}

void GridColumn::listChanged() {
    lookupTextsValid_ = false;
    lookupTexts_.clear();
    grid_->columnChanged(this);
}

}  // namespace widgets
