/*
 * The box shows a LookupListModel through a sorting proxy and works out its key from the current
 * entry on each request. A user's choice arrives as the activated signal, which stores the key in
 * the bound field, then emits keyChosen and last any postponed closedUp. In the other direction,
 * notifications of the bound dataset set the box from the field. Two flags, choosing_ and
 * closeUpPending_, link the closing of the list to the choice that follows it.
 */
#include "platform/widgets/lookupcombo.h"

#include "platform/widgets/lookuplist.h"

#include "platform/app/guard.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>

namespace widgets {

namespace {
constexpr int kDefaultListColumnWidth = 100;
}

LookupComboBox::LookupComboBox(QWidget* parent)
    : QComboBox(parent), proxy_(new QSortFilterProxyModel(this)), view_(new QTableView(this)) {
    // Sorting uses the raw values of SortRole, so that 9 comes before 10, which the shown texts
    // would reverse.
    proxy_->setSortRole(LookupListModel::SortRole);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->verticalHeader()->hide();
    view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view_->verticalHeader()->setDefaultSectionSize(view_->fontMetrics().height() + 6);
    view_->horizontalHeader()->setSectionsClickable(false);
    view_->setShowGrid(false);
    view_->setWordWrap(false);
    setView(view_);
    setModel(proxy_);
    // Qt emits activated for choices by the user and not for setCurrentIndex(), so setKeyValue()
    // does not write to the field. Storing comes first, so that keyChosen handlers find the new
    // value there.
    connect(this, &QComboBox::activated, this, [this](int) {
        storeInBoundField();
        emit keyChosen();
        if (closeUpPending_) {
            closeUpPending_ = false;
            emit closedUp();
        }
    });
}

// Events are only observed and then passed on. A choice is expected only when a valid entry is
// hit: a click below the last row leaves choosing_ unset.
bool LookupComboBox::eventFilter(QObject* watched, QEvent* event) {
    // Qt closes the list before it reports the entry chosen by Enter or a
    // click; the close-up waits for the choice, so that its handlers see it.
    const bool key = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    if (watched == view_ && key) {
        const int k = static_cast<QKeyEvent*>(event)->key();
        if ((k == Qt::Key_Return || k == Qt::Key_Enter) && view_->currentIndex().isValid()) choosing_ = true;
    } else if (watched == view_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::LeftButton && view_->indexAt(me->position().toPoint()).isValid()) choosing_ = true;
    }
    return QComboBox::eventFilter(watched, event);
}

LookupComboBox::~LookupComboBox() {
    // The dataset holds a pointer to this listener and would otherwise keep notifying a destroyed
    // box.
    if (bound_) bound_->removeListener(this);
    // The proxy must not outlive the source it reads.
    proxy_->setSourceModel(nullptr);
}

void LookupComboBox::setLookup(const LookupSettings& settings) {
    // Read while the old list still exists, because the key comes from it; the same key is chosen
    // again at the end if the new list has it.
    const db::Variant key = keyValue();
    proxy_->setSourceModel(nullptr);
    delete list_;
    list_ = new LookupListModel(settings, this);
    proxy_->setSourceModel(list_);
    if (settings.sortColumn >= 0) proxy_->sort(settings.sortColumn, Qt::AscendingOrder);
    setModelColumn(std::max(0, settings.displayColumn));
    sizeList();
    setKeyValue(key);
}

const LookupSettings& LookupComboBox::lookup() const {
    static const LookupSettings none;
    return list_ ? list_->settings() : none;
}

void LookupComboBox::sizeList() {
    if (!list_) return;
    int total = 0;
    const auto& cols = list_->settings().columns;
    for (size_t i = 0; i < cols.size(); ++i) {
        // Widths of 80 and 0 add up to 80 + 100 = 180 pixels, to which the scroll bar and both
        // frame edges are added.
        const int w = cols[i].width > 0 ? cols[i].width : kDefaultListColumnWidth;
        view_->setColumnWidth(int(i), w);
        total += w;
    }
    view_->setMinimumWidth(total + view_->verticalScrollBar()->sizeHint().width() + 2 * view_->frameWidth());
}

// currentIndex() counts rows as sorted, the dataset in its own order. If the rows C, A, B are
// shown as A, B, C, the shown entry 0 is dataset row 1.
int LookupComboBox::listRow() const {
    if (!list_ || currentIndex() < 0) return -1;
    return proxy_->mapToSource(proxy_->index(currentIndex(), 0)).row();
}

db::Variant LookupComboBox::keyValue() const { return list_ ? list_->keyAt(listRow()) : db::Variant(); }

void LookupComboBox::setKeyValue(const db::Variant& key) {
    const int row = list_ ? list_->rowOfKey(key) : -1;
    setCurrentIndex(row < 0 ? -1 : proxy_->mapFromSource(list_->index(row, 0)).row());
}

void LookupComboBox::chooseShownRow(int shownRow) {
    setCurrentIndex(shownRow);
    // Emitted by hand, since setCurrentIndex() alone would skip the storing and keyChosen.
    emit activated(shownRow);
}

void LookupComboBox::showPopup() {
    const db::Variant key = keyValue();
    emit aboutToPopup();
    // The list may have been reloaded; keep the entry that was chosen.
    if (!(keyValue() == key)) setKeyValue(key);
    sizeList();
    // Drops a mark left from an earlier opening, which would postpone the next close-up for no
    // choice.
    choosing_ = false;
    QComboBox::showPopup();
    // (Re)installed after the popup's own filters, so that it sees a choice first.
    view_->installEventFilter(this);
    view_->viewport()->installEventFilter(this);
}

// Visibility is read before the base class call, because that call hides the list.
void LookupComboBox::hidePopup() {
    // Qt also calls this when the box is hidden: only a list that was open closes up.
    const bool wasOpen = view_->isVisible();
    QComboBox::hidePopup();
    if (!wasOpen) {
        choosing_ = false;
        return;
    }
    if (choosing_) {
        // The choice follows at once; should it not come, close up anyway.
        choosing_ = false;
        closeUpPending_ = true;
        // The zero timer fires once control is back in the event loop. Whichever comes first, the
        // choice or the timer, clears closeUpPending_, so closedUp is emitted once.
        QTimer::singleShot(0, this, [this] {
            if (!closeUpPending_) return;
            closeUpPending_ = false;
            emit closedUp();
        });
        return;
    }
    emit closedUp();
}

// Removing before adding keeps the box registered once when the same dataset is bound again. A
// null dataset unbinds and leaves the shown entry as it is.
void LookupComboBox::bindField(db::Dataset* dataset, const QString& fieldName) {
    if (bound_) bound_->removeListener(this);
    bound_ = dataset;
    boundField_ = fieldName;
    if (bound_) bound_->addListener(this);
    showBoundField();
}

void LookupComboBox::showBoundField() {
    if (!bound_) return;
    // While this is set, storeInBoundField() does nothing, so showing a value cannot write it
    // back.
    showing_ = true;
    const db::Field* f = bound_->active() ? bound_->findField(boundField_.toStdString()) : nullptr;
    setKeyValue(f ? f->value() : db::Variant());
    showing_ = false;
}

void LookupComboBox::storeInBoundField() {
    if (!bound_ || showing_) return;
    // Taken before edit(), because a notification during that call would set the box back to the
    // field's old value.
    const db::Variant key = keyValue();
    const bool ok = app::guard([&] {
        db::Field& f = bound_->fieldByName(boundField_.toStdString());
        // Choosing the value already stored does not put the dataset into editing.
        if (f.value() == key) return;
        if (!bound_->editing()) bound_->edit();
        f.setValue(key);
    });
    if (!ok) showBoundField();
}

void LookupComboBox::datasetReset(db::Dataset&) { showBoundField(); }
// With the pointer cleared, neither the destructor nor bindField() calls removeListener() on a
// dataset that is gone.
void LookupComboBox::datasetGone(db::Dataset&) { bound_ = nullptr; }
// The row number is not compared with the current record; a change in whichever row rereads the
// field.
void LookupComboBox::rowChanged(db::Dataset&, int) { showBoundField(); }
void LookupComboBox::currentChanged(db::Dataset&) { showBoundField(); }

}  // namespace widgets
