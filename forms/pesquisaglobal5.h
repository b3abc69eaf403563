// The search dialog the screens use to pick one row of any statement: the
// rows in a grid, narrowed by a value typed for a chosen column and sorted by
// a click on a column title; the value of one column of the accepted row
// comes back, or Null when the user cancels.
//
// A search that finds exactly one row accepts it at once; two or more rows
// leave the dialog open on the first row. "ROWID" columns are hidden.
// One instance, F_PesquisaGlobal5, is created at load and reused.
#pragma once

#include "forms/searchdialog.h"

#include "platform/db/variant.h"

namespace forms {
class DBGrid;
}

class TF_PesquisaGlobal5 : public forms::ColumnSearchDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal5(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal5() override;

    // Shows the rows of SQL modally. ResultField: 1-based column returned;
    // DefaultField: 1-based column preselected for searching; DefaultOperator:
    // 1-based comparison preselected; OrderField: column to order by at first
    // (empty: the statement's own order). Returns the value with its own type,
    // or Null. The query is closed when it returns. Database errors of the
    // first opening propagate to the caller.
    db::Variant Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style,
                     const std::string& OrderField);

    // Hides every column whose field name, in upper case, is "ROWID".
    virtual void QueryAfterOpen(db::Dataset& DataSet);
    // Sorts ascending by the clicked column.
    virtual void DBGrid1TitleClick(int Column);

    int ResultField = 0;
    bool WordSearch = false;
    QWidget* TableForm = nullptr;

protected:
    void focusGrid() override;

    forms::DBGrid* DBGrid1;
};

extern TF_PesquisaGlobal5* F_PesquisaGlobal5;
