#include "forms/pesquisaglobal5.h"

#include "forms/dbgrid.h"

#include "app/guard.h"
#include "app/services.h"

#include <QComboBox>
#include <QMenu>
#include <QVBoxLayout>

#include <stdexcept>

TF_PesquisaGlobal5* F_PesquisaGlobal5 = nullptr;

namespace {

forms::SearchTraits traits5() {
    forms::SearchTraits t;
    t.comparisons = {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                     QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
                     QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    t.searchButtonName = QStringLiteral("B_Localiza");
    t.searchButtonCaption = QStringLiteral("&Localizar");
    t.searchAlwaysEnabled = false;
    t.acceptSingleRow = true;
    return t;
}

}  // namespace

TF_PesquisaGlobal5::TF_PesquisaGlobal5(QWidget* parent)
    : ColumnSearchDialog(parent, QStringLiteral("F_PesquisaGlobal5"), QStringLiteral("Pesquisa "), QSize(540, 438),
                         traits5()) {
    DBGrid1 = addResultGrid([this](int column) { DBGrid1TitleClick(column); });

    Query.afterOpen = [this](db::Dataset& ds) { QueryAfterOpen(ds); };
}

TF_PesquisaGlobal5::~TF_PesquisaGlobal5() {
    DBGrid1->setDataset(nullptr);
    if (F_PesquisaGlobal5 == this) F_PesquisaGlobal5 = nullptr;
}

void TF_PesquisaGlobal5::QueryAfterOpen(db::Dataset& DataSet) {
    for (int i = 0; i < DataSet.fieldCount(); ++i) {
        const QString name = QString::fromStdString(DataSet.field(i).name());
        if (name.toUpper() == QLatin1String("ROWID")) DBGrid1->setFieldVisible(name, false);
    }
}

void TF_PesquisaGlobal5::DBGrid1TitleClick(int Column) {
    const QString field = DBGrid1->fieldName(Column);
    if (field.isEmpty()) return;
    app::HourglassCursor hourglass;
    forms::orderByColumn(Query, field.toStdString());
    Query.open();
}

void TF_PesquisaGlobal5::focusGrid() { DBGrid1->setFocus(Qt::OtherFocusReason); }

db::Variant TF_PesquisaGlobal5::Open(const std::string& SQL, int ResultField, int DefaultField, int DefaultOperator,
                                     pgStyle Style, const std::string& OrderField) {
    forms::QueryCloser closer{Query};
    Query.close();
    Query.setSql({"SELECT * FROM (", SQL, ")", forms::kMarcaWhere, forms::kMarcaOrderBy});
    const std::string order = forms::trimmed(OrderField);
    if (!order.empty()) Query.addLine("ORDER BY " + forms::quoteIdentifier(order));
    Query.open();

    applyStyle(Style);
    if (Style == pgWordSearch) {
        fillColumns(forms::columnsOf(Query), DefaultField);
        for (int i = ComboBox1->count() - 1; i >= 0; --i)
            if (ComboBox1->itemText(i).toUpper() == QLatin1String("ROWID")) {
                ComboBox1->removeItem(i);
                break;
            }
        selectOperator(DefaultOperator);
    }

    if (exec() != QDialog::Accepted || !Query.active() || Query.isEmpty()) return db::Variant();
    if (ResultField < 1 || ResultField > Query.fieldCount())
        throw std::invalid_argument("ResultField " + std::to_string(ResultField) + " fora da lista de campos");
    return Query.field(ResultField - 1).value();
}
