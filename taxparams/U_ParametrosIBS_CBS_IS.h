// The "Parâmetros IBS/CBS/IS" screen: IBS and CBS rules in banded grids,
// a notice on the IS tab and the general tax-reform parameters.
//
// Data. Each rule tab (taxparams::AbaRegras) owns its rule dataset, level
// list and write statements (Qr_IBS, Qr_RegraIBS, Upd_IBS; the same for CBS);
// the screen owns what the tabs share or the general tab shows (Qr_Config,
// the CNAE and classification lists, the two conflict statements, updConfig).
// All run on the module's database (session::kDatabaseName). The rule datasets cache every change: a change reaches
// the database only through GravarAlteracoes, in one transaction. Reopening
// a dataset (tab change, refresh) or closing the screen drops what is still
// pending.
//
// Life. The host's export creates the screen through the application
// object's form factory and calls ExibeTela. A modeless screen frees itself
// when closed; the export frees a modal one. Every handler runs inside the
// application's guard: a failed check shows its message and stops silently;
// any other failure goes to the module's error handler.
//
// The screen is a consult form (toolbar with "&Sair", "&Localizar" and the
// copy button "&Copiar"; Esc closes). Every named component carries its name
// as objectName; dataset() hands out the datasets by name. GUI thread only.
#pragma once

#include "platform/db/query.h"
#include "platform/db/updatesql.h"
#include "forms/baseforms.h"
#include "taxparams/aba_regras.h"

#include <QPointer>

#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace widgets {
class DataGrid;
class WaitPanel;
}  // namespace widgets
namespace taxparams {
struct CodigoAfetado;
}

class TF_ParametrosIBS_CBS_IS : public TF_Consult_Form5, private db::DatasetListener {
    Q_OBJECT
public:
    explicit TF_ParametrosIBS_CBS_IS(QWidget* parent = nullptr);
    ~TF_ParametrosIBS_CBS_IS() override;

    // Reads the server time (a failure propagates and nothing is shown). Modeless:
    // shows the screen and returns; the screen frees itself when closed. Modal:
    // shows the warning "Data/hora do servidor é muito diferente do computador
    // local." when the clocks differ by more than three hours, else runs the
    // screen until it closes. The caller frees a modal screen.
    void ExibeTela(bool Modal);

    // ---- the two rule tabs (their datasets are "Qr_IBS", "Qr_RegraIBS", "Qr_CBS", "Qr_RegraCBS")
    taxparams::AbaRegras& abaIBS() { return ibs_; }
    taxparams::AbaRegras& abaCBS() { return cbs_; }
    taxparams::AbaRegras& aba(taxparams::Tributo t) { return t == taxparams::Tributo::IBS ? ibs_ : cbs_; }
    // The rule tab shown, or null on the IS and general tabs.
    taxparams::AbaRegras* abaAtiva();

    // ---- datasets shared by the tabs or of the general tab (named as components)
    db::Query Qr_Config{"Qr_Config"};
    db::Query Qr_CNAE{"Qr_CNAE"};
    db::Query Qr_cClassiTrib{"Qr_cClassiTrib"};
    db::Query Q_RegraExistente_IBS{"Q_RegraExistente_IBS"};
    db::Query Q_RegraExistente_CBS{"Q_RegraExistente_CBS"};
    db::UpdateSql updConfig;

    // ---- form fields
    // Keys the copy of marked rules works with.
    double V_ID_PARAMETROS_IBS = 0;
    double V_ID_PARAMETROS_CBS = 0;

    // ---- screen-wide methods
    // Writes every pending cached change of a rule dataset and clears the
    // cache: in a transaction of its own, committed here, or inside the
    // caller's open transaction, which is left to the caller. On failure its
    // own transaction is rolled back (a caller's is left as it is) and the
    // error goes on. A change whose rule another user removed meanwhile is
    // dropped from the cache (the row leaves the dataset); otherwise the
    // dataset goes back into editing on its current row and the whole cache
    // stays, so the same changes go again with the next write.
    void GravarAlteracoes(db::Dataset& DataSet);
    // Reloads an open dataset keeping its record number (display frozen
    // meanwhile, restored also on failure); opens a closed one.
    void ReabrirMantendoPosicao(db::Dataset& DataSet);
    // The wait panel with "Aguarde...", centred in the window.
    void ExibirPainelAguarde();
    // Shows a text in the wait panel (showing the panel first when hidden).
    void ExibirMensagemStatus(const QString& Mensagem);
    // Marked rows of the active tab's grid (0 on the IS and general tabs).
    int ContarSelecionados();
    // Marks on the active rule tab: 0 marks all, 1 unmarks all, 2 inverts.
    // A mark is screen state kept with the loaded row: nothing is read or
    // written, no row enters editing; the grid repaints once at the end.
    void AlterarSelecao(int Modo);
    // Opens the scope columns of the active tab's grid that the row's level
    // carries, only while a row is being inserted; closes the others.
    void HabilitarColunasPorNivel();
    // A value chosen in a search: the value stored and the text the row shows.
    struct Escolha {
        db::Variant valor;
        db::Variant texto;
    };
    // The searches of rule editing (the search dialog); nullopt when the user cancels.
    std::optional<db::Variant> PesquisarUF();
    // Cities of the state; with no state, says so and chooses nothing.
    std::optional<Escolha> PesquisarMunicipio(const db::Variant& uf);
    // Product classifications valid today: the id and the NCM (or NBS) code.
    std::optional<Escolha> PesquisarNCM();
    // Rate formulas, evaluated by the database: |rate - rate * reduction / 100|
    // and |state + municipal|. Empty values are 0.
    double CalcularAliquotaEfetiva(double Aliquota, double AliquotaReducao);
    double SomarAliquotas(double AliquotaUF, double AliquotaMunicipio);
    // True when a stored rule of the active tab's tax conflicts with the
    // candidate: same level, equal carried scope keys (an empty state or a 0
    // matches any), another key, a validity period sharing a day. Mode "N"
    // takes the period of the active tab's current row; any other mode is
    // the period from today's server date with no end (a copy). Every value
    // is bound; database errors propagate.
    bool ExisteRegraConflitante(int64_t Nivel, const std::string& UF, double Id, double Municipio, double CNAE,
                                double Classificacao, const std::string& Modo);

    // ---- event handlers (each runs inside the application's guard when Qt calls it)
    void FormShow(QObject* Sender) override;
    void PgC_ParametrosChange();
    void B_LocalizaClick(QObject* Sender) override;
    // Esc: cancels the rule being edited on the tab shown; otherwise closes.
    void Sair1Click(QObject* Sender) override;
    // "Si&mular": the dialog "Qual regra se aplica?"; a rule double-clicked
    // there becomes the current row of its tab (the tab is shown and reloaded).
    void b_SimularClick();
    // "&Histórico": the changes of the focused rule and of its tab; a rule
    // restored there becomes the current row of the tab (reloaded).
    void b_HistoricoClick();
    // "&Copiar": copies the marked rules of the active tab to the destination
    // chosen in the copy dialog, all or nothing; the tab is read again at the end.
    void b_detalheClick(QObject* Sender);
    // "S&ucessão": new rates from a day for the marked rules of the active tab
    // (taxparams/sucessao.h), all or nothing; afterwards the tab is read again
    // with the focus on the same rule, and the marks are gone.
    void b_SucessaoClick();
    void Spb_SituacaoTributariaDevClick();
    // "Atualizar tabela cClassTrib...": a new official table reviewed in its
    // dialog and applied; then the rules that copied a reduction it changed
    // may be succeeded from its publication day with recomputed rates.
    void Btn_AtualizarTabelaCClassTribClick();  // screen_tabela.cpp
    // Returns true when it handled the key (F3 acts as the search button).
    bool Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVKeyDown(int Key);
    void Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing with a rule being edited, or changes not written, asks first
    // (default: stay); closing with nothing pending asks nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    // A rule tab is part of the screen: it enables the copy button.
    friend class taxparams::AbaRegras;

    void montarTela();
    QWidget* montarAbaIS();
    QWidget* montarAbaParametrosGerais();
    void prepararDados();

    bool haAlteracoesPendentes() const;
    void descartarAlteracoes();
    void escreverCST(const std::string& codigo);
    void sucederRegrasDeReducoesAlteradas(const std::vector<taxparams::CodigoAfetado>& codigos, db::DateTime dia);
    void mostrarConfig();
    void datasetReset(db::Dataset&) override { mostrarConfig(); }
    void rowChanged(db::Dataset&, int) override { mostrarConfig(); }
    void currentChanged(db::Dataset&) override { mostrarConfig(); }

    taxparams::AbaRegras ibs_;
    taxparams::AbaRegras cbs_;

public:
    // ---- components (owned by the screen's widget tree; the toolbar's come from the base form)
    QTabWidget* PgC_Parametros = nullptr;
    QWidget* TbS_IBS = nullptr;
    QWidget* TbS_CBS = nullptr;
    QWidget* TbS_IS = nullptr;
    QWidget* TbS_ParametrosGerais = nullptr;
    widgets::DataGrid* Grd_IBS = nullptr;
    widgets::DataGrid* Grd_CBS = nullptr;
    widgets::DataGrid*& View_IBS = Grd_IBS;  // the grid is also its view
    widgets::DataGrid*& View_CBS = Grd_CBS;
    QLineEdit* Edt_INICIO_REFORMA_TRIBUTARIA = nullptr;
    QLineEdit* Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV = nullptr;
    QToolButton* Spb_SituacaoTributariaDev = nullptr;
    QToolButton* Btn_AtualizarTabelaCClassTrib = nullptr;  // general tab, below the CST for returns
    QLabel* Txt_DESCRICAO_SITUACAO_TRIBUTARIA = nullptr;
    widgets::WaitPanel* Pn_StatusMensagem = nullptr;
    QToolButton* b_Simular = nullptr;  // in the toolbar, right after "&Copiar"
    QToolButton* b_Historico = nullptr;  // right after "Si&mular"
    QToolButton* b_Sucessao = nullptr;  // right before "&Copiar"
};

// The most recently created screen; cleared when that screen is freed.
extern QPointer<TF_ParametrosIBS_CBS_IS> F_ParametrosIBS_CBS_IS;
