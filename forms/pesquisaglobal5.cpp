/*
 * Lets the user pick one row of any statement through the shared column search, keeping ROWID out
 * of sight in both the grid and the column list. The grid side hangs on the query's afterOpen hook
 * and so is repeated at each opening, while Open cleans the column list once, after filling it.
 */
#include "forms/pesquisaglobal5.h"

#include "forms/dbgrid.h"

#include "platform/app/guard.h"
#include "platform/app/services.h"

#include <QComboBox>
#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : ColumnSearchDialog(parent, QStringLiteral("F_PesquisaGlobal5"), QStringLiteral("Pesquisa "), QSize(540, 438),
                         forms::localizarTraits()) {
    DBGrid1 = addResultGrid([this](int column) { DBGrid1TitleClick(column); });

    // Set after the grid is made, because the handler uses DBGrid1.
    Query.afterOpen = [this](db::Dataset& ds) { QueryAfterOpen(ds); };
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5() {
    // Detached while Query still exists; the child grid itself is deleted later, by the QWidget
    // destructor.
    DBGrid1->setDataset(nullptr);
    if (F_PesquisaGlobal5 == this) F_PesquisaGlobal5 = nullptr;
}

void TF_PesquisaGlobal5::QueryAfterOpen(db::Dataset& DataSet) {
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        const QString name = QString::fromStdString(DataSet.field(i).name());
        if (name.toUpper() == QLatin1String("ROWID")) DBGrid1->setFieldVisible(name, false);
    }
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int Column) { sortByTitle(DBGrid1->fieldName(Column)); }

void TF_PesquisaGlobal5::focusGrid() { DBGrid1->setFocus(Qt::OtherFocusReason); }

db::Variant TF_PesquisaGlobal5::Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator,
                                     pgStyle Style, const std::string& OrderField) {
    forms::QueryCloser closer{Query};
    openLayout(SQL, OrderField);

    applyStyle(Style);
    if (Style == pgWordSearch) {
        fillColumns(forms::columnsOf(Query), DefaultField);
        // ROWID is removed only after fillColumns, which receives it in its list: with columns
        // ROWID and NOME, DefaultField 2 still means NOME. The loop stops at the first match, so
        // one entry at most goes.
        for (int i = ComboBox1->count() - 1; i >= 0; --i)
            if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) {
                ComboBox1->removeItem(i);
                break;
            }
        selectOperator(DefaultOperator);
    }

    return acceptedValue(ResultField);
}
