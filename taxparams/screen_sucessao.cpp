// "S&ucessão": new rates from a day for the marked rules of the active tab,
// all or nothing (taxparams/sucessao.h). Uses only the screen's public members.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Sucessao.h"
#include "taxparams/sucessao.h"

#include "app/abort.h"
#include "app/messages.h"
#include "db/database.h"
#include "host/routines.h"
#include "widgets/datagrid.h"
#include "widgets/waitpanel.h"

#include <QTabWidget>

std::vector<db::Variant> TF_ParametrosIBS_CBS_IS::ChavesSelecionadas() {
    AbaRegras* aba = abaAtiva();
    return aba ? chavesMarcadas(*aba) : std::vector<db::Variant>{};
}

void TF_ParametrosIBS_CBS_IS::b_SucessaoClick() {
    if (ContarSelecionados() == 0) {
        app::showInformation(QString::fromUtf8("É necessário selecionar regra para a realização da sucessão"));
        app::abortSilently();
    }
    const bool ibs = PgC_Parametros->currentWidget() == TbS_IBS;
    const taxparams::Tributo tributo = ibs ? taxparams::Tributo::IBS : taxparams::Tributo::CBS;
    const char* const campoChave = ibs ? "ID_PARAMETROS_IBS" : "ID_PARAMETROS_CBS";
    const char* const nome = ibs ? "IBS" : "CBS";
    db::Query& q = ibs ? Qr_IBS : Qr_CBS;
    // A rule being entered is saved first, with its checks; a refusal stops here.
    q.checkBrowseMode();
    db::Database& base = *q.database();

    std::vector<double> chaves;
    for (const db::Variant& c : ChavesSelecionadas()) chaves.push_back(c.toDouble());
    // The marked rules as they are stored now.
    std::vector<taxparams::RegraVigente> marcadas = taxparams::lerRegrasPorChave(base, tributo, chaves);
    int ano = 0, mes = 0, dia = 0, h = 0, m = 0, s = 0, ms = 0;
    DataHoraServidor().toParts(ano, mes, dia, h, m, s, ms);
    taxparams::PedidoDeSucessao pedido;
    std::vector<taxparams::RegraVigente> aSuceder;
    {
        TF_ParametrosIBS_CBS_IS_Sucessao dialogo(this, tributo, std::move(marcadas), db::DateTime::fromParts(ano + 1, 1, 1));
        if (dialogo.exec() != QDialog::Accepted) return;
        pedido = dialogo.pedido();
        aSuceder = dialogo.aSuceder();
    }

    std::vector<taxparams::Sucessao> feitas;
    {
        struct Esconde {
            widgets::WaitPanel* painel;
            ~Esconde() { painel->hide(); }
        } esconde{Pn_StatusMensagem};
        ExibirMensagemStatus(QString::fromUtf8("Aguarde Sucedendo registros %1...").arg(nome));
        try {
            feitas = taxparams::suceder(base, pedido, aSuceder);
        } catch (const taxparams::SucessaoRecusada& e) {
            Pn_StatusMensagem->hide();
            app::showWarning(QString::fromUtf8("Não foi possível concluir a sucessão do %1. Regra %2: %3.\n"
                                               "Nenhuma regra foi sucedida.")
                                 .arg(nome)
                                 .arg(QString::number(e.regra, 'f', 0))
                                 .arg(QString::fromStdString(e.motivo)));
            app::abortSilently();
        }
    }

    // Read again with the focus on the same rule; the marks go with the re-read.
    const db::Variant focada = q.active() && !q.isEmpty() ? q.fieldByName(campoChave).value() : db::Variant();
    ReabrirMantendoPosicao(q);
    if (!focada.isNull()) q.locate(campoChave, focada);
    (ibs ? Grd_IBS : Grd_CBS)->setFocus();
    app::showInformation(QString::fromUtf8("%1 regra(s) de %2 sucedida(s) a partir de %3.")
                             .arg(feitas.size())
                             .arg(nome)
                             .arg(QString::fromStdString(pedido.dia.toDisplay())));
}
