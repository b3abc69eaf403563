// "S&ucessão": new rates from a day for the marked rules of the active tab,
// all or nothing (taxparams/sucessao.h).
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Sucessao.h"
#include "taxparams/sucessao.h"

#include "platform/app/abort.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "session/routines.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"


void TF_ParametrosIBS_CBS_IS::b_SucessaoClick() {
    if (ContarSelecionados() == 0) {
        app::showInformation(QString::fromUtf8("É necessário selecionar regra para a realização da sucessão"));
        app::abortSilently();
    }
    taxparams::AbaRegras& aba = *abaAtiva();  // marked rules are on a rule tab
    const taxparams::Tributo tributo = aba.tributo();
    const char* const campoChave = aba.chave();
    const char* const nome = aba.ibs() ? "IBS" : "CBS";
    db::Query& q = aba.regras();
    // A rule being entered is saved first, with its checks; a refusal stops here.
    q.checkBrowseMode();
    db::Database& base = *q.database();

    std::vector<double> chaves;
    for (const db::Variant& c : aba.chavesMarcadas()) chaves.push_back(c.toDouble());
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
    aba.grade()->setFocus();
    app::showInformation(QString::fromUtf8("%1 regra(s) de %2 sucedida(s) a partir de %3.")
                             .arg(feitas.size())
                             .arg(nome)
                             .arg(QString::fromStdString(pedido.dia.toDisplay())));
}
