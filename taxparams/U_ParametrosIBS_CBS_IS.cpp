#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "app/messages.h"
#include "host/routines.h"
#include "taxparams/exibetela.h"

QPointer<TF_ParametrosIBS_CBS_IS> F_ParametrosIBS_CBS_IS;

TF_ParametrosIBS_CBS_IS::TF_ParametrosIBS_CBS_IS(QWidget* parent) : QWidget(parent) {
    setObjectName("F_ParametrosIBS_CBS_IS");
    setWindowTitle(QString::fromUtf8("Parâmetros IBS/CBS/IS"));
}

TF_ParametrosIBS_CBS_IS::~TF_ParametrosIBS_CBS_IS() = default;

void TF_ParametrosIBS_CBS_IS::ExibeTela(bool Modal) {
    const db::DateTime servidor = DataHoraServidor();
    const db::DateTime local = db::DateTime::now();
    if (!Modal) {
        // A closed modeless screen is freed, releasing its datasets.
        setAttribute(Qt::WA_DeleteOnClose);
        show();
        return;
    }
    if (!taxparams::clocksAgree(servidor, local)) {
        app::showMessage(app::MessageKind::Warning,
                         QString::fromUtf8("Data/hora do servidor é muito diferente do computador local."));
        return;
    }
    taxparams::runModal(this);
}
