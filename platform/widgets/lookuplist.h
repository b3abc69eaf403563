// LookupListModel: the rows of a drop-down list, over a db::Dataset.
// Columns are the LookupSettings' list columns; SortRole gives numbers as
// numbers so that a sorted list orders 2 before 10. GUI thread only; the
// list dataset must outlive the model.
#pragma once

#include "platform/widgets/gridcolumn.h"

#include <QAbstractTableModel>

namespace widgets {

class LookupListModel : public QAbstractTableModel, private db::DatasetListener {
    Q_OBJECT
public:
    static constexpr int SortRole = Qt::UserRole + 2;

    explicit LookupListModel(const LookupSettings& settings, QObject* parent = nullptr);
    ~LookupListModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The key of a list row (from 0), or Null.
    db::Variant keyAt(int row) const;
    // The first row holding key, or -1.
    int rowOfKey(const db::Variant& key) const;
    const LookupSettings& settings() const { return settings_; }

private:
    void datasetReset(db::Dataset&) override;
    void rowChanged(db::Dataset&, int row0) override;
    void datasetGone(db::Dataset&) override;
    void resolve();

    LookupSettings settings_;
    int keyCol_ = -1;
    std::vector<int> cols_;
    int rows_ = 0;
};

}  // namespace widgets
