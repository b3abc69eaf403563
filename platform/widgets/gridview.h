// GridView: one of the grid's two table views (the fixed left part or the
// scrolling main part). It hands keyboard navigation, editor hand-over and
// scrolling of cells it does not show to its DataGrid, and paints the lock
// state instead of cells.
#pragma once

#include <QTableView>

namespace widgets {

class DataGrid;

class GridView : public QTableView {
    Q_OBJECT
public:
    GridView(DataGrid* grid, bool fixed, QWidget* parent);
    bool isFixed() const { return fixed_; }
    // Shows row without touching the horizontal position.
    void ensureRowVisible(int row);

    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    using QTableView::edit;
    // Closes an open editor without writing its value.
    void discardEditor(QWidget* editor) { QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint); }
    bool ownsEditor(const QWidget* editor) const { return editor && viewport()->isAncestorOf(editor); }
    // No type-to-find: a letter typed on a closed cell would jump to another
    // row (and post the row being edited).
    void keyboardSearch(const QString&) override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    // Both views share one delegate and so hear about each other's editors;
    // each acts only on its own.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void commitData(QWidget* editor) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    int sizeHintForColumn(int column) const override;
    int sizeHintForRow(int row) const override;

private:
    DataGrid* grid_;
    bool fixed_;
};

}  // namespace widgets
