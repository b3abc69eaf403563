// The copy of the marked rules of a tab to another destination.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Copia.h"

#include "taxparams/conflitos.h"
#include "taxparams/statements.h"

#include "platform/app/abort.h"
#include "platform/app/application.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "session/routines.h"

#include <QToolButton>

#include <map>
#include <set>

namespace {

// What each marked rule keeps of its own where the dialog leaves a box
// unchecked, with the state of its city. Read from the rows as they are,
// without moving the grid.
std::vector<TF_ParametrosIBS_CBS_IS_Copia::Origem> origens(const db::Query& q, const std::vector<db::Variant>& chaves,
                                                          const std::string& campoChave) {
    std::set<std::string> marcadas;
    for (const db::Variant& c : chaves) marcadas.insert(c.toString());
    const int chave = q.fieldIndex(campoChave), nivel = q.fieldIndex("NIVEL"), uf = q.fieldIndex("UF_DESTINO"),
              municipio = q.fieldIndex("MUNICIPIO_DESTINO");
    std::map<std::string, std::string> ufDaCidade;  // one look-up per city
    std::vector<TF_ParametrosIBS_CBS_IS_Copia::Origem> out;
    for (int r = 0; r < q.loadedCount() && !marcadas.empty(); ++r) {
        if (!marcadas.erase(q.valueAt(r, chave).toString())) continue;
        TF_ParametrosIBS_CBS_IS_Copia::Origem o;
        o.nivel = q.valueAt(r, nivel).toInt();
        o.uf = q.valueAt(r, uf).toString();
        o.municipio = q.valueAt(r, municipio);
        if (!o.municipio.isNull()) {
            const std::string cidade = o.municipio.toString();
            auto it = ufDaCidade.find(cidade);
            if (it == ufDaCidade.end())
                it = ufDaCidade.emplace(cidade, BuscaValor("KORVA_FIN.CIDADE", "UF", "ID_CIDADE", "", o.municipio).toString())
                         .first;
            o.ufDoMunicipio = it->second;
        }
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

void TF_ParametrosIBS_CBS_IS::b_detalheClick(QObject*) {
    if (ContarSelecionados() == 0) {
        app::showInformation(QString::fromUtf8("É necessário selecionar regra para a realização da cópia"));
        app::abortSilently();
    }
    taxparams::AbaRegras& aba = *abaAtiva();
    db::Query& q = aba.regras();
    // A rule being entered is saved first, with its checks; a refusal stops here.
    q.checkBrowseMode();

    // Whatever happens from here on, the tab is read again at the end (the
    // marks go with the re-read).
    struct Reler {
        TF_ParametrosIBS_CBS_IS& tela;
        ~Reler() {
            app::guard([this] { tela.B_LocalizaClick(tela.B_Localiza); });
        }
    } reler{*this};
    std::unique_ptr<TF_ParametrosIBS_CBS_IS_Copia> dialogo(new TF_ParametrosIBS_CBS_IS_Copia(this));
    dialogo->TipoImposto = aba.ibs() ? 0 : 1;
    dialogo->Origens = origens(q, aba.chavesMarcadas(), aba.chave());
    if (dialogo->exec() != QDialog::Accepted) return;
    aba.copiarMarcadas(dialogo->destino());
}

