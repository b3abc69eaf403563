/*
 * Shows one dataset as a grid made of two side-by-side views that share a model, a delegate and a
 * selection model, so a cell made current in either part is current in both. Bands and their
 * columns are flattened into columns_, and a column's place there is its model column number. The
 * current row travels both ways: a move in the views reaches the dataset through
 * onCurrentChanged(), and a move of the dataset returns through syncCurrentFromDataset(), with
 * syncing_ keeping the second from setting off the first. Dataset record numbers start at 1 and
 * view rows at 0, hence the "- 1" and "+ 1" throughout.
 */
#include "platform/widgets/datagrid.h"

#include "platform/widgets/bandedheader.h"
#include "platform/widgets/celleditors.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/griddelegate.h"
#include "platform/widgets/lookupcombo.h"
#include "platform/widgets/gridview.h"
#include "platform/widgets/localizer.h"

#include "platform/app/guard.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>

#include <stdexcept>

namespace widgets {

namespace {
// Stands in for a column width of 0 or less, both as the width shown and as the column's weight
// when a band spreads its width.
constexpr int kDefaultColumnWidth = 64;
const char* const kLockText = "Por favor, aguarde...";
}  // namespace

DataGrid::DataGrid(QWidget* parent)
    : QWidget(parent),
      model_(new DatasetModel(this)),
      delegate_(new GridDelegate(this)),
      fixed_(new GridView(this, true, this)),
      main_(new GridView(this, false, this)),
      overlay_(new QLabel(this)) {
    fixed_->setObjectName(QStringLiteral("fixedView"));
    main_->setObjectName(QStringLiteral("mainView"));
    for (GridView* v : {fixed_, main_}) {
        v->setModel(model_);
        v->setItemDelegate(delegate_);
    }
    // One selection (and so one current cell) for both parts.
    QItemSelectionModel* own = fixed_->selectionModel();
    // setModel() gave each view a selection model of its own, and setSelectionModel() does not
    // delete the one it replaces, so that one is kept in own and deleted by hand. This has to
    // follow setModel(), which would install a fresh one again.
    fixed_->setSelectionModel(main_->selectionModel());
    delete own;
    // The main view's bar serves both parts; the hidden one still holds a value and is kept equal
    // to it by the connections below.
    fixed_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fixed_->hide();

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(fixed_);
    layout->addWidget(main_, 1);
    setFocusProxy(main_);

    connect(main_->selectionModel(), &QItemSelectionModel::currentChanged, this, &DataGrid::onCurrentChanged);
    connect(model_, &DatasetModel::datasetWasReset, this, &DataGrid::afterReset);
    // An ordinary move passes no force, so nothing happens when the view is already on that row,
    // as when onCurrentChanged() itself moved the dataset.
    connect(model_, &DatasetModel::datasetCurrentChanged, this, [this] { syncCurrentFromDataset(); });
    // Both views hold all the model's columns and only hide some, so a section number from either
    // header can go straight to columnAt().
    for (GridView* v : {fixed_, main_})
        connect(v->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
            if (GridColumn* c = columnAt(section)) emit titleClicked(c);
        });
    // Dragging a column edge in the fixed part changes the sum its fixed width is made from.
    connect(fixed_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { updateFixedWidth(); });
    QScrollBar* mainBar = main_->verticalScrollBar();
    QScrollBar* fixedBar = fixed_->verticalScrollBar();
    // The comparison ends the echo between the two bars. The receiving bar is the context object,
    // so the connection goes away with it.
    connect(mainBar, &QScrollBar::valueChanged, fixedBar, [fixedBar](int v) {
        if (fixedBar->value() != v) fixedBar->setValue(v);
    });
    connect(fixedBar, &QScrollBar::valueChanged, mainBar, [mainBar](int v) {
        if (mainBar->value() != v) mainBar->setValue(v);
    });

    // The overlay is not in the layout, so updateLockOverlay() and resizeEvent() place it by hand
    // over the whole grid.
    overlay_->setObjectName(QStringLiteral("lockOverlay"));
    overlay_->setAlignment(Qt::AlignCenter);
    overlay_->setAutoFillBackground(true);
    QPalette overlayPalette = overlay_->palette();
    // The automatic background is filled with the Window colour, so that role is given the colour
    // of the cells.
    overlayPalette.setColor(QPalette::Window, overlayPalette.color(QPalette::Base));
    overlay_->setPalette(overlayPalette);
    QFont bold = overlay_->font();
    bold.setBold(true);
    overlay_->setFont(bold);
    overlay_->hide();
    // The dataset says when its controls are disabled and enabled again.
    connect(model_, &DatasetModel::datasetControlsChanged, this, &DataGrid::updateLockOverlay);
    // The dataset reaches the grid through these two direct calls of the model. An app::Abort
    // thrown by commitPendingEdit() therefore travels back to the dataset and stops its post.
    model_->onCommitPendingEdit = [this] { commitPendingEdit(); };
    model_->onDiscardPendingEdit = [this] { discardEditor(); };
}

DataGrid::~DataGrid() {
    // The model stops listening to the dataset first. The views go before
    // the bands and columns they ask about while they are torn down (hiding
    // a top-level grid repaints its headers).
    model_->setDataset(nullptr);
    // Clearing a dataset still runs afterReset(), which uses both views, so they can only be
    // deleted once that is done.
    delete fixed_;
    delete main_;
}

void DataGrid::setDataset(db::Dataset* dataset) { model_->setDataset(dataset); }

db::Dataset* DataGrid::dataset() const { return model_->dataset(); }

// ------------------------------------------------------------------ layout

GridBand* DataGrid::addBand(const QString& caption, int width, bool fixedLeft) {
    auto band = std::make_unique<GridBand>();
    band->grid_ = this;
    band->caption_ = caption;
    band->width_ = width;
    band->fixedLeft_ = fixedLeft;
    // bandList_ holds the same bands as bands_ in the same order, as plain pointers for bands() to
    // hand out; the two must change together.
    bandList_.push_back(band.get());
    bands_.push_back(std::move(band));
    // A new band has no columns yet, so the display order stays the same and only widths and
    // headers are worked out again.
    layoutChanged();
    return bandList_.back();
}

GridColumn* DataGrid::addColumn(GridBand* band, const QString& name, const QString& caption,
                                const QString& fieldName, EditorKind kind, int width) {
    if (!band || band->grid_ != this) throw std::invalid_argument("addColumn: the band is not this grid's");
    auto* column = new GridColumn(this, band, caption, fieldName, kind, width);
    column->setObjectName(name);
    band->columns_.push_back(column);
    // Only here does the column enter columns_ and get its model column number. The order changes,
    // so an open editor is dropped and the model is reset.
    layoutChanged();
    return column;
}

GridColumn* DataGrid::columnByFieldName(const QString& fieldName) const {
    for (GridColumn* c : columns_)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0) return c;
    return nullptr;
}

GridColumn* DataGrid::columnByName(const QString& name) const {
    for (GridColumn* c : columns_)
        if (c->objectName() == name) return c;
    return nullptr;
}

// Out-of-range numbers, including the -1 of an invalid index, give nullptr, so callers need not
// check first.
GridColumn* DataGrid::columnAt(int modelColumn) const {
    return modelColumn >= 0 && modelColumn < int(columns_.size()) ? columns_[size_t(modelColumn)] : nullptr;
}

// The number is written by DatasetModel::setColumns(), so it is current once layoutChanged() has
// run.
int DataGrid::modelColumnOf(const GridColumn* column) const { return column ? column->modelColumn_ : -1; }

GridView* DataGrid::viewFor(const GridColumn* column) const {
    return column && column->band()->fixedLeft() ? fixed_ : main_;
}

// Rebuilds columns_ and resets the model only when the order differs; a new width or visibility
// goes straight to applyColumnLayout(). Hidden columns keep their place. With a normal band
// holding a1 and a2 followed by a fixed band holding b1, the order is b1, a1, a2, and b1 is model
// column 0.
void DataGrid::layoutChanged() {
    // Display order: fixed bands first, then the others, each in band order.
    std::vector<GridColumn*> order;
    for (bool fixedPass : {true, false})
        for (GridBand* b : bandList_)
            if (b->fixedLeft() == fixedPass) order.insert(order.end(), b->columns().begin(), b->columns().end());
    if (order != columns_) {
        // The editor's index counts in the old order, so it has to close before the columns are
        // renumbered.
        discardEditor();
        columns_ = order;
        model_->setColumns(columns_);
        // The model's reset left no current cell. With an active dataset that has rows, this
        // selects its record again, in the first visible column.
        syncCurrentFromDataset(true);
    }
    applyColumnLayout();
}

void DataGrid::columnChanged(GridColumn* column) { model_->columnChanged(modelColumnOf(column)); }

// A band without a width of its own leaves each column its natural width.
int DataGrid::shownWidth(const GridColumn* column) const {
    const GridBand* band = column->band();
    const auto natural = [](const GridColumn* c) { return c->width() > 0 ? c->width() : kDefaultColumnWidth; };
    if (band->width() <= 0) return natural(column);
    int sum = 0;
    for (const GridColumn* c : band->columns())
        if (c->isVisible()) sum += natural(c);
    // Natural widths are at least 1, so this is a band with no visible column; the test also keeps
    // the division below from dividing by zero.
    if (sum <= 0) return natural(column);
    // Spread the band's width in proportion; the last visible column takes the rounding.
    int given = 0;
    const GridColumn* last = nullptr;
    for (const GridColumn* c : band->columns())
        if (c->isVisible()) last = c;
    for (const GridColumn* c : band->columns()) {
        if (!c->isVisible()) continue;
        // For a band of 200 with columns of 50, 60 and 40, the sum is 150: the first gets 50 * 200
        // / 150 = 66, the second 80, and the last 200 - 146 = 54, so the widths add up to 200
        // exactly.
        const int w = c == last ? band->width() - given : natural(c) * band->width() / sum;
        // The floor of 4 applies to the returned width only; given counts the widths before it.
        if (c == column) return std::max(w, 4);
        given += w;
    }
    // Reached for a hidden column, which has no share in the spread.
    return natural(column);
}

// Both views see all the columns, so each column is placed by hiding it in the other view; an
// invisible one is hidden in both. The fixed view itself is shown only while it has a visible
// column.
void DataGrid::applyColumnLayout() {
    bool anyFixed = false;
    for (size_t i = 0; i < columns_.size(); ++i) {
        const GridColumn* c = columns_[i];
        const bool inFixed = c->band()->fixedLeft();
        anyFixed = anyFixed || (inFixed && c->isVisible());
        main_->setColumnHidden(int(i), inFixed || !c->isVisible());
        fixed_->setColumnHidden(int(i), !inFixed || !c->isVisible());
        GridView* shown = inFixed ? fixed_ : main_;
        if (c->isVisible()) shown->setColumnWidth(int(i), shownWidth(c));
    }
    // Both parts keep a horizontal scroll bar so their rows line up.
    main_->setHorizontalScrollBarPolicy(anyFixed ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    fixed_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    fixed_->setVisible(anyFixed);
    for (GridView* v : {fixed_, main_}) {
        v->horizontalHeader()->updateGeometry();
        // The height is pinned to the size hint of this moment, so it has to be taken anew at each
        // layout change.
        v->horizontalHeader()->setFixedHeight(v->horizontalHeader()->sizeHint().height());
        v->horizontalHeader()->viewport()->update();
    }
    // Setting widths above already triggered this through sectionResized, with part of the columns
    // done; this last call uses the final widths and hidden flags.
    updateFixedWidth();
}

void DataGrid::updateFixedWidth() {
    int width = 0;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (!fixed_->isColumnHidden(int(i))) width += fixed_->columnWidth(int(i));
    // In a narrow window the fixed part takes at most half the grid and
    // scrolls its own columns sideways, so that every column can be reached.
    const int natural = width + 2 * fixed_->frameWidth();
    // With columns of 300 and a frame of 1, natural is 302. A grid 1000 wide allows 500, so the
    // part is 302 wide; one 500 wide allows 250, and it scrolls. A grid 200 wide still allows 160,
    // the lower limit. Before the grid has a width, natural is used as it is.
    const int room = this->width() > 0 ? std::max(160, this->width() / 2) : natural;
    fixed_->setFixedWidth(std::min(natural, room));
}

// ------------------------------------------------------------------ painting

CellStyle DataGrid::cellStyle(int row, GridColumn* column) const {
    CellInfo info;
    info.row = row;
    info.column = column;
    info.selected = row == currentRow();
    // The focus may be in either view or in an open cell editor, since both are descendants of the
    // grid.
    info.focused = info.selected && column == currentColumn() && isAncestorOf(QApplication::focusWidget());
    return cellStyle(info);
}

// Both parts take their font and colours from the main view, in the Active group, so the selected
// row looks the same when the window is inactive.
CellStyle DataGrid::cellStyle(const CellInfo& info) const {
    const QPalette& pal = main_->palette();
    CellStyle st;
    st.font = main_->font();
    st.background = pal.color(QPalette::Active, info.selected ? QPalette::Highlight : QPalette::Base);
    st.text = pal.color(QPalette::Active, info.selected ? QPalette::HighlightedText : QPalette::Text);
    if (!customDraw_) return st;
    // The hook changes st in place and may throw halfway; the copy lets a failed cell be painted
    // wholly in the default style.
    const CellStyle defaults = st;
    try {
        customDraw_(info, st);
    } catch (const app::Abort&) {
        st = defaults;
    } catch (const std::exception& e) {
        st = defaults;
        reportDrawFailure(e.what());
    } catch (...) {
        st = defaults;
        reportDrawFailure("Erro desconhecido.");
    }
    return st;
}

// The report waits for the event loop, because showing it in the middle of a paint could start
// another paint. Only the first message of a burst is kept. The grid is the timer's context
// object, so nothing runs once it is destroyed.
void DataGrid::reportDrawFailure(const std::string& message) const {
    // Painting goes on for every cell; one report per burst of failures,
    // after the paint, is enough.
    if (drawFailurePending_) return;
    drawFailurePending_ = true;
    QTimer::singleShot(0, this, [this, message] {
        app::reportException(std::runtime_error(message));
        // Cleared only after the report returns, so cells that fail while it is being shown do not
        // queue another one.
        drawFailurePending_ = false;
    });
}

void DataGrid::refresh() {
    fixed_->viewport()->update();
    main_->viewport()->update();
}

// ------------------------------------------------------------------ current cell

int DataGrid::currentRow() const {
    // The selection is shared, so the main view's current index is also right for a cell in the
    // fixed part.
    const QModelIndex cur = main_->currentIndex();
    return cur.isValid() ? cur.row() : -1;
}

GridColumn* DataGrid::currentColumn() const {
    const QModelIndex cur = main_->currentIndex();
    return cur.isValid() ? columnAt(cur.column()) : nullptr;
}

// Gives the model column numbers of the visible columns in display order: with four columns and
// the second hidden, 0, 2, 3.
std::vector<int> DataGrid::tabOrder() const {
    std::vector<int> order;
    for (size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i]->isVisible()) order.push_back(int(i));
    return order;
}

QModelIndex DataGrid::nextIndex(const QModelIndex& from, bool backwards) const {
    const std::vector<int> order = tabOrder();
    if (!from.isValid() || order.empty()) return {};
    const auto pos = std::find(order.begin(), order.end(), from.column());
    // A current column that is hidden is not in the order and gives -1. Going forwards, the first
    // step then lands on the first visible column of the same row; going backwards, on the last
    // one of the row above.
    int at = pos == order.end() ? -1 : int(pos - order.begin());
    int row = from.row();
    // On the row being edited Tab and Enter pass over the closed (grey) cells.
    const db::Dataset* ds = dataset();
    // -1 matches no row, so outside editing no cell is passed over.
    const int editingRow = ds && ds->active() && ds->editing() ? ds->recNo() - 1 : -1;
    // Each turn moves one cell on, so the search ends at an accepted cell or past the first or
    // last loaded row. With order 0, 2, 3, going forwards from column 3 of row 4 gives column 0 of
    // row 5.
    for (;;) {
        if (!backwards) {
            if (++at >= int(order.size())) {
                at = 0;
                ++row;
            }
        } else if (--at < 0) {
            at = int(order.size()) - 1;
            --row;
        }
        if (row < 0 || row >= model_->rowCount()) return {};
        const QModelIndex next = model_->index(row, order[size_t(at)]);
        if (row != editingRow || (model_->flags(next) & Qt::ItemIsEditable)) return next;
    }
}

bool DataGrid::moveToNextCell(bool backwards, bool openEditor) {
    if (isLocked()) return false;
    const QModelIndex cur = main_->currentIndex();
    QModelIndex next = nextIndex(cur, backwards);
    // Without a current cell nextIndex() has no start, so the move goes to the first visible cell
    // of the first row, in either direction.
    if (!cur.isValid() && model_->rowCount() > 0 && !tabOrder().empty())
        next = model_->index(0, tabOrder().front());
    if (!next.isValid()) return false;
    main_->selectionModel()->setCurrentIndex(next, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Setting the index runs onCurrentChanged() before it returns. That may post the row and, when
    // refused, put the current cell back, so the result has to be read again.
    if (main_->currentIndex() != next) return false;  // the row could not be left
    // The cell is hidden in the other view, so the editor must be opened by the view that shows
    // its column.
    if (openEditor && (model_->flags(next) & Qt::ItemIsEditable)) viewFor(columnAt(next.column()))->edit(next);
    return true;
}

void DataGrid::focusColumn(GridColumn* column) {
    const int col = modelColumnOf(column);
    if (col < 0 || !column->isVisible()) return;
    // The dataset's record, not the view's current row: a save check that
    // focuses a column runs while the view is already moving to another row.
    db::Dataset* ds = dataset();
    const int row = ds && ds->active() ? ds->recNo() - 1 : currentRow();
    GridView* v = viewFor(column);
    v->setFocus();
    if (row < 0) return;
    const QModelIndex target = model_->index(row, col);
    // syncing_ is not set here, so currentCellChanged can still be emitted. With an active dataset
    // the target is its own record, so this starts no move and no post.
    main_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    v->scrollTo(target);
}

bool DataGrid::isEditing() const { return delegate_->currentEditor() != nullptr; }

QWidget* DataGrid::editor() const { return delegate_->currentEditor(); }

bool DataGrid::showEditor() {
    const QModelIndex cur = main_->currentIndex();
    if (!cur.isValid() || !(model_->flags(cur) & Qt::ItemIsEditable)) return false;
    GridView* v = viewFor(columnAt(cur.column()));
    v->setFocus();
    v->edit(cur);
    // edit() returns nothing, so success is judged by whether the delegate now has an editor.
    return isEditing();
}

// The search is started by emitting the editor's own button signal, so key and mouse take the same
// path. An editor opened here stays open when it turns out to have no button.
bool DataGrid::openCellSearch() {
    if (!isEditing() && !showEditor()) return false;
    auto* e = qobject_cast<CellLineEdit*>(editor());
    if (!e || !e->button()) return false;
    emit e->buttonClicked();
    return true;
}

bool DataGrid::openCellList() {
    GridColumn* c = currentColumn();
    // The kind is tested before any editor is opened, so the key leaves other cells untouched.
    if (!c || c->editorKind() != EditorKind::Lookup) return false;
    if (!isEditing() && !showEditor()) return false;
    auto* combo = qobject_cast<LookupComboBox*>(editor());
    if (!combo) return false;
    combo->showPopup();
    return true;
}

void DataGrid::postEditor() {
    QWidget* e = delegate_->currentEditor();
    if (!e) return;
    // These are the signals a delegate sends when editing ends, so the views write the value and
    // close the editor in their usual way.
    emit delegate_->commitData(e);
    // Writing the value can run hooks that close the editor, so the pointer is compared again
    // before it is used.
    if (delegate_->currentEditor() == e) emit delegate_->closeEditor(e, QAbstractItemDelegate::NoHint);
}

void DataGrid::commitPendingEdit() {
    QWidget* e = delegate_->currentEditor();
    db::Dataset* ds = dataset();
    if (!e || !ds) return;
    const QModelIndex at = delegate_->editingIndex();
    if (!at.isValid() || at.row() != ds->recNo() - 1) return;  // not the row being posted
    // Called directly rather than through commitData, since the signal could not say whether the
    // value was accepted.
    const bool written = delegate_->commitEditor(e, at);
    if (!written) throw app::Abort();
    if (delegate_->currentEditor() == e) discardEditor();  // its value is in the row now
}

// Closes the open editor without writing its value; does nothing when there is none. Only one view
// created the editor, so each is asked whether it owns it.
void DataGrid::discardEditor() {
    QWidget* e = delegate_->currentEditor();
    if (!e) return;
    for (GridView* v : {fixed_, main_})
        if (v->ownsEditor(e)) v->discardEditor(e);
}

// While syncing_ is set, onCurrentChanged() returns at once: the dataset is not moved and
// currentCellChanged is not emitted. A row not loaded yet, or a negative column, is ignored.
void DataGrid::setCurrentSilently(int row, int modelColumn) {
    if (row < 0 || row >= model_->rowCount() || modelColumn < 0) return;
    const QModelIndex target = model_->index(row, modelColumn);
    syncing_ = true;
    main_->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    syncing_ = false;
    viewFor(columnAt(modelColumn))->scrollTo(target);
}

void DataGrid::syncCurrentFromDataset(bool force) {
    db::Dataset* ds = dataset();
    if (!ds || !ds->active() || model_->rowCount() == 0) return;
    const int row = ds->recNo() - 1;
    const QModelIndex cur = main_->currentIndex();
    // On the right row already, the current column and any open editor are left alone; force goes
    // on, because a reset or a mouse press may have upset the selection.
    if (cur.isValid() && cur.row() == row && !force) return;
    if (cur.isValid() && cur.row() != row) discardEditor();  // its row is no longer current
    const std::vector<int> order = tabOrder();
    // The column is kept when the row changes; only a grid with no current cell starts at the
    // first visible column.
    const int col = cur.isValid() ? cur.column() : (order.empty() ? 0 : order.front());
    setCurrentSilently(row, col);
}

// The view has already moved when this runs, and the dataset follows. Say record 3 is being edited
// and row 6 is clicked: setRecNo(7) posts record 3 first. If that is refused, recNo() is still 3,
// row 2 differs from row 6, and the current cell goes back to row 2.
void DataGrid::onCurrentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (syncing_ || !current.isValid()) return;
    db::Dataset* ds = dataset();
    if (ds && ds->active() && current.row() != ds->recNo() - 1) {
        // The exception is held until the current cell is back in place, so the report does not
        // appear over a grid showing the wrong row.
        std::exception_ptr failure;
        try {
            // Moving posts the row being edited; a refused post keeps the dataset where it is.
            ds->setRecNo(current.row() + 1);
        } catch (...) {
            failure = std::current_exception();
        }
        if (ds->active() && ds->recNo() - 1 != current.row()) {
            // Stay on the dataset's row. A hook that refused the post may
            // already have chosen the column to focus; keep it.
            const QModelIndex now = main_->currentIndex();
            const int col = now.isValid() && now.row() == ds->recNo() - 1 ? now.column() : previous.column();
            // previous has column -1 when there was no current cell; the new cell's column serves
            // then.
            setCurrentSilently(ds->recNo() - 1, col >= 0 ? col : current.column());
            // A mouse press selects its row after this signal; select ours again then.
            QTimer::singleShot(0, this, [this] { syncCurrentFromDataset(true); });
        }
        if (failure) app::guard([&] { std::rethrow_exception(failure); });
        // After a refused move, or a hook that chose another cell, this signal is out of date, so
        // neither the focus nor currentCellChanged follows it.
        if (main_->currentIndex() != current) return;
    }
    GridView* v = viewFor(columnAt(current.column()));
    // Crossing between the parts takes the focus along, but only when it was already within the
    // grid, and not from an open editor.
    if (isAncestorOf(QApplication::focusWidget()) && !v->hasFocus() && !isEditing()) v->setFocus();
    emit currentCellChanged();
}

// A model reset clears the current cell, and the dataset may be a different one with its controls
// disabled, so both are worked out again.
void DataGrid::afterReset() {
    syncCurrentFromDataset(true);
    updateLockOverlay();
}

// ------------------------------------------------------------------ locking

void DataGrid::lock() {
    ++lockCount_;
    updateLockOverlay();
}

// Two lock() calls need two unlock() calls; one too many is ignored, so the count cannot go below
// 0 and cancel a later lock().
void DataGrid::unlock() {
    if (lockCount_ > 0) --lockCount_;
    updateLockOverlay();
}

bool DataGrid::isLocked() const {
    const db::Dataset* ds = dataset();
    return lockCount_ > 0 || (ds && ds->controlsDisabled());
}

QString DataGrid::lockText() const { return Localizer::instance().translate(QString::fromUtf8(kLockText)); }

void DataGrid::updateLockOverlay() {
    const bool locked = isLocked();
    if (locked) {
        // An open editor could go on taking keys under the overlay. Its value is dropped, not
        // written.
        discardEditor();
        overlay_->setText(lockText());
        overlay_->setGeometry(rect());
        overlay_->raise();
    }
    if (overlay_->isVisible() != locked) {
        overlay_->setVisible(locked);
        refresh();
    }
}

void DataGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The limit on the fixed part is half the grid's width, so it changes with each resize.
    updateFixedWidth();
    overlay_->setGeometry(rect());
}

}  // namespace widgets
