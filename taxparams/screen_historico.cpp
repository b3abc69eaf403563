// "&Histórico": the recorded changes of the focused rule and of its tab; a
// deleted rule restored there becomes the current row of the tab.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Historico.h"

#include "platform/app/messages.h"
#include "platform/widgets/datagrid.h"

void TF_ParametrosIBS_CBS_IS::b_HistoricoClick() {
    taxparams::AbaRegras* aba = abaAtiva();
    if (!aba) {
        app::showInformation(QString::fromUtf8("Mostre a aba IBS ou CBS para ver o histórico das suas regras."));
        return;
    }
    db::Query& regras = aba->regras();
    const double id = aba->idAtual();
    std::optional<double> restaurada;
    {
        TF_ParametrosIBS_CBS_IS_Historico dialogo(this, aba->tributo(), id, aba->sequencia());
        if (dialogo.exec() != QDialog::Accepted) return;
        restaurada = dialogo.regraRestaurada();
    }
    if (!restaurada) return;
    // The restored rule is read with the others; a row being entered is
    // posted first, as any move to another row does.
    ReabrirMantendoPosicao(regras);
    regras.locate(aba->chave(), db::Variant(*restaurada));
    aba->grade()->setFocus();
}
