// One rule tab of the parameter screen (IBS or CBS): its rule dataset, level
// list and write statements, its page with the grid, the rule buttons, the
// legend and the marking bar, and everything a rule goes through there —
// the cells' hooks while it is typed, the save checks and the conflict check,
// the write, the marks, the delete of marked rules, the copy and the colours.
//
// The screen makes two and keeps the lists both share (CNAE, classifications)
// and its screen-wide services (the wait panel, the searches, the write of a
// dataset's cache). Grid and dataset events reach the tab's handlers directly.
// GUI thread only.
#pragma once

#include "platform/db/query.h"
#include "platform/db/updatesql.h"
#include "taxparams/conflitos.h"
#include "taxparams/niveis.h"

#include <optional>
#include <string>
#include <vector>

class QToolButton;
class QWidget;
class TF_ParametrosIBS_CBS_IS;

namespace widgets {
class DataGrid;
class GridColumn;
struct CellInfo;
struct CellStyle;
}  // namespace widgets

namespace taxparams {

// Where a copy puts the marked rules: what the copy dialog fixed; the rest
// comes from each rule.
struct DestinoDaCopia {
    std::optional<int64_t> nivel;
    std::optional<std::string> uf;
    std::optional<double> municipio;
    std::optional<double> cnae;
    std::optional<double> ncm;
};

class AbaRegras {
public:
    // The datasets take the names the screen's components have ("Qr_IBS",
    // "Qr_RegraIBS", ...); the screen registers them.
    AbaRegras(TF_ParametrosIBS_CBS_IS& tela, Tributo tributo);
    ~AbaRegras();
    AbaRegras(const AbaRegras&) = delete;
    AbaRegras& operator=(const AbaRegras&) = delete;

    // Builds the page under parent ("TbS_IBS" / "TbS_CBS") with its grid and buttons.
    QWidget* montar(QWidget* parent);
    // Gives the datasets their statements and binds every event to the tab.
    void preparar();

    Tributo tributo() const { return tributo_; }
    bool ibs() const { return tributo_ == Tributo::IBS; }
    db::Query& regras() { return regras_; }
    const db::Query& regras() const { return regras_; }
    db::Query& niveis() { return niveis_; }
    db::UpdateSql& escrita() { return escrita_; }
    QWidget* pagina() const { return pagina_; }
    widgets::DataGrid* grade() const { return grade_; }
    // The key field ("ID_PARAMETROS_IBS") and its sequence.
    const char* chave() const;
    const char* sequencia() const;
    // The id of the current row, or 0 when there is none stored.
    double idAtual();

    // Reads the levels and then the rules again (showing the tab).
    void abrir();
    // Buttons and cells after a state change of the rule dataset.
    void atualizarEstado();
    // Opens the scope cells the row's level carries, only while a row is being
    // inserted; closes the others.
    void habilitarColunasPorNivel();

    void novo();
    void modifica();
    void grava();
    void cancela();
    // Deletes the marked rules after a Yes; each deletion is written at once
    // in its own transaction; a failure ends the loop, the ones before stay.
    void exclui();
    // Esc: cancels the rule being typed, through the Cancel button.
    bool cancelarEdicao();

    bool haAlteracoesPendentes() const;
    void descartarAlteracoes();

    // Marks (screen state kept with the loaded rows, never written).
    int contarMarcadas() const;
    std::vector<db::Variant> chavesMarcadas() const;
    // The loaded rows that are marked, in grid order.
    std::vector<int> linhasMarcadas() const;
    // 0 marks all, 1 unmarks all, 2 inverts; one repaint at the end.
    void alterarSelecao(int modo);

    // The conflict check of a candidate on this tab's tax.
    bool existeConflito(const RegraCandidata& regra) const;
    // The current row as a candidate: its level, carried keys, key and period.
    RegraCandidata regraAtual();

    // Copies the marked rules to the destination, all or nothing.
    void copiarMarcadas(const DestinoDaCopia& destino);

private:
    widgets::GridColumn* coluna(const char* nome) const;
    void focar(const char* nome);  // a column by its name without the prefix
    bool editando() const { return regras_.editing(); }

    void ligarGrade();
    void ligarEdicao();
    void ligarBotoes();

    // dataset hooks
    void aposAbrir();
    void aposInserir();
    void aposEditar();
    void antesDeGravar();
    void aposGravar();
    void aposExcluir();

    // cell hooks
    void nivelValidado(db::Variant& valor);
    void nivelFechado();
    void ufPesquisada();
    void ufDigitada(db::Variant& valor);
    void ufAlterada(const db::Variant& uf);
    void municipioPesquisado();
    void municipioDigitado(db::Variant& valor);
    void cnaeAbrindo();
    void cnaeFechado();
    void ncmPesquisado();
    void ncmDigitado(db::Variant& valor);
    void classificacaoValidada(db::Variant& valor);
    void classificacaoFechada();
    void aliquotaDigitada(const char* campo, db::Variant& valor);
    void recalcularAliquotas();
    void escreverAliquotasIBS(double uf, double municipio, double reducao, std::optional<double> ufEfetiva);

    // save checks
    void verificarRegra();
    void limparChavesForaDoNivel();

    void pintarCelula(const widgets::CellInfo& info, widgets::CellStyle& st) const;

    TF_ParametrosIBS_CBS_IS& tela_;
    const Tributo tributo_;
    db::Query regras_;
    db::Query niveis_;
    db::UpdateSql escrita_;
    // The conflict check's query, kept between checks: a copy checks rule
    // after rule with the same text, read once.
    mutable db::Query conflito_;
    QWidget* pagina_ = nullptr;
    widgets::DataGrid* grade_ = nullptr;
    QToolButton* novo_ = nullptr;
    QToolButton* modifica_ = nullptr;
    QToolButton* exclui_ = nullptr;
    QToolButton* grava_ = nullptr;
    QToolButton* cancela_ = nullptr;
    // The last state the state cell found registered (typed or chosen) in
    // the rule being typed; empty when none.
    std::string ufCadastrada_;
};

}  // namespace taxparams
