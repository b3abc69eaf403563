// DataGrid: a banded data grid over a db::Dataset.
//
// Layout. Bands hold columns; bands marked fixedLeft form the left part of
// the grid (a second view beside the main one, sharing its model, selection
// and vertical scrolling). It keeps its full width while that is at most
// half the grid; in a narrower window it scrolls its own columns sideways. Headers
// show the band captions over the column captions, centred, in the band's
// header colour and font. A band with a width spreads it over its visible
// columns in proportion to their own widths.
//
// Data. The grid reads cells through Dataset::valueAt and never sizes
// columns by their contents; rows have one fixed height, so 100,000 rows
// cost nothing until they are painted. The current row follows
// Dataset::recNo() and the dataset follows the current row.
//
// Editing. A cell is edited by typing, F2 or a click on the current cell.
// The value goes into the field (the dataset enters editing first); leaving
// the row posts it. Whoever posts the row (a Save button, a move, a locate),
// a value still open in the editor goes with it; a cancel drops it. A refused post (the dataset's beforePost throws) keeps
// the current cell on the row; the exception goes through the application's
// guard (app::Abort silently). Tab and Enter move to the next cell and on
// to the first cell of the next row (on the row being edited, passing over
// closed cells); Shift+Tab goes back; F3 or Ctrl+Enter
// opens the current cell's search, F4 or Alt+Down its drop-down list. The grid never
// adds or deletes rows (Ctrl+Del and Insert do nothing).
//
// Locking. lock()/unlock() nest; while locked, and while the dataset's
// controls are disabled, the grid shows "Por favor, aguarde..." (through the
// localizer) instead of its cells.
//
// Ownership and lifetime. The grid owns its bands and columns. The dataset
// and lookup list datasets are not owned; one destroyed before the grid
// leaves it empty (the dataset tells its views it is going).
// GUI thread only.
#pragma once

#include "platform/widgets/gridcolumn.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QModelIndex;

namespace widgets {

class DatasetModel;
class GridDelegate;
class GridView;

class DataGrid : public QWidget {
    Q_OBJECT
public:
    explicit DataGrid(QWidget* parent = nullptr);
    ~DataGrid() override;

    void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const;

    // ---- layout
    GridBand* addBand(const QString& caption, int width = 0, bool fixedLeft = false);
    // name becomes the column's objectName. width 0: a default width.
    GridColumn* addColumn(GridBand* band, const QString& name, const QString& caption,
                          const QString& fieldName, EditorKind kind = EditorKind::Text, int width = 0);
    const std::vector<GridBand*>& bands() const { return bandList_; }
    // Columns in display order (fixed bands first).
    const std::vector<GridColumn*>& columns() const { return columns_; }
    // The first column bound to the field (without case), or nullptr.
    GridColumn* columnByFieldName(const QString& fieldName) const;
    GridColumn* columnByName(const QString& name) const;
    GridColumn* columnAt(int modelColumn) const;
    int modelColumnOf(const GridColumn* column) const;
    // Width actually given to a column, after band spreading.
    int shownWidth(const GridColumn* column) const;

    // ---- painting
    using CustomDrawCell = std::function<void(const CellInfo&, CellStyle&)>;
    void setCustomDrawCell(CustomDrawCell hook) { customDraw_ = std::move(hook); }
    // The style a cell is painted with: the defaults, then the hook.
    CellStyle cellStyle(int row, GridColumn* column) const;
    CellStyle cellStyle(const CellInfo& info) const;
    // Repaints every cell (after a change the grid cannot see).
    void refresh();

    // ---- current cell
    int currentRow() const;  // from 0; -1 when none
    GridColumn* currentColumn() const;
    // Gives the grid the focus and makes column current on the current row.
    void focusColumn(GridColumn* column);
    // Next (or previous) cell in Tab order, wrapping to the next row; at the
    // last cell nothing moves. Opens the editor there when asked and allowed.
    // Returns true when the current cell moved.
    bool moveToNextCell(bool backwards = false, bool openEditor = false);
    bool isEditing() const;
    // Opens the editor on the current cell when it is editable.
    bool showEditor();
    // F3 or Ctrl+Enter: the current cell's search (its editor's button), the
    // editor opened first when needed. False when the cell has none or is closed.
    bool openCellSearch();
    // F4 or Alt+Down: the current cell's drop-down list, its editor opened
    // first when needed. False when the cell has none or is closed.
    bool openCellList();
    // Writes an open editor's value to the row and closes it.
    void postEditor();
    // Before the dataset posts its current row: an editor open on that row
    // writes its value and closes. A refused value stops the post (it was
    // reported; app::Abort is thrown).
    void commitPendingEdit();
    // The open editor, or nullptr.
    QWidget* editor() const;

    // ---- locking
    void lock();
    void unlock();
    bool isLocked() const;  // locked, or the dataset's controls are disabled
    QString lockText() const;

    GridView* mainView() const { return main_; }
    GridView* fixedView() const { return fixed_; }
    GridView* viewFor(const GridColumn* column) const;
    DatasetModel* model() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

signals:
    // A column title was clicked (for sorting by title).
    void titleClicked(widgets::GridColumn* column);
    void currentCellChanged();

private:
    friend class GridColumn;
    friend class GridBand;
    friend class GridView;
    friend class GridDelegate;
    void layoutChanged();
    void columnChanged(GridColumn* column);
    void applyColumnLayout();
    void updateFixedWidth();
    std::vector<int> tabOrder() const;
    void onCurrentChanged(const QModelIndex& current, const QModelIndex& previous);
    // Makes the dataset's record current; force also re-selects it.
    void syncCurrentFromDataset(bool force = false);
    void discardEditor();
    void reportDrawFailure(const std::string& message) const;
    void setCurrentSilently(int row, int modelColumn);
    void afterReset();
    void updateLockOverlay();
    QModelIndex nextIndex(const QModelIndex& from, bool backwards) const;

    // Layout data first: the views below ask for it while they are built.
    std::vector<std::unique_ptr<GridBand>> bands_;
    std::vector<GridBand*> bandList_;
    std::vector<GridColumn*> columns_;
    CustomDrawCell customDraw_;
    int lockCount_ = 0;
    bool syncing_ = false;
    mutable bool drawFailurePending_ = false;
    DatasetModel* model_;
    GridDelegate* delegate_;
    GridView* fixed_;
    GridView* main_;
    QLabel* overlay_;
};

}  // namespace widgets
