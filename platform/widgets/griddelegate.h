// GridDelegate: paints the grid's cells and makes its in-place editors.
//
// Painting reads the cell text straight from the model (no QVariant round
// trip), asks the grid for the cell's style (defaults, then the custom-draw
// hook), fills the background and draws the text, a check box or the focus
// frame. Editors follow the column's EditorKind; Enter in an editor writes
// the value and moves on like Tab.
//
// Editor lifetime. A handler of an editor (its search button, a value being
// written with its hooks) may open a modal dialog or a message box; on a real
// window system the dialog takes the focus and the view closes the editor
// meanwhile. An editor closed while one of its handlers runs is hidden at
// once and deleted only after the outermost handler has returned, so no
// handler ever runs on a deleted editor; handlers find out whether their
// editor is still the open one through currentEditor() (a QPointer).
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

#include <vector>

namespace db {
class Variant;
}

namespace widgets {

class DataGrid;
class GridColumn;

class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GridDelegate(DataGrid* grid);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Writes an editor's value into its cell (hooks and checks run); false
    // when the value was refused (the editor then shows the row again).
    bool commitEditor(QWidget* editor, const QModelIndex& index) const;

    QWidget* currentEditor() const { return editor_; }
    QModelIndex editingIndex() const { return editing_; }

    // The value an editor's text stands for in a column: numbers read with
    // the module's separators, dates as "dd/mm/yyyy[ hh:nn:ss]", blank as
    // Null. A text that does not read is passed on as text, so that the
    // field's own conversion reports it.
    static db::Variant valueFromText(const GridColumn& column, const QString& text);
    // The text an editor starts with for a value.
    static QString editTextOf(const GridColumn& column, const db::Variant& value);

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Marks an editor handler running (see "Editor lifetime"); the last one
    // out deletes the editors closed meanwhile.
    class Busy;
    void runButtonHandler(QWidget* editor, GridColumn* column, const QPersistentModelIndex& at) const;

    DataGrid* grid_;
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editing_;
    mutable int busy_ = 0;
    mutable std::vector<QPointer<QWidget>> closedWhileBusy_;
};

}  // namespace widgets
