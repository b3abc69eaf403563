// DatasetModel: the grid's table model over a db::Dataset.
//
// Model column i is grid column i (DataGrid::columns()); or, in field-column
// mode (a plain data grid), field i of the dataset, read-only, with the
// field's display format and label. Cells are read with
// Dataset::valueAt; per column the bound field is resolved once per open,
// so data() does no name look-ups. While the dataset's controls are
// disabled the model keeps the row count of its last reset and answers
// nothing for rows the dataset no longer has.
//
// A dataset that reads its rows in blocks (Dataset::blockRows) shows the
// rows read so far; the rest are read between events, a few milliseconds'
// worth at a time, so the screen stays responsive while they arrive, and at
// once when the view scrolls to the end (canFetchMore/fetchMore). Nothing is
// read while the dataset's controls are disabled.
//
// Writes (setData, writeValue) run the column's hooks and the field's own
// checks inside the application guard; a refused or failed write returns
// false and leaves the row as it was. GUI thread only.
#pragma once

#include "platform/db/dataset.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <functional>
#include <vector>

namespace widgets {

class GridColumn;

class DatasetModel : public QAbstractTableModel, private db::DatasetListener {
    Q_OBJECT
public:
    // Role that carries the cell's db::Variant (for EditRole and writes).
    static constexpr int ValueRole = Qt::UserRole + 1;

    explicit DatasetModel(QObject* parent = nullptr);
    ~DatasetModel() override;

    void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const { return ds_; }
    void setColumns(const std::vector<GridColumn*>& columns);
    // One read-only column per field of the dataset instead of grid columns.
    void setFieldColumns(bool on);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;
    // Reads every row still to come now (a failure is reported, not thrown).
    void fetchAllRows();

    // Fast paths for the painter: no QVariant on the way.
    const db::Variant* valueAt(int row, int column) const;  // nullptr when there is no such cell
    QString displayText(int row, int column) const;
    bool isChecked(int row, int column) const;
    bool isNumeric(int row, int column) const;
    bool isEditable(int row, int column) const;

    // Writes value into the cell: moves the dataset to the row, starts
    // editing, runs onValidate, sets the field, runs onEditValueChanged.
    // An unchanged value (other than a check box's) is not written.
    bool writeValue(int row, int column, db::Variant value);
    // Flips a check-box cell.
    bool toggle(int row, int column);

    // Set by the grid: write (or drop) a value still open in an editor when
    // the dataset posts (or cancels) its row. Commit may throw to stop the post.
    std::function<void()> onCommitPendingEdit;
    std::function<void()> onDiscardPendingEdit;

    // Re-reads the bound fields (after the dataset redefined them).
    void resolveFields();
    // Marks every cell of one column changed.
    void columnChanged(int column);

signals:
    void datasetWasReset();
    void datasetCurrentChanged();
    void datasetStateChanged();
    void datasetControlsChanged();

private:
    void datasetReset(db::Dataset&) override;
    void rowsFetched(db::Dataset&, int first0, int count) override;
    void rowChanged(db::Dataset&, int row0) override;
    void currentChanged(db::Dataset&) override;
    void stateChanged(db::Dataset&) override;
    void controlsChanged(db::Dataset&) override;
    void datasetGone(db::Dataset&) override;
    void commitPendingEdit(db::Dataset&) override;
    void discardPendingEdit(db::Dataset&) override;

    void readLater();  // arms the reading between events when rows are still to come
    void readSome();

    db::Dataset* ds_ = nullptr;
    QTimer* reader_ = nullptr;
    std::vector<GridColumn*> columns_;
    int rows_ = 0;
    bool fieldColumns_ = false;
    int fieldCount_ = 0;  // field-column mode: the fields at the last reset
};

}  // namespace widgets

Q_DECLARE_METATYPE(db::Variant)
