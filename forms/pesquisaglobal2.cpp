#include "forms/pesquisaglobal2.h"

#include "forms/dbgrid.h"

#include "app/guard.h"
#include "app/services.h"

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
    t.acceptSingleRow = false;
    return t;
}

}  // namespace

TF_PesquisaGlobal2::TF_PesquisaGlobal2(QWidget* parent)
    : ColumnSearchDialog(parent, QStringLiteral("F_PesquisaGlobal2"), QStringLiteral("Pesquisa "), QSize(705, 440),
                         traits2()) {
    DBGrid1 = addResultGrid([this](int column) { DBGrid1TitleClick(column); });

}

TF_PesquisaGlobal2::~TF_PesquisaGlobal2() {
    DBGrid1->setDataset(nullptr);
    if (F_PesquisaGlobal2 == this) F_PesquisaGlobal2 = nullptr;
}

void TF_PesquisaGlobal2::DBGrid1TitleClick(int Column) {
    const QString field = DBGrid1->fieldName(Column);
    if (field.isEmpty()) return;
    app::HourglassCursor hourglass;
    forms::orderByColumn(Query, field.toStdString());
    Query.open();
}

void TF_PesquisaGlobal2::focusGrid() { DBGrid1->setFocus(Qt::OtherFocusReason); }

db::Variant TF_PesquisaGlobal2::Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator,
                                     pgStyle Style) {
    forms::QueryCloser closer{Query};
    Query.close();
    Query.setSql({"SELECT * FROM (", SQL, ")", forms::kMarcaWhere, forms::kMarcaOrderBy});
    Query.open();

    applyStyle(Style);
    if (Style == pgWordSearch) {
        fillColumns(forms::columnsOf(Query), DefaultField);
        selectOperator(DefaultOperator);
    }

    if (exec() != QDialog::Accepted || !Query.active() || Query.isEmpty()) return db::Variant();
    if (ResultField < 1 || ResultField > Query.fieldCount())
        throw std::invalid_argument("ResultField " + std::to_string(ResultField) + " fora da lista de campos");
    return Query.field(ResultField - 1).value();
}
