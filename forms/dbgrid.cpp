#include "forms/dbgrid.h"

#include "app/guard.h"
#include "db/format.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace forms {

// The grid's model: one column per field, cells straight from valueAt.
class DBGridModel : public QAbstractTableModel, private db::DatasetListener {
public:
    explicit DBGridModel(QObject* parent) : QAbstractTableModel(parent) {}
    ~DBGridModel() override { setDataset(nullptr); }

    void setDataset(db::Dataset* ds) {
        if (ds == ds_) return;
        beginResetModel();
        if (ds_) ds_->removeListener(this);
        ds_ = ds;
        if (ds_) ds_->addListener(this);
        readShape();
        endResetModel();
    }
    db::Dataset* dataset() const { return ds_; }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : cols_; }

    QString text(int row, int col) const {
        if (!ds_ || row >= ds_->recordCount() || col >= ds_->fieldCount()) return {};
        return QString::fromStdString(db::formatValue(ds_->valueAt(row, col), formats_[size_t(col)]));
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !ds_ || !ds_->active()) return {};
        if (role == Qt::DisplayRole) return text(index.row(), index.column());
        if (role == Qt::TextAlignmentRole && index.column() < int(numeric_.size()) && numeric_[size_t(index.column())])
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || !ds_ || section >= ds_->fieldCount())
            return QAbstractTableModel::headerData(section, orientation, role);
        const db::Field& f = ds_->field(section);
        return QString::fromStdString(f.displayLabel.empty() ? f.name() : f.displayLabel);
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    std::function<void()> onReset;
    std::function<void()> onCurrent;

private:
    void readShape() {
        const bool open = ds_ && ds_->active();
        rows_ = open ? ds_->recordCount() : 0;
        cols_ = open ? ds_->fieldCount() : 0;
        formats_.clear();
        numeric_.clear();
        for (int c = 0; c < cols_; ++c) {
            db::Field& f = ds_->field(c);
            formats_.push_back(f.displayFormat);
            numeric_.push_back(f.type() == db::FieldType::Int || f.type() == db::FieldType::Float);
        }
    }
    void datasetReset(db::Dataset&) override {
        beginResetModel();
        readShape();
        endResetModel();
        if (onReset) onReset();
    }
    void rowChanged(db::Dataset&, int row0) override {
        if (row0 < rows_ && cols_ > 0) emit dataChanged(index(row0, 0), index(row0, cols_ - 1));
    }
    void currentChanged(db::Dataset&) override {
        if (onCurrent) onCurrent();
    }

    db::Dataset* ds_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
    std::vector<std::string> formats_;
    std::vector<bool> numeric_;
};

DBGrid::DBGrid(QWidget* parent) : QTableView(parent), model_(new DBGridModel(this)) {
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setAlternatingRowColors(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setSortIndicatorShown(false);
    horizontalHeader()->setStretchLastSection(true);

    model_->onReset = [this] { afterReset(); };
    model_->onCurrent = [this] { syncCurrentFromDataset(); };
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) { emit titleClick(section); });
    app::connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (current.isValid()) lastColumn_ = current.column();
        db::Dataset* ds = dataset();
        if (syncing_ || !ds || !ds->active() || !current.isValid()) return;
        if (ds->recNo() != current.row() + 1) ds->setRecNo(current.row() + 1);
    });
}

DBGrid::~DBGrid() { model_->setDataset(nullptr); }

void DBGrid::setDataset(db::Dataset* dataset) {
    model_->setDataset(dataset);
    afterReset();
}

db::Dataset* DBGrid::dataset() const { return model_->dataset(); }

int DBGrid::fieldColumnCount() const { return model_->columnCount(); }

QString DBGrid::fieldName(int column) const {
    db::Dataset* ds = dataset();
    if (!ds || !ds->active() || column < 0 || column >= ds->fieldCount()) return {};
    return QString::fromStdString(ds->field(column).name());
}

int DBGrid::columnOfField(const QString& name) const {
    for (int c = 0; c < fieldColumnCount(); ++c)
        if (fieldName(c).compare(name, Qt::CaseInsensitive) == 0) return c;
    return -1;
}

void DBGrid::setFieldVisible(const QString& name, bool visible) {
    if (visible) hidden_.remove(name.toUpper());
    else hidden_.insert(name.toUpper());
    applyHidden();
}

bool DBGrid::isFieldVisible(const QString& name) const {
    const int c = columnOfField(name);
    return c >= 0 && !isColumnHidden(c);
}

int DBGrid::selectedIndex() const {
    const QModelIndex i = currentIndex();
    if (i.isValid()) return i.column();
    if (lastColumn_ >= 0 && lastColumn_ < fieldColumnCount() && !isColumnHidden(lastColumn_)) return lastColumn_;
    for (int c = 0; c < fieldColumnCount(); ++c)
        if (!isColumnHidden(c)) return c;
    return -1;
}

void DBGrid::setSelectedIndex(int column) {
    if (column < 0 || column >= fieldColumnCount()) return;
    // An empty grid has no cell to make current; the column is remembered for the next rows.
    lastColumn_ = column;
    if (model_->rowCount() == 0) return;
    setCurrentIndex(model_->index(std::max(0, currentIndex().row()), column));
}

void DBGrid::selectNextColumn() {
    const int n = fieldColumnCount();
    if (n == 0) return;
    int c = selectedIndex();
    for (int step = 0; step < n; ++step) {
        c = (c + 1) % n;
        if (!isColumnHidden(c)) break;
    }
    setSelectedIndex(c);
}

void DBGrid::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void DBGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid()) {
        event->accept();
        emit rowDoubleClicked();
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void DBGrid::afterReset() {
    applyHidden();
    sizeColumns();
    syncCurrentFromDataset();
}

void DBGrid::applyHidden() {
    for (int c = 0; c < fieldColumnCount(); ++c) setColumnHidden(c, hidden_.contains(fieldName(c).toUpper()));
}

void DBGrid::sizeColumns() {
    // Titles and the first rows give the widths; the rest of a long result is never read here.
    constexpr int kSampleRows = 40;
    const QFontMetrics body(font());
    const QFontMetrics head(horizontalHeader()->font());
    const int rows = std::min(model_->rowCount(), kSampleRows);
    for (int c = 0; c < fieldColumnCount(); ++c) {
        int w = head.horizontalAdvance(fieldName(c)) + 16;
        for (int r = 0; r < rows; ++r) w = std::max(w, body.horizontalAdvance(model_->text(r, c)) + 12);
        setColumnWidth(c, std::clamp(w, 40, 320));
    }
}

void DBGrid::syncCurrentFromDataset() {
    db::Dataset* ds = dataset();
    if (!ds || !ds->active() || ds->isEmpty()) return;
    const int row = ds->recNo() - 1;
    const int col = selectedIndex();
    if (col < 0) return;
    syncing_ = true;
    setCurrentIndex(model_->index(row, col));
    scrollTo(model_->index(row, col));
    syncing_ = false;
}

}  // namespace forms
