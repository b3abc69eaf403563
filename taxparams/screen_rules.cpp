// The rule tabs: button and column state, New, Modify, Save, Cancel and the
// delete of marked rules.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/grids.h"

#include "app/application.h"
#include "app/messages.h"
#include "widgets/datagrid.h"
#include "widgets/waitpanel.h"

#include <QToolButton>

#include <array>

namespace {

using taxparams::Tributo;

// Columns whose editing follows the dataset's state (besides the level and the scope).
const std::vector<const char*>& colunasDeValores(Tributo t) {
    // Built once and returned by reference, so the callers do not copy the list at each state
    // change. IBS has one rate for the state and one for the city; CBS has a single rate.
    static const std::vector<const char*> ibs = {"DATA_INICIAL_VIGENCIA", "DATA_FINAL_VIGENCIA", "ID_CCLASSTRIB",
                                                 "ALIQUOTA_UF", "ALIQUOTA_MUNICIPIO"};
    static const std::vector<const char*> cbs = {"DATA_INICIAL_VIGENCIA", "DATA_FINAL_VIGENCIA", "ID_CCLASSTRIB",
                                                 "ALIQUOTA"};
    return t == Tributo::IBS ? ibs : cbs;
}

// Columns never edited: the level number, the CST, and what the database computes or stamps.
const std::vector<const char*>& colunasFechadas(Tributo t) {
    static const std::vector<const char*> ibs = {
        "NIVEL", "CODIGO_SIT_TRIBUTARIA_IBSCBS", "DESCRICAO_SITUACAO_TRIBUTARIA", "ALIQUOTA_TOTAL", "ALIQUOTA_REDUCAO",
        "ALIQUOTA_UF_EFETIVA", "ALIQUOTA_MUNICIPIO_EFETIVA", "ALIQUOTA_TOTAL_EFETIVA", "DESCRICAO_BASE_CALCULO",
        "USUARIO_CRIACAO", "DATA_CRIACAO", "USUARIO_ALTERACAO", "DATA_ALTERACAO"};
    // Shorter than the IBS list because a single rate has neither a total nor separate effective
    // rates for state and city.
    static const std::vector<const char*> cbs = {
        "NIVEL", "CODIGO_SIT_TRIBUTARIA_IBSCBS", "DESCRICAO_SITUACAO_TRIBUTARIA", "ALIQUOTA_REDUCAO", "ALIQUOTA_EFETIVA",
        "DESCRICAO_BASE_CALCULO", "USUARIO_CRIACAO", "DATA_CRIACAO", "USUARIO_ALTERACAO", "DATA_ALTERACAO"};
    return t == Tributo::IBS ? ibs : cbs;
}

// Scope columns, by the field they show.
constexpr std::array<const char*, 4> kEscopo = {"UF_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO", "ID_CNAE", "CODIGO_NCM"};

}  // namespace

// ---- state

void TF_ParametrosIBS_CBS_IS::DS_IBSStateChange() { AtualizarEstadoIBS(); }
void TF_ParametrosIBS_CBS_IS::DS_CBSStateChange() { AtualizarEstadoCBS(); }
void TF_ParametrosIBS_CBS_IS::AtualizarEstadoIBS() { atualizarEstado(ibs_); }
void TF_ParametrosIBS_CBS_IS::AtualizarEstadoCBS() { atualizarEstado(cbs_); }

// Derives buttons and columns from the dataset's state alone, so it can be called at any time and
// as often as needed. Browsing an empty list enables only New; browsing with rows adds Modify and
// Delete; editing or inserting enables only Save and Cancel; a closed dataset enables none.
void TF_ParametrosIBS_CBS_IS::atualizarEstado(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    const db::DatasetState s = q.state();
    const bool navegando = s == db::DatasetState::Browse;
    const bool editando = s == db::DatasetState::Edit || s == db::DatasetState::Insert;
    aba.novo->setEnabled(navegando);
    // Whether there is a row at all: rows still to come are not read for it.
    const bool temRegras = q.active() && !q.isEmpty();
    aba.modifica->setEnabled(temRegras && navegando);
    aba.exclui->setEnabled(temRegras && navegando);
    aba.grava->setEnabled(editando);
    aba.cancela->setEnabled(editando);

    widgets::DataGrid& g = *aba.grade;
    const QString prefixo = taxparams::prefixoDaGrade(aba.tributo);
    // The level is chosen only while a rule is being inserted and stays fixed when one is
    // modified. This column and NIVEL are used without a null check, so the grid must have both
    // under these names.
    g.columnByName(prefixo + "DESCRICAO_REGRA_NIVEL")->setEditable(s == db::DatasetState::Insert);
    g.columnByName(prefixo + "NIVEL")->setEditable(false);
    // All columns are compared because more than one may show the same field. The level
    // description is left out by name, or this loop could undo the choice made just above.
    for (const char* campo : colunasFechadas(aba.tributo))
        for (widgets::GridColumn* c : g.columns())
            if (c->fieldName() == campo && c->objectName() != prefixo + "DESCRICAO_REGRA_NIVEL") c->setEditable(false);
    // Open for a new rule and for a modified one, unlike the level and the scope.
    for (const char* campo : colunasDeValores(aba.tributo))
        if (widgets::GridColumn* c = g.columnByFieldName(campo)) c->setEditable(editando);
    HabilitarColunasPorNivel();
}

// Closes the four scope columns and then opens those the level uses. It acts on the tab being
// shown, and does nothing when that is not a rule tab.
void TF_ParametrosIBS_CBS_IS::HabilitarColunasPorNivel() {
    AbaRegras* aba = abaAtiva();
    if (!aba) return;
    widgets::DataGrid& g = *aba->grade;
    std::array<widgets::GridColumn*, 4> colunas{};
    for (size_t i = 0; i < kEscopo.size(); ++i) {
        colunas[i] = g.columnByFieldName(kEscopo[i]);
        if (colunas[i]) colunas[i]->setEditable(false);
    }
    db::Query& q = *aba->regras;
    // Leaving here keeps the scope closed: the state, city, CNAE and NCM of a stored rule are not
    // changed in the grid.
    if (q.state() != db::DatasetState::Insert) return;
    // A new rule has no open scope column until its level is known.
    const db::Field* nivel = q.findField("NIVEL");
    if (!nivel || nivel->isNull()) return;
    const taxparams::Escopo e = taxparams::escopoDoNivel(aba->tributo, nivel->asInteger());
    // Same order as kEscopo, since the index links the two. A level that uses the state and the
    // CNAE opens columns 0 and 2 and leaves 1 and 3 closed.
    const bool abre[4] = {e.uf, e.municipio, e.cnae, e.ncm};
    for (size_t i = 0; i < colunas.size(); ++i)
        if (colunas[i] && abre[i]) colunas[i]->setEditable(true);
}

// ---- buttons

void TF_ParametrosIBS_CBS_IS::Btn_NovoIBSClick() { novo(ibs_); }
void TF_ParametrosIBS_CBS_IS::Btn_NovoCBSClick() { novo(cbs_); }
void TF_ParametrosIBS_CBS_IS::Btn_ModificaIBSClick() { modifica(ibs_); }
void TF_ParametrosIBS_CBS_IS::Btn_ModificaCBSClick() { modifica(cbs_); }
void TF_ParametrosIBS_CBS_IS::Btn_GravarIBSClick() { grava(ibs_); }
void TF_ParametrosIBS_CBS_IS::Btn_GravarCBSClick() { grava(cbs_); }
void TF_ParametrosIBS_CBS_IS::Btb_CancelarIBSClick() { cancela(ibs_); }
void TF_ParametrosIBS_CBS_IS::Btb_CancelarCBSClick() { cancela(cbs_); }
void TF_ParametrosIBS_CBS_IS::Btn_ExcluirIBSClick() { exclui(ibs_); }
void TF_ParametrosIBS_CBS_IS::Btn_ExcluirCBSClick() { exclui(cbs_); }

// Does nothing while a row is being entered, so a second click does not start another one. The
// focus goes to the level, which must be given before any scope column opens.
void TF_ParametrosIBS_CBS_IS::novo(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    if (q.editing()) return;
    // Comes before the focus call, because the level column is editable only in the Insert state.
    q.insert();
    aba.grade->focusColumn(aba.grade->columnByName(taxparams::prefixoDaGrade(aba.tributo) + "DESCRICAO_REGRA_NIVEL"));
}

void TF_ParametrosIBS_CBS_IS::modifica(AbaRegras& aba) {
    db::Query& q = *aba.regras;
    // An empty list has no row to change (editing it would start a new one).
    if (q.editing() || !q.active() || q.isEmpty()) return;
    q.edit();
}

// Posts only a row in editing. Nothing is caught here, so an error raised by post() reaches the
// caller.
void TF_ParametrosIBS_CBS_IS::grava(AbaRegras& aba) {
    if (aba.regras->editing()) aba.regras->post();
}

void TF_ParametrosIBS_CBS_IS::cancela(AbaRegras& aba) {
    if (aba.regras->editing()) aba.regras->cancel();
}

// ---- delete

void TF_ParametrosIBS_CBS_IS::exclui(AbaRegras& aba) {
    // Only marked rows are deleted. The focused row does not count unless it is marked, and with
    // no mark the question below is not asked.
    if (ContarSelecionados() == 0) {
        app::showMessage(app::MessageKind::Information,
                         QString::fromUtf8("Não foi selecionado um registro para excluir"));
        return;
    }
    if (!app::confirm(QString::fromUtf8("Deseja realmente excluir os registros selecionados?"))) return;

    db::Query& q = *aba.regras;
    // The keys of the marked rows first: deleting rows moves the others.
    const std::vector<db::Variant> chaves = chavesMarcadas(aba);

    struct Restaura {
        TF_ParametrosIBS_CBS_IS& tela;
        AbaRegras& aba;
        int registro;
        ~Restaura() {
            tela.Pn_StatusMensagem->hide();
            db::Query& q = *aba.regras;
            // Nothing may escape from here: an exception leaving a destructor ends the program. If
            // the old position cannot be restored, the remaining steps still run.
            try {
                // A failed write left a row in editing: moving would post it and send the same write again.
                if (q.active() && !q.editing()) q.setRecNo(registro);
            } catch (...) {
            }
            // Comes after the move, so the grid is redrawn with the final row already current.
            q.enableControls();
            tela.atualizarEstado(aba);
        }
    };
    q.disableControls();
    // The row number is taken before the first locate moves the dataset. The guard then restores
    // the screen on a normal end and after an error alike.
    const Restaura restaura{*this, aba, q.recNo()};
    if (q.recordCount() > 0)
        ExibirMensagemStatus(QString::fromUtf8(aba.tributo == Tributo::IBS ? "Excluindo os registros IBS selecionados..."
                                                                            : "Excluindo os registros CBS selecionados..."));
    // A key no longer found is skipped and the loop goes on: with keys 10, 20 and 30 and 20 gone,
    // 10 and 30 are removed. An exception from remove() ends the loop, and the rows already
    // removed stay removed.
    for (const db::Variant& chave : chaves)
        if (q.locate(aba.chave, chave)) q.remove();  // the delete hook writes it at once
    // Pending events are handled while the controls are still disabled, since the guard runs only
    // after this line.
    app::processMessages();
}
