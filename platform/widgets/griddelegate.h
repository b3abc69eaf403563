// GridDelegate: paints the grid's cells and makes its in-place editors.
//
// Painting reads the cell text straight from the model (no QVariant round
// trip), asks the grid for the cell's style (defaults, then the custom-draw
// hook), fills the background and draws the text, a check box or the focus
// frame. Editors follow the column's EditorKind; Enter in an editor writes
// the value and moves on like Tab.
#pragma once

#include <QPersistentModelIndex>
#include <QPointer>
#include <QStyledItemDelegate>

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
    DataGrid* grid_;
    mutable QPointer<QWidget> editor_;
    mutable QPersistentModelIndex editing_;
};

}  // namespace widgets
