/*
 * Keyboard, cursor, editing and painting requests of a table view are checked here against the
 * grid first, and go on to QTableView when the grid has no special rule for them. Keys arrive in
 * keyPressEvent(); those it leaves alone reach QTableView, which asks moveCursor() for the target
 * cell of a navigation key. Sideways moves follow the grid's tabOrder() and not the model's column
 * order. Opening an editor and painting both ask isLocked() first, so a locked grid shows no cells
 * and starts no edit.
 */
#include "platform/widgets/gridview.h"

#include "platform/widgets/bandedheader.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace widgets {

GridView::GridView(DataGrid* grid, bool fixed, QWidget* parent) : QTableView(parent), grid_(grid), fixed_(fixed) {
    setHorizontalHeader(new BandedHeader(grid, this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(4);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// A constant replaces QTableView's measuring of cell contents, so asking for the hint reads
// nothing from the model.
int GridView::sizeHintForColumn(int) const { return 64; }

int GridView::sizeHintForRow(int) const { return verticalHeader()->defaultSectionSize(); }

// Counts in rows: with ScrollPerItem the scroll bar's value is the top row. With a 200 pixel
// viewport and 20 pixel rows, 10 rows fit; if row 5 is on top, asking for row 15 sets the bar to
// 15 - 10 + 1 = 6, which makes row 15 the last one shown.
void GridView::ensureRowVisible(int row) {
    if (row < 0) return;
    QScrollBar* bar = verticalScrollBar();
    // The lower bound of 1 prevents a division by zero here, and below it keeps one row counted as
    // visible when the viewport is lower than a row.
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int visible = std::max(1, viewport()->height() / rowHeight);
    if (row < bar->value()) bar->setValue(row);
    else if (row >= bar->value() + visible) bar->setValue(row - visible + 1);
}

void GridView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    if (!index.isValid()) return;
    // A view does not scroll sideways to a column that it does not show.
    if (isColumnHidden(index.column())) {
        ensureRowVisible(index.row());
        return;
    }
    QTableView::scrollTo(index, hint);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
        // Backward movement is recognised both by the Backtab key and by Tab with Shift. Ctrl+Tab
        // is left to QTableView. An ignored event travels on to the parent widget.
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (ctrl) break;
            // At the last cell Tab leaves the grid, as in any form.
            if (grid_->moveToNextCell(event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier)))
                event->accept();
            else
                event->ignore();
            return;
        case Qt::Key_F4:
            grid_->openCellList();
            event->accept();
            return;
        case Qt::Key_Down:
            // Plain Down must still move the cursor, so only Alt+Down opens the list.
            if (!(event->modifiers() & Qt::AltModifier)) break;
            grid_->openCellList();
            event->accept();
            return;
        case Qt::Key_F3:
            grid_->openCellSearch();
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Unlike Tab, Enter drops the result of moveToNextCell() and accepts the event, so it
            // is not passed to the parent at the last cell either.
            if (ctrl) grid_->openCellSearch();
            else grid_->moveToNextCell(false);
            event->accept();
            return;
        case Qt::Key_Delete:
            if (ctrl) {
                event->accept();  // rows are never deleted from the grid itself
                return;
            }
            break;
        case Qt::Key_Insert:
            event->accept();  // nor added
            return;
        default: break;
    }
    QTableView::keyPressEvent(event);
}

// Left and Right step through positions in the tab order. With the order 2, 0, 3 and the cursor in
// column 0 (position 1), Left gives column 2 and Right column 3. At either end the position is
// clamped, so the cursor stays where it is.
QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    const std::vector<int> order = grid_->tabOrder();
    // The code below takes front(), back() and elements of the order, which needs at least one
    // entry.
    if (!current.isValid() || order.empty()) return QTableView::moveCursor(action, modifiers);
    const auto pos = std::find(order.begin(), order.end(), current.column());
    // A current column outside the tab order counts as position 0.
    const int at = pos == order.end() ? 0 : int(pos - order.begin());
    switch (action) {
        case MoveLeft: return model()->index(current.row(), order[size_t(std::max(0, at - 1))]);
        case MoveRight: return model()->index(current.row(), order[size_t(std::min(int(order.size()) - 1, at + 1))]);
        case MoveHome:
            if (modifiers & Qt::ControlModifier) return model()->index(0, current.column());
            return model()->index(current.row(), order.front());
        case MoveEnd:
            if (modifiers & Qt::ControlModifier) {
                // The last row is the dataset's last, also when rows are still to come.
                if (auto* m = qobject_cast<DatasetModel*>(model())) m->fetchAllRows();
                // The row count is read after the fetch, since fetching can raise it.
                return model()->index(model()->rowCount() - 1, current.column());
            }
            return model()->index(current.row(), order.back());
        case MoveNext:
        case MovePrevious: return grid_->nextIndex(current, action == MovePrevious);
        default: return QTableView::moveCursor(action, modifiers);
    }
}

void GridView::commitData(QWidget* editor) {
    if (ownsEditor(editor)) QTableView::commitData(editor);
}

// The base class gets NoHint so that it only closes the editor; with the next or previous hint it
// would also pick a cell and open an editor itself. The move comes last, when the old editor has
// been closed.
void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    if (!ownsEditor(editor)) return;
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        // The next cell may be in the other view: the grid moves and opens it.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        grid_->moveToNextCell(hint == QAbstractItemDelegate::EditPreviousItem, true);
        return;
    }
    QTableView::closeEditor(editor, hint);
}

// The edit triggers and the public edit(index) both end up here, so the two refusals also hold for
// editors opened from code.
bool GridView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
    if (index.isValid() && isColumnHidden(index.column())) return false;
    if (grid_->isLocked()) return false;
    return QTableView::edit(index, trigger, event);
}

void GridView::paintEvent(QPaintEvent* event) {
    if (grid_->isLocked()) {
        // The rows may be changing under a disabled dataset: paint none of them.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), palette().color(QPalette::Base));
        // Queued, so that the overlay is updated from the event loop and not in the middle of a
        // paint event. With the grid as context object, the call is dropped if the grid is
        // destroyed first.
        QMetaObject::invokeMethod(grid_, [g = grid_] { g->updateLockOverlay(); }, Qt::QueuedConnection);
        return;
    }
    QTableView::paintEvent(event);
}

}  // namespace widgets
