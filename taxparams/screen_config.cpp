// The general-parameters tab: the reform's activation date (shown) and the
// CST for returns (typed or searched, checked and written when the box is left).
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "session/database_name.h"

#include "taxparams/statements.h"

#include "platform/app/abort.h"
#include "platform/app/messages.h"
#include "platform/db/format.h"

#include <QLabel>
#include <QLineEdit>

namespace {

QString texto(const db::Field* f) {
    if (!f || f->isNull()) return {};
    return QString::fromStdString(f->asString());
}

}  // namespace

void TF_ParametrosIBS_CBS_IS::mostrarConfig() {
    const bool aberto = Qr_Config.active() && !Qr_Config.isEmpty();
    const db::Field* inicio = aberto ? Qr_Config.findField("INICIO_REFORMA_TRIBUTARIA") : nullptr;
    Edt_INICIO_REFORMA_TRIBUTARIA->setText(
        inicio && !inicio->isNull() ? QString::fromStdString(db::formatDate(inicio->asDateTime(), "dd/mm/yyyy"))
                                    : QString());
    // While a change is being typed the box holds it; it shows the field again
    // once the change is stored or dropped.
    if (!Qr_Config.editing())
        Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setText(
            texto(aberto ? Qr_Config.findField("COD_SIT_TRIBUTARIA_IBSCBS_DEV") : nullptr));
    Txt_DESCRICAO_SITUACAO_TRIBUTARIA->setText(
        texto(aberto ? Qr_Config.findField("DESCRICAO_SITUACAO_TRIBUTARIA") : nullptr));
}

bool TF_ParametrosIBS_CBS_IS::Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVKeyDown(int Key) {
    if (Key != Qt::Key_F3) return false;
    Spb_SituacaoTributariaDevClick();
    return true;
}

void TF_ParametrosIBS_CBS_IS::Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit() {
    if (!Qr_Config.editing()) return;  // nothing was typed or chosen
    escreverCST(Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->text().toStdString());
}

void TF_ParametrosIBS_CBS_IS::escreverCST(const std::string& codigo) {
    Qr_Config.fieldByName("COD_SIT_TRIBUTARIA_IBSCBS_DEV").setValue(codigo);
    if (codigo.empty()) {
        app::showWarning(QString::fromUtf8("A Situação Tributária Devolução deve ser informada!"));
        Qr_Config.cancel();
        return;
    }
    db::Query cst;
    cst.setDatabaseName(session::kDatabaseName);
    cst.setSql(taxparams::sql::situacaoTributaria());
    cst.paramByName("codigo_sit_tributaria_ibscbs").setAsString(codigo);
    cst.open();
    if (cst.isEmpty()) {
        app::showWarning(QString::fromUtf8(
            "Situação Tributária Devolução não localizada, ou não cadastrada no Quorindo. !"));
        Qr_Config.fieldByName("DESCRICAO_SITUACAO_TRIBUTARIA").clear();
        Qr_Config.cancel();
        app::abortSilently();
    }
    if (cst.fieldByName("ATIVA").asInteger() == 0) {
        app::showWarning(QString::fromUtf8("Situação Tributária Devolução não está ativa. !"));
        Qr_Config.cancel();
        app::abortSilently();
    }
    Qr_Config.fieldByName("DESCRICAO_SITUACAO_TRIBUTARIA").setValue(cst.fieldByName("DESCRICAO").value());
    Qr_Config.post();
    // Written at once, in no transaction of its own.
    Qr_Config.applyUpdates();
    Qr_Config.commitUpdates();
}
