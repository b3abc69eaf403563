// "&Simular": which rule applies to an operation, and the way from a rule
// found there to its row on the IBS or CBS tab.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Simulacao.h"

#include "app/messages.h"
#include "widgets/datagrid.h"

#include <QTabWidget>

void TF_ParametrosIBS_CBS_IS::b_SimularClick() {
    std::optional<TF_ParametrosIBS_CBS_IS_Simulacao::Escolhida> escolhida;
    {
        TF_ParametrosIBS_CBS_IS_Simulacao dialogo(this);
        if (dialogo.exec() != QDialog::Accepted) return;
        escolhida = dialogo.regraEscolhida();
    }
    if (!escolhida) return;

    const bool ibs = escolhida->tributo == taxparams::Tributo::IBS;
    QWidget* aba = ibs ? TbS_IBS : TbS_CBS;
    db::Query& regras = ibs ? Qr_IBS : Qr_CBS;
    widgets::DataGrid* grade = ibs ? Grd_IBS : Grd_CBS;
    // Showing another tab reloads it. On the tab already shown the rows are
    // read again too (a rule stored since is found), unless a row is being
    // entered: moving off it then posts it, as any move to another row does.
    if (PgC_Parametros->currentWidget() != aba) PgC_Parametros->setCurrentWidget(aba);
    else if (!regras.editing()) ReabrirMantendoPosicao(regras);
    if (!regras.locate(ibs ? "ID_PARAMETROS_IBS" : "ID_PARAMETROS_CBS", escolhida->id)) {
        app::showInformation(QString::fromUtf8("A regra %1 não foi localizada na aba %2.")
                                 .arg(QString::number(escolhida->id, 'f', 0), ibs ? "IBS" : "CBS"));
        return;
    }
    grade->setFocus();
}
