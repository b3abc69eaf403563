// "&Simular": which rule applies to an operation, and the way from a rule
// found there to its row on the IBS or CBS tab.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Simulacao.h"

#include "platform/app/messages.h"
#include "platform/widgets/datagrid.h"

#include <QTabWidget>

void TF_ParametrosIBS_CBS_IS::b_SimularClick() {
    std::optional<TF_ParametrosIBS_CBS_IS_Simulacao::Escolhida> escolhida;
    {
        TF_ParametrosIBS_CBS_IS_Simulacao dialogo(this);
        if (dialogo.exec() != QDialog::Accepted) return;
        escolhida = dialogo.regraEscolhida();
    }
    if (!escolhida) return;

    taxparams::AbaRegras& aba = this->aba(escolhida->tributo);
    db::Query& regras = aba.regras();
    // Showing another tab reloads it. On the tab already shown the rows are
    // read again too (a rule stored since is found), unless a row is being
    // entered: moving off it then posts it, as any move to another row does.
    if (PgC_Parametros->currentWidget() != aba.pagina()) PgC_Parametros->setCurrentWidget(aba.pagina());
    else if (!regras.editing()) ReabrirMantendoPosicao(regras);
    if (!regras.locate(aba.chave(), escolhida->id)) {
        app::showInformation(QString::fromUtf8("A regra %1 não foi localizada na aba %2.")
                                 .arg(QString::number(escolhida->id, 'f', 0), aba.ibs() ? "IBS" : "CBS"));
        return;
    }
    aba.grade()->setFocus();
}
