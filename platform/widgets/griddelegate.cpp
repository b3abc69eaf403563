/*
 * Paints the grid's cells and carries an edit from the cell into an editor and back to the row.
 * createEditor picks the widget by the column's editor kind and records it as the open one,
 * setEditorData fills it from the model, and commitEditor turns its content into a db::Variant for
 * DatasetModel::writeValue. Check boxes get no editor; editorEvent flips them through the model.
 * Hooks may show message boxes, during which the editor can be closed while its own handler is
 * still on the stack, so such handlers hold a Busy object that puts off the deletion.
 */
#include "platform/widgets/griddelegate.h"

#include "platform/widgets/celleditors.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/lookupcombo.h"

#include "platform/app/formatting.h"
#include "platform/app/guard.h"
#include "platform/db/format.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace widgets {

// Counts the handlers now running, which may nest: Enter in eventFilter holds one while the commit
// it triggers takes another in commitEditor. While the count is above zero, destroyEditor parks
// editors in closedWhileBusy_ instead of deleting them.
class GridDelegate::Busy {
public:
    explicit Busy(const GridDelegate& d) : d_(d) { ++d_.busy_; }
    ~Busy() {
        // With two nested handlers the count goes from 2 to 1 here and nothing is deleted; the
        // outer one brings it to 0 and releases the parked editors.
        if (--d_.busy_ > 0) return;
        // Posted now, from outside every handler: deleted once control is
        // back in the event loop.
        std::vector<QPointer<QWidget>> closed;
        closed.swap(d_.closedWhileBusy_);
        // An entry is null when the widget has been deleted in the meantime, for example together
        // with its parent.
        for (const QPointer<QWidget>& e : closed)
            if (e) e->deleteLater();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;

private:
    const GridDelegate& d_;
};

GridDelegate::GridDelegate(DataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

void GridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    GridColumn* column = grid_->columnAt(index.column());
    if (!column) return;
    const DatasetModel* model = grid_->model();
    CellInfo info;
    info.row = index.row();
    info.column = column;
    info.selected = index.row() == grid_->currentRow();
    info.focused = option.state & QStyle::State_HasFocus;
    const CellStyle st = grid_->cellStyle(info);

    painter->fillRect(option.rect, st.background);
    const QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    if (column->editorKind() == EditorKind::CheckBox) {
        // Without such a cell, as when the dataset no longer has the row, just the background is
        // drawn and not an unticked box.
        if (model->valueAt(index.row(), index.column())) {
            QStyleOptionViewItem box(option);
            const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, &option, option.widget);
            // Centres a square of the style's indicator size: in a cell 40 wide starting at 0, the
            // centre is 19, so a box of 16 starts at 11.
            box.rect = QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
            // Replaces the cell's state instead of adding to it, so selection and focus do not
            // alter how the box is drawn.
            box.state = QStyle::State_Enabled |
                        (model->isChecked(index.row(), index.column()) ? QStyle::State_On : QStyle::State_Off);
            style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, option.widget);
        }
    } else {
        const QString text = model->displayText(index.row(), index.column());
        if (!text.isEmpty()) {
            const QRect r = option.rect.adjusted(3, 0, -3, 0);
            // Measured with the style's font, not the option's, because the text is drawn with it;
            // otherwise the text could be cut at the wrong place.
            const QFontMetrics fm(st.font);
            const Qt::Alignment align =
                (model->isNumeric(index.row(), index.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            painter->save();
            painter->setPen(st.text);
            painter->setFont(st.font);
            painter->drawText(r, int(align), fm.elidedText(text, Qt::ElideRight, r.width()));
            painter->restore();
        }
    }
    if (info.focused) {
        // The current cell: a frame in the row's text colour, which stands
        // out from the selected row's background (a style's dotted focus
        // rectangle does not).
        painter->save();
        painter->setPen(QPen(st.text, 2));
        painter->setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its path, so moving the path in by 1 makes the frame
        // cover 0 to 2 from the edge and stay inside the cell.
        painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        painter->restore();
    }
}

QSize GridDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Rows have one fixed height and columns their set widths: never measure text.
    return {64, option.fontMetrics.height() + 6};
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const {
    GridColumn* column = grid_->columnAt(index.column());
    if (!column) return nullptr;
    QWidget* editor = nullptr;
    switch (column->editorKind()) {
        // No editor to open: editorEvent handles the clicks and the space bar.
        case EditorKind::CheckBox: return nullptr;
        case EditorKind::Text: editor = new CellLineEdit(column->capitals, false, false, parent); break;
        case EditorKind::ButtonText:
        case EditorKind::ReadOnlyButtonText: {
            auto* e = new CellLineEdit(column->capitals, true,
                                       column->editorKind() == EditorKind::ReadOnlyButtonText, parent);
            // A persistent index follows the cell when rows move and turns invalid when its row
            // goes, which the handler may cause before the index is used again.
            const QPersistentModelIndex at(index);
            connect(e, &CellLineEdit::buttonClicked, this, [this, e, column, at] { runButtonHandler(e, column, at); });
            editor = e;
            break;
        }
        case EditorKind::Date:
        case EditorKind::DateTime:
            editor = new DateLineEdit(column->editorKind() == EditorKind::DateTime, parent);
            break;
        case EditorKind::Lookup: {
            auto* combo = new LookupComboBox(parent);
            combo->setLookup(column->lookup());
            const QPersistentModelIndex at(index);
            connect(combo, &LookupComboBox::aboutToPopup, this, [column] {
                if (column->onInitPopup) app::guard(column->onInitPopup);
            });
            // A choice in the list is committed at once, without waiting for the editor to close.
            // The cast is needed because this method is const while the signal is not.
            connect(combo, &LookupComboBox::keyChosen, this, [this, combo] {
                emit const_cast<GridDelegate*>(this)->commitData(combo);
            });
            connect(combo, &LookupComboBox::closedUp, this, [column] {
                if (column->onCloseUp) app::guard(column->onCloseUp);
            });
            editor = combo;
            break;
        }
    }
    editor->setObjectName(column->objectName() + QStringLiteral("Editor"));
    // Lets handlers tell whether their editor is still the open one; destroyEditor clears both
    // members.
    editor_ = editor;
    editing_ = index;
    return editor;
}

void GridDelegate::runButtonHandler(QWidget* editor, GridColumn* column, const QPersistentModelIndex& at) const {
    const QPointer<QWidget> guarded(editor);
    {
        // Keeps an editor closed by the hook alive until the block ends, and with it the
        // connection's lambda, which owns the index that "at" refers to.
        const Busy busy(*this);
        // The handler writes its answer into the row through the dataset;
        // the cell shows it whether or not this editor is still open.
        if (column->onButtonClick) app::guard(column->onButtonClick);
        // Still the open editor of its cell: it shows what the row holds now.
        if (guarded && editor_ == guarded && at.isValid() && QModelIndex(editing_) == QModelIndex(at))
            setEditorData(guarded, at);
    }
}

// Goes by the type of the value, not of the field, and ignores the column's displayFormat. A date
// in an editor of a kind other than Date is shown with its time.
QString GridDelegate::editTextOf(const GridColumn& column, const db::Variant& v) {
    switch (v.type()) {
        case db::Type::Null: return {};
        case db::Type::Int: return QString::number(v.toInt());
        case db::Type::Float: return app::editText(v.toDouble());
        case db::Type::Date:
            if (column.editorKind() == EditorKind::Date)
                return QString::fromUtf8(db::formatDate(v.toDateTime(), "dd/mm/yyyy"));
            return QString::fromUtf8(db::formatDate(v.toDateTime(), "dd/mm/yyyy hh:nn:ss"));
        default: return QString::fromUtf8(v.toString());
    }
}

// Turns typed text into the value to write. Text that does not parse as the expected number or
// date is returned as text, so that the write gets what was typed and not an empty value.
db::Variant GridDelegate::valueFromText(const GridColumn& column, const QString& typed) {
    const QString text = column.capitals ? typed.toUpper() : typed;
    // Blank input, spaces included, means null.
    if (text.trimmed().isEmpty()) return {};
    db::FieldType type = column.field() ? column.field()->type() : db::FieldType::Unknown;
    if (type == db::FieldType::Unknown && column.field()) {
        // Drivers that declare no column type: go by the value the cell holds.
        const db::Variant& now = column.field()->value();
        // A cell that now holds 5 makes a typed "7" a number; one that holds null or text makes it
        // the text "7".
        type = now.isNumber() ? db::FieldType::Float
               : now.type() == db::Type::Date ? db::FieldType::Date
                                              : db::FieldType::Text;
    }
    // The editor kind overrides the field type, so a date editor over a text field still yields a
    // date when the input parses.
    if (column.editorKind() == EditorKind::Date || column.editorKind() == EditorKind::DateTime)
        type = db::FieldType::Date;
    switch (type) {
        case db::FieldType::Int:
        case db::FieldType::Float: {
            double d = 0;
            if (!app::parseNumber(text, d)) break;
            // For an integer field "12" becomes the integer 12, while "12.5" stays a float and is
            // not cut to 12 here.
            if (type == db::FieldType::Int && d == double(qint64(d))) return db::Variant(qint64(d));
            return db::Variant(d);
        }
        case db::FieldType::Date: {
            db::DateTime dt;
            if (db::DateTime::parse(text.trimmed().toStdString(), dt)) return db::Variant(dt);
            break;
        }
        default: break;
    }
    // Spaces at the ends are kept here; the trimming above serves the blank test and the date
    // parser.
    return db::Variant(text.toStdString());
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    GridColumn* column = grid_->columnAt(index.column());
    const db::Variant* v = grid_->model()->valueAt(index.row(), index.column());
    if (!column) return;
    // A cell that does not exist counts as null and empties the editor.
    const db::Variant value = v ? *v : db::Variant();
    if (auto* combo = qobject_cast<LookupComboBox*>(editor)) {
        combo->setKeyValue(value);
    } else if (auto* date = qobject_cast<DateLineEdit*>(editor)) {
        date->setDateText(editTextOf(*column, value));
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setText(editTextOf(*column, value));
    }
}

// The view calls this in answer to commitData. The result is not passed on, as the interface has
// no place for it.
void GridDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const {
    commitEditor(editor, index);
}

// Returns true when the value was written or there was nothing to write, and false when the list
// could not be positioned or the write was refused.
bool GridDelegate::commitEditor(QWidget* editor, const QModelIndex& index) const {
    const Busy busy(*this);  // the hooks may show a message box
    // Two checks are needed after the write: the pointer turns null if the widget was deleted,
    // while the comparison with editor_ catches one that is closed but still parked.
    const QPointer<QWidget> guarded(editor);
    GridColumn* column = grid_->columnAt(index.column());
    if (!column || !index.isValid()) return true;
    DatasetModel* model = grid_->model();
    db::Variant value;
    if (auto* combo = qobject_cast<LookupComboBox*>(editor)) {
        value = combo->keyValue();
        // Rows count from 0 and record numbers from 1, so row 0 selects record 1. A negative row
        // leaves the list where it is.
        const int listRow = combo->listRow();
        db::Dataset* list = column->lookup().list;
        // The validate hook reads the chosen entry from the list's current record.
        if (list && listRow >= 0 && !app::guard([&] { list->setRecNo(listRow + 1); })) return false;
    } else if (auto* date = qobject_cast<DateLineEdit*>(editor)) {
        value = valueFromText(*column, date->dateText());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Text that cannot be typed has nothing to commit; a new value for such a cell comes from
        // the button's handler, through the dataset.
        if (line->isReadOnly()) return true;
        value = valueFromText(*column, line->text());
    } else {
        return true;
    }
    // Nothing to write: the cell is not open (any more) or holds this value.
    if (!model->isEditable(index.row(), index.column())) return true;
    const db::Variant* now = model->valueAt(index.row(), index.column());
    if (now && *now == value) return true;
    if (model->writeValue(index.row(), index.column(), value)) return true;
    if (guarded && editor_ == guarded) setEditorData(guarded, index);  // refused: the editor shows the row again
    return false;
}

void GridDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const {
    // Another editor may have been opened by now, and closing an older one must not clear its
    // record.
    if (editor_ == editor) {
        editor_ = nullptr;
        editing_ = QPersistentModelIndex();
    }
    if (busy_ > 0) {
        // One of its handlers is still running: hidden now, deleted after it.
        editor->hide();
        closedWhileBusy_.emplace_back(editor);
        return;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool GridDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                               const QModelIndex& index) {
    GridColumn* column = grid_->columnAt(index.column());
    if (!column || column->editorKind() != EditorKind::CheckBox) return false;
    // The model's flags decide whether the cell may be ticked; otherwise the event is left to the
    // view.
    if (!(grid_->model()->flags(index) & Qt::ItemIsUserCheckable)) return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        // The button must be let go inside the cell, so dragging out of it before the release
        // leaves the value alone.
        toggle = me->button() == Qt::LeftButton && option.rect.contains(me->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick) {
        // Qt sends press, release, double click, release; the two releases toggle twice, so the
        // box ends as it began. Taking the event here keeps the view from acting on it.
        return true;  // a double click is two clicks, not an editor
    } else if (event->type() == QEvent::KeyPress) {
        toggle = static_cast<QKeyEvent*>(event)->key() == Qt::Key_Space;
    }
    if (!toggle) return false;
    grid_->model()->toggle(index.row(), index.column());
    // The event counts as handled even when the model refuses the change.
    return true;
}

bool GridDelegate::eventFilter(QObject* object, QEvent* event) {
    auto* editor = qobject_cast<QWidget*>(object);
    if (editor && event->type() == QEvent::KeyPress) {
        const auto* ke = static_cast<QKeyEvent*>(event);
        const int key = ke->key();
        const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
        // In an editor without a search button, Ctrl+Enter goes on to the plain Enter handling
        // below and F3 to the base class.
        if (key == Qt::Key_F3 || (enter && (ke->modifiers() & Qt::ControlModifier))) {
            // The keyboard's way to the cell's search button.
            if (auto* line = qobject_cast<CellLineEdit*>(editor); line && line->button()) {
                // Runs runButtonHandler before returning, just as a click on the button does.
                emit line->buttonClicked();
                return true;
            }
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            auto* combo = qobject_cast<LookupComboBox*>(editor);
            // While the drop-down list is open, Enter is not taken as the end of the edit.
            if (!(combo && combo->view()->isVisible())) {
                const Busy busy(*this);
                const QPointer<QWidget> guarded(editor);
                // The view answers by calling setModelData, so the hooks have run when this
                // returns.
                emit commitData(editor);
                // A message box of the hooks may have closed the editor already.
                if (guarded && editor_ == guarded) emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
                return true;
            }
        }
    }
    // Tab, focus changes and the rest may write the value too (and so show a message box).
    const Busy busy(*this);
    // The base class sends commitData and closeEditor itself for these events; the Busy above
    // lasts until it has returned, so the editor it was called for is not deleted under it by
    // destroyEditor.
    return QStyledItemDelegate::eventFilter(object, event);
}

}  // namespace widgets
