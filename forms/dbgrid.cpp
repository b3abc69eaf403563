/*
 * Shows a dataset as a read-only table and keeps the table's current row and the dataset's current
 * record in step. A reset of the model hides, sizes and selects columns anew, in that order; a
 * move of the dataset only moves the current cell. Moves made in the grid travel the other way
 * through the selection model, and syncing_ stops the two directions from answering each other.
 * The last selected column is remembered apart from the current cell, so it survives an empty
 * result.
 */
#include "forms/dbgrid.h"

#include "platform/app/guard.h"
#include "platform/widgets/datasetmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace forms {

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new widgets::DatasetModel(this)) {
    model_->setFieldColumns(true);
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab leaves the grid for the next control instead of walking through the cells.
    setTabKeyNavigation(false);
    setAlternatingRowColors(false);
    setWordWrap(false);
    verticalHeader()->hide();
    // Fixed heights mean no row is measured: a font 16 pixels high gives rows of 20.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setStretchLastSection(true);

    connect(model_, &widgets::DatasetModel::datasetWasReset, this, [this] { afterReset(); });
    connect(model_, &widgets::DatasetModel::datasetCurrentChanged, this, [this] { syncCurrentFromDataset(); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { emit titleClick(section); });
    // Must come after setModel(), which creates the selection model connected here. Records count
    // from 1 and rows from 0, so row 4 is record 5. The column is noted even while syncing; only
    // the move of the dataset is held back.
    app::connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) lastColumn_ = current.column();
        db::Dataset* ds = dataset();
        if (syncing_ || !ds || !ds->active() || !current.isValid()) return;
        if (ds->recNo() != current.row() + 1) ds->setRecNo(current.row() + 1);
    });
}

DBGrid::~DBGrid() {
    // The model (a child) outlives the view's own parts: no reset may reach them now.
    disconnect(model_, nullptr, this, nullptr);
}

void DBGrid::setDataset(db::Dataset* dataset) {
    model_->setDataset(dataset);
    afterReset();
}

db::Dataset* DBGrid::dataset() const { return model_->dataset(); }

int DBGrid::fieldColumnCount() const { return model_->columnCount(); }

QString DBGrid::fieldName(int column) const {
    db::Dataset* ds = dataset();
    if (!ds || !ds->active() || column < 0 || column >= ds->fieldCount()) return {};
    return QString::fromStdString(ds->field(column).name());
}

int DBGrid::columnOfField(const QString& name) const {
    for (int c = 0; c < fieldColumnCount(); ++c)
        if (fieldName(c).compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

// Names are stored in upper case to match in any case, and a name stays stored even while the
// dataset has no such field.
void DBGrid::setFieldVisible(const QString& name, bool visible) {
    if (visible) hidden_.remove(name.toUpper());
    else hidden_.insert(name.toUpper());
    applyHidden();
}

// False for a hidden field and for one that does not exist.
bool DBGrid::isFieldVisible(const QString& name) const {
    const int c = columnOfField(name);
    return c >= 0 && !isColumnHidden(c);
}

// Tries the current cell, then the remembered column if it still exists and is visible, then the
// first visible one.
int DBGrid::selectedIndex() const {
    const QModelIndex i = currentIndex();
    if (i.isValid()) return i.column();
    if (lastColumn_ >= 0 && lastColumn_ < fieldColumnCount() && !isColumnHidden(lastColumn_)) return lastColumn_;
    for (int c = 0; c < fieldColumnCount(); ++c)
        if (!isColumnHidden(c)) return c;
    return -1;
}

void DBGrid::setSelectedIndex(int column) {
    if (column < 0 || column >= fieldColumnCount()) return;
    // An empty grid has no cell to make current; the column is remembered for the next rows.
    lastColumn_ = column;
    if (model_->rowCount() == 0) return;
    // With no current cell row() is -1, which is raised to the first row.
    setCurrentIndex(model_->index(std::max(0, currentIndex().row()), column));
}

// With four columns and column 2 hidden, column 1 leads to 3, and 3 leads to 0. At most n steps
// are taken, so the loop also ends when all columns are hidden.
void DBGrid::selectNextColumn() {
    const int n = fieldColumnCount();
    if (n == 0) return;
    int c = selectedIndex();
    for (int step = 0; step < n; ++step) {
        c = (c + 1) % n;
        if (!isColumnHidden(c)) break;
    }
    setSelectedIndex(c);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // An ignored event goes on to the parent widget.
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click beside the rows hits no cell and is left to the base class.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        emit rowDoubleClicked();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void DBGrid::afterReset() {
    // Hiding comes first because the selection made last skips hidden columns.
    applyHidden();
    sizeColumns();
    syncCurrentFromDataset();
}

void DBGrid::applyHidden() {
    for (int c = 0; c < fieldColumnCount(); ++c) setColumnHidden(c, hidden_.contains(fieldName(c).toUpper()));
}

void DBGrid::sizeColumns() {
    // Titles and the first rows give the widths; the rest of a long result is never read here.
    constexpr int kSampleRows = 40;
    const QFontMetrics body(font());
    const QFontMetrics head(horizontalHeader()->font());
    const int rows = std::min(model_->rowCount(), kSampleRows);
    for (int c = 0; c < fieldColumnCount(); ++c) {
        // A title 50 pixels wide asks for 66 and a cell of 90 for 102, so the column gets 102; the
        // result is kept between 40 and 320.
        int w = head.horizontalAdvance(fieldName(c)) + 16;
        for (int r = 0; r < rows; ++r) w = std::max(w, body.horizontalAdvance(model_->displayText(r, c)) + 12);
        setColumnWidth(c, std::clamp(w, 40, 320));
    }
}

void DBGrid::syncCurrentFromDataset() {
    db::Dataset* ds = dataset();
    if (!ds || !ds->active() || ds->isEmpty()) return;
    const int row = ds->recNo() - 1;
    const int col = selectedIndex();
    if (col < 0) return;
    // While set, the selection handler does not send this move back to the dataset.
    syncing_ = true;
    setCurrentIndex(model_->index(row, col));
    scrollTo(model_->index(row, col));
    syncing_ = false;
}

}  // namespace forms
