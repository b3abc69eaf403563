// The CST search of the general-parameters tab.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/statements.h"

#include "forms/pesquisaglobal5.h"

#include <QLineEdit>

void TF_ParametrosIBS_CBS_IS::Spb_SituacaoTributariaDevClick() {
    if (!F_PesquisaGlobal5) throw std::runtime_error("O diálogo de pesquisa não está disponível.");
    const db::Variant codigo =
        F_PesquisaGlobal5->Open(taxparams::sql::pesquisaCSTAtiva().front(), 1, 1, 1, pgWordSearch, "");
    if (codigo.isNull()) return;
    if (!Qr_Config.active()) return;
    Qr_Config.edit();
    Qr_Config.fieldByName("COD_SIT_TRIBUTARIA_IBSCBS_DEV").setValue(codigo);
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setText(QString::fromStdString(codigo.toString()));
    // Checked and written at once, without leaving the box.
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit();
}
