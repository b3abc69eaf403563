// LookupComboBox: a drop-down over a db::Dataset that stores a key and
// shows a text of the chosen entry. The list shows the settings' columns
// with their captions, ordered by the sort column when one is given.
//
// Used as the grid's drop-down editor and, for single fields outside grids,
// on its own: bindField() shows a field of another dataset's current record
// and a choice by the user stores the key there (the dataset enters
// editing first; a refused value is reported through the application guard
// and the box shows the field again).
//
// The list and bound datasets are not owned and must outlive the box.
// GUI thread only.
#pragma once

#include "platform/widgets/gridcolumn.h"

#include <QComboBox>

class QSortFilterProxyModel;
class QTableView;

namespace widgets {

class LookupListModel;

class LookupComboBox : public QComboBox, private db::DatasetListener {
    Q_OBJECT
public:
    explicit LookupComboBox(QWidget* parent = nullptr);
    ~LookupComboBox() override;

    void setLookup(const LookupSettings& settings);
    const LookupSettings& lookup() const;

    // The key of the chosen entry; Null when none is chosen.
    db::Variant keyValue() const;
    // Chooses the entry with key (none when the list lacks it).
    void setKeyValue(const db::Variant& key);
    // Row (from 0) of the chosen entry in the list dataset, or -1.
    int listRow() const;
    // Chooses the entry at a row of the list as shown (sorted), as a click would.
    void chooseShownRow(int shownRow);

    void bindField(db::Dataset* dataset, const QString& fieldName);

    QTableView* listView() const { return view_; }
    void showPopup() override;
    void hidePopup() override;

signals:
    void aboutToPopup();   // before the list opens (it may be reloaded then)
    void closedUp();       // after the list closed (and after the entry chosen there, if any)
    void keyChosen();      // the user chose an entry

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void datasetReset(db::Dataset&) override;
    void rowChanged(db::Dataset&, int) override;
    void datasetGone(db::Dataset&) override;
    void currentChanged(db::Dataset&) override;
    void showBoundField();
    void storeInBoundField();
    void sizeList();

    LookupListModel* list_ = nullptr;
    QSortFilterProxyModel* proxy_;
    QTableView* view_;
    db::Dataset* bound_ = nullptr;
    QString boundField_;
    bool showing_ = false;
    bool choosing_ = false;        // Enter or a click in the open list: a choice is coming
    bool closeUpPending_ = false;  // closedUp waits for that choice
};

}  // namespace widgets
