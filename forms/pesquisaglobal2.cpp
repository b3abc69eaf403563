/*
 * Lets the user pick one row of any statement through the shared column search, with this dialog's
 * own choice of traits. Open lays out the statement, applies the style, fills the search controls
 * for pgWordSearch and returns the value taken from the accepted row. Title clicks and focus
 * requests are passed on to the grid made in the constructor.
 */
#include "forms/pesquisaglobal2.h"

#include "forms/dbgrid.h"

#include "platform/app/guard.h"
#include "platform/app/services.h"

#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

TF_PesquisaGlobal2* F_PesquisaGlobal2 = nullptr;

namespace {

forms::SearchTraits traits2() {
    forms::SearchTraits t;
    t.comparisons = {QStringLiteral("Contendo"), QStringLiteral("Iniciado"), QStringLiteral("Finalizado"),
                     QStringLiteral("="),        QStringLiteral("<"),        QStringLiteral("<="),
                     QStringLiteral(">"),        QStringLiteral(">="),       QStringLiteral("<>")};
    t.searchButtonName = QStringLiteral("B_Pesquisa");
    t.searchButtonCaption = QStringLiteral("&Pesquisar");
    t.searchAlwaysEnabled = true;
    t.acceptSingleRow = false;  // a one-row result waits for the user
    return t;
}

}  // namespace

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : ColumnSearchDialog(parent, QStringLiteral("F_PesquisaGlobal2"), QStringLiteral("Pesquisa "), QSize(705, 440),
                         traits2()) {
    DBGrid1 = addResultGrid([this](int column) { DBGrid1TitleClick(column); });

}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() {
    // The grid is a child widget and outlives the inherited Query during destruction, so it is
    // detached first.
    DBGrid1->setDataset(nullptr);
    if (F_PesquisaGlobal2 == this) F_PesquisaGlobal2 = nullptr;
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int Column) { sortByTitle(DBGrid1->fieldName(Column)); }

void TF_PesquisaGlobal2::focusGrid() { DBGrid1->setFocus(Qt::OtherFocusReason); }

// The parameter ResultField hides the member of the same name, which plays no part here.
db::Variant TF_PesquisaGlobal2::Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator,
                                     pgStyle Style) {
    forms::QueryCloser closer{Query};
    openLayout(SQL);

    applyStyle(Style);
    if (Style == pgWordSearch) {
        // The column list is read from Query, so this has to come after openLayout has given it
        // the statement.
        fillColumns(forms::columnsOf(Query), DefaultField);
        selectOperator(DefaultOperator);
    }

    return acceptedValue(ResultField);
}
