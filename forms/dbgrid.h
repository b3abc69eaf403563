// DBGrid: the plain, read-only data grid of the forms (one column per field
// of a dataset, titles clickable), as opposed to the banded widgets::DataGrid.
//
// The model is the banded grid's (widgets::DatasetModel, one column per
// field): cells are read through Dataset::valueAt with the field's display format;
// column widths come from the titles and the first rows only, so a long
// result costs nothing until it is painted. The current row follows
// Dataset::recNo() both ways. The selected column (selectedIndex) is the
// current cell's column.
//
// Enter is left to the form (key handling of the base forms and search
// dialogs); the grid itself does nothing with it. The dataset is not owned;
// one destroyed first leaves the grid empty.
// GUI thread only.
#pragma once

#include "platform/db/dataset.h"

#include <QSet>
#include <QTableView>

namespace widgets {
class DatasetModel;
}

namespace forms {

class DBGrid : public QTableView {
    Q_OBJECT
public:
    explicit DBGrid(QWidget* parent = nullptr);
    ~DBGrid() override;

    void setDataset(db::Dataset* dataset);
    db::Dataset* dataset() const;

    // Columns are the dataset's fields, in order.
    int fieldColumnCount() const;
    QString fieldName(int column) const;
    int columnOfField(const QString& fieldName) const;  // without case; -1 when absent

    // Hides or shows the columns of a field (kept across reopening).
    void setFieldVisible(const QString& fieldName, bool visible);
    bool isFieldVisible(const QString& fieldName) const;

    // The selected column, from 0; -1 with no columns.
    int selectedIndex() const;
    void setSelectedIndex(int column);
    // One visible column to the right, back to the first after the last.
    void selectNextColumn();

signals:
    void titleClick(int column);
    void rowDoubleClicked();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void afterReset();
    void syncCurrentFromDataset();
    void applyHidden();
    void sizeColumns();

    widgets::DatasetModel* model_;
    QSet<QString> hidden_;  // upper-case field names
    int lastColumn_ = -1;   // the selected column, kept while the grid has no rows
    bool syncing_ = false;
};

}  // namespace forms
