// The "Parâmetros IBS/CBS/IS" screen: IBS and CBS rules in banded grids,
// a notice on the IS tab and the general tax-reform parameters.
//
// Data. The screen owns its datasets (Qr_IBS, Qr_CBS, Qr_Config, the level,
// CNAE and classification lists, the two conflict statements) and their
// write statements (Upd_IBS, Upd_CBS, updConfig); all run on the database
// named "Data_Base". The rule datasets cache every change: a change reaches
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

#include "db/query.h"
#include "db/updatesql.h"
#include "forms/baseforms.h"
#include "taxparams/niveis.h"

#include <QPointer>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QTabWidget;
class QToolButton;

namespace widgets {
class DataGrid;
class GridColumn;
class WaitPanel;
struct CellInfo;
struct CellStyle;
}  // namespace widgets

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

    // ---- datasets (named as components; dataset(name) finds them, without case)
    db::Query Qr_IBS{"Qr_IBS"};
    db::Query Qr_CBS{"Qr_CBS"};
    db::Query Qr_Config{"Qr_Config"};
    db::Query Qr_RegraIBS{"Qr_RegraIBS"};
    db::Query Qr_RegraCBS{"Qr_RegraCBS"};
    db::Query Qr_CNAE{"Qr_CNAE"};
    db::Query Qr_cClassiTrib{"Qr_cClassiTrib"};
    db::Query Q_RegraExistente_IBS{"Q_RegraExistente_IBS"};
    db::Query Q_RegraExistente_CBS{"Q_RegraExistente_CBS"};
    db::UpdateSql Upd_IBS;
    db::UpdateSql Upd_CBS;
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

    // Buttons and columns of a rule tab after a state change of its dataset.
    void AtualizarEstadoIBS();
    void AtualizarEstadoCBS();

    // ---- event handlers (each runs inside the application's guard when Qt calls it)
    void FormShow(QObject* Sender) override;
    void PgC_ParametrosChange();
    void B_LocalizaClick(QObject* Sender) override;
    // Esc: cancels the rule being edited on the tab shown; otherwise closes.
    void Sair1Click(QObject* Sender) override;
    // "&Simular": the dialog "Qual regra se aplica?"; a rule double-clicked
    // there becomes the current row of its tab (the tab is shown and reloaded).
    void b_SimularClick();
    // "&Histórico": the changes of the focused rule and of its tab; a rule
    // restored there becomes the current row of the tab (reloaded).
    void b_HistoricoClick();
    void DS_IBSStateChange();
    void DS_CBSStateChange();
    void Btn_NovoIBSClick();
    void Btn_NovoCBSClick();
    void Btn_ModificaIBSClick();
    void Btn_ModificaCBSClick();
    void Btn_GravarIBSClick();
    void Btn_GravarCBSClick();
    void Btb_CancelarIBSClick();
    void Btb_CancelarCBSClick();
    // Delete of the marked rules, after a Yes: each deletion is written at once
    // in its own transaction; a failure ends the loop and the deletions before
    // it stay. The marks themselves are not sent with the deletes.
    void Btn_ExcluirIBSClick();
    void Btn_ExcluirCBSClick();
    void View_IBSSELECIONADOPropertiesEditValueChanged();
    void View_CBSSELECIONADOPropertiesEditValueChanged();
    void b_SelecionarTodos_ICMSClick();
    void b_DesmarcarTodos_ICMSClick();
    void b_InverterSelecao_ICMSClick();
    void SpeedButton1Click();
    void SpeedButton2Click();
    void SpeedButton3Click();
    // Cell colours: red text for an expired classification, white on navy
    // for the selected row, grey where the row's level uses no value, near
    // white where the column cannot be edited now.
    // "&Copiar": copies the marked rules of the active tab to the destination
    // chosen in the copy dialog, all or nothing; the tab is read again at the end.
    void b_detalheClick(QObject* Sender);
    void View_IBSCustomDrawCell(const widgets::CellInfo& info, widgets::CellStyle& style);
    void View_CBSCustomDrawCell(const widgets::CellInfo& info, widgets::CellStyle& style);
    void Spb_SituacaoTributariaDevClick();
    void Btn_AtualizarTabelaCClassTribClick();  // screen_tabela.cpp
    // Returns true when it handled the key (F3 acts as the search button).
    bool Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVKeyDown(int Key);
    void Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit();

    // Rule dataset hooks (the same on both rule datasets): a started row gets its
    // key and start values, every entry into editing stamps the change, a post
    // runs the save checks, and a post and every delete are written at once.
    void Qr_IBSAfterInsert();
    void Qr_CBSAfterInsert();
    void Qr_IBSAfterEdit();
    void Qr_CBSAfterEdit();
    void Qr_IBSBeforePost();
    void Qr_CBSBeforePost();
    void Qr_IBSAfterPost();
    void Qr_CBSAfterPost();
    void Qr_IBSAfterDelete();
    void Qr_CBSAfterDelete();

    // Cell handlers of rule editing (the CBS ones have View_CBS for View_IBS).
    void View_IBSDESCRICAO_REGRA_NIVELPropertiesValidate(db::Variant& Value);
    void View_CBSDESCRICAO_REGRA_NIVELPropertiesValidate(db::Variant& Value);
    void View_IBSDESCRICAO_REGRA_NIVELPropertiesCloseUp();
    void View_CBSDESCRICAO_REGRA_NIVELPropertiesCloseUp();
    void View_IBSUF_DESTINOPropertiesButtonClick();
    void View_CBSUF_DESTINOPropertiesButtonClick();
    void View_IBSUF_DESTINOPropertiesValidate(db::Variant& Value);
    void View_CBSUF_DESTINOPropertiesValidate(db::Variant& Value);
    void View_IBSMUNICIPIO_DESTINOPropertiesButtonClick();
    void View_CBSMUNICIPIO_DESTINOPropertiesButtonClick();
    void View_IBSID_CNAEPropertiesInitPopup();
    void View_CBSID_CNAEPropertiesInitPopup();
    void View_IBSID_CNAEPropertiesCloseUp();
    void View_CBSID_CNAEPropertiesCloseUp();
    void View_IBSID_CLASSIFICACAO_FISCALPropertiesButtonClick();
    void View_CBSID_CLASSIFICACAO_FISCALPropertiesButtonClick();
    void View_IBSID_CCLASSTRIBPropertiesValidate(db::Variant& Value);
    void View_CBSID_cCLASSTRIBPropertiesValidate(db::Variant& Value);
    void View_IBSID_CCLASSTRIBPropertiesCloseUp();
    void View_CBSID_cCLASSTRIBPropertiesCloseUp();
    void View_IBSALIQUOTA_UFPropertiesValidate(db::Variant& Value);
    void View_IBSALIQUOTA_MUNICIPIOPropertiesValidate(db::Variant& Value);
    void View_CBSALIQUOTAPropertiesValidate(db::Variant& Value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Closing with a rule being edited, or changes not written, asks first
    // (default: stay); closing with nothing pending asks nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    // One rule tab: its tax, dataset, grid and buttons.
    struct AbaRegras {
        taxparams::Tributo tributo;
        db::Query* regras = nullptr;
        db::Query* niveis = nullptr;
        db::UpdateSql* escrita = nullptr;
        const char* sequencia = nullptr;
        const char* chave = nullptr;
        QWidget* pagina = nullptr;
        widgets::DataGrid* grade = nullptr;
        QToolButton* novo = nullptr;
        QToolButton* modifica = nullptr;
        QToolButton* exclui = nullptr;
        QToolButton* grava = nullptr;
        QToolButton* cancela = nullptr;
    };

    void montarTela();
    void montarAbaRegras(AbaRegras& aba, const QString& sufixo);
    QWidget* montarAbaIS();
    QWidget* montarAbaParametrosGerais();
    void prepararDados();
    void prepararRegras(AbaRegras& aba);

    AbaRegras* abaAtiva();
    void atualizarEstado(AbaRegras& aba);
    void novo(AbaRegras& aba);
    void modifica(AbaRegras& aba);
    void grava(AbaRegras& aba);
    void cancela(AbaRegras& aba);
    void exclui(AbaRegras& aba);
    void marcaAlterada(AbaRegras& aba);
    void aposAbrir(AbaRegras& aba);
    void aposInserir(AbaRegras& aba);
    void aposEditar(AbaRegras& aba);
    void antesDeGravar(AbaRegras& aba);
    void aposGravar(AbaRegras& aba);
    int contarMarcadas(const AbaRegras& aba) const;
    std::vector<db::Variant> chavesMarcadas(const AbaRegras& aba) const;
    void ligarMarcas(AbaRegras& aba);
    void ligarCopia();
    void copiarMarcadas(AbaRegras& aba, std::optional<int64_t> nivel, std::optional<std::string> uf,
                        std::optional<double> municipio, std::optional<double> cnae, std::optional<double> ncm);
    void pintarCelula(const AbaRegras& aba, const widgets::CellInfo& info, widgets::CellStyle& st) const;

    // Rule editing (screen_editing.cpp) and the save checks (screen_checks.cpp).
    void ligarEdicao(AbaRegras& aba);
    widgets::GridColumn* coluna(AbaRegras& aba, const char* nome);
    void focarColuna(AbaRegras& aba, const char* nome);
    bool inserindoOuEditando(const AbaRegras& aba) const;
    void nivelValidado(AbaRegras& aba, db::Variant& valor);
    void nivelFechado(AbaRegras& aba);
    void ufPesquisada(AbaRegras& aba);
    void ufDigitada(AbaRegras& aba, db::Variant& valor);
    void ufAlterada(AbaRegras& aba, const db::Variant& uf);
    void municipioPesquisado(AbaRegras& aba);
    void municipioDigitado(AbaRegras& aba, db::Variant& valor);
    void cnaeAbrindo(AbaRegras& aba);
    void cnaeFechado(AbaRegras& aba);
    void ncmPesquisado(AbaRegras& aba);
    void ncmDigitado(AbaRegras& aba, db::Variant& valor);
    void classificacaoValidada(AbaRegras& aba, db::Variant& valor);
    void classificacaoFechada(AbaRegras& aba);
    void aliquotaDigitada(AbaRegras& aba, const char* campo, db::Variant& valor);
    void recalcularAliquotas(AbaRegras& aba);
    void verificarRegra(AbaRegras& aba);
    void limparChavesForaDoNivel(AbaRegras& aba);

    bool haAlteracoesPendentes() const;
    void descartarAlteracoes();
    void escreverCST(const std::string& codigo);
    void mostrarConfig();
    void datasetReset(db::Dataset&) override { mostrarConfig(); }
    void rowChanged(db::Dataset&, int) override { mostrarConfig(); }
    void currentChanged(db::Dataset&) override { mostrarConfig(); }

    AbaRegras ibs_;
    AbaRegras cbs_;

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
};

// The most recently created screen; cleared when that screen is freed.
extern QPointer<TF_ParametrosIBS_CBS_IS> F_ParametrosIBS_CBS_IS;
