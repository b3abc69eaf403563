// A search dialog of the older generation: as TF_PesquisaGlobal5, but a
// search never accepts a row by itself, "ROWID" columns are shown, the
// search button "&Pesquisar" is always enabled and there is no initial
// order column. One instance, F_PesquisaGlobal2, is created at load.
#pragma once

#include "forms/searchdialog.h"

#include "platform/db/variant.h"

namespace forms {
class DBGrid;
}

class TF_PesquisaGlobal2 : public forms::ColumnSearchDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal2(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal2() override;

    // As TF_PesquisaGlobal5::Open, without an order column.
    db::Variant Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator, pgStyle Style);

    // Sorts ascending by the clicked column.
    virtual void DBGrid1TitleClick(int Column);

    int ResultField = 0;
    bool WordSearch = false;
    QWidget* TableForm = nullptr;

protected:
    void focusGrid() override;

    forms::DBGrid* DBGrid1;
};

extern TF_PesquisaGlobal2* F_PesquisaGlobal2;
