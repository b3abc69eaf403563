// "Qual regra se aplica?": for an operation typed or searched by the user
// (destination state, municipality, CNAE, NCM/NBS, date), the IBS and CBS
// rule in force and every other rule that matches, as taxparams/resolver.h
// finds them.
//
// The state, municipality and NCM/NBS searches are the parameter screen's
// own (PesquisarUF, PesquisarMunicipio, PesquisarNCM); F3 in their boxes
// searches too and Delete empties them. The date starts at today's server
// date. "&Simular" (or Enter in the date or value box) shows, per tax, the
// applicable rule (level name, scope, validity, cClassTrib, CST, rates, base)
// or the conflict or the absence of one, and all matches in a grid. With a
// "Valor da operação" it shows the amounts too (base, IBS UF, IBS Município
// and IBS total; CBS) and the calculation line by line, as
// taxparams/valores.h computes them; without an applicable rule, or with an
// ad rem base, the calculation box says why there is no amount. A double click
// on a rule of a grid ends the dialog with OK; regraEscolhida() then tells
// which one.
//
// The screen given must outlive the dialog. Each use creates its own dialog.
// GUI thread only.
#pragma once

#include "platform/db/query.h"
#include "forms/baseforms.h"
#include "taxparams/decimal.h"
#include "taxparams/resolver.h"

#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableWidget;
class TF_ParametrosIBS_CBS_IS;

namespace widgets {
class LookupComboBox;
}

class TF_ParametrosIBS_CBS_IS_Simulacao : public TFilter5 {
    Q_OBJECT
public:
    explicit TF_ParametrosIBS_CBS_IS_Simulacao(TF_ParametrosIBS_CBS_IS* tela);
    ~TF_ParametrosIBS_CBS_IS_Simulacao() override;

    struct Escolhida {
        taxparams::Tributo tributo;
        double id;
    };
    // The rule double-clicked, when the dialog ended that way.
    std::optional<Escolhida> regraEscolhida() const { return escolhida_; }

    // The operation as the boxes hold it. A date that does not read shows
    // "Data da operação inválida. Informe no formato dd/mm/aaaa." and aborts.
    taxparams::Operacao operacao();
    // The "Valor da operação", nullopt when the box is empty. A value that
    // does not read (or is negative, or has more than 13 integer digits)
    // shows "Valor da operação inválido. ..." and aborts, the box focused.
    std::optional<taxparams::Decimal> valorDaOperacao();

    // ---- handlers
    void FormShow();
    void Spb_UFClick();
    void Spb_MunicipioClick();
    void Spb_NCMClick();
    void Edt_UFExit();
    // "&Simular": resolves the operation for both taxes and shows the result.
    void SpeedButton2Click(QObject* Sender) override;
    // Enter in the date or value box is "&Simular".
    void FormKeyPress(QObject* Sender, QChar& Key) override;
    void Grd_RegrasDblClick(taxparams::Tributo Imposto, int Linha);

    // ---- components
    QGroupBox* Grp_Operacao = nullptr;
    QLineEdit* Edt_UF = nullptr;
    QToolButton* Spb_UF = nullptr;
    QLineEdit* Edt_Municipio = nullptr;
    QToolButton* Spb_Municipio = nullptr;
    widgets::LookupComboBox* LkC_CNAE = nullptr;
    QLineEdit* Edt_NCM = nullptr;
    QToolButton* Spb_NCM = nullptr;
    QLineEdit* Edt_Data = nullptr;
    QLineEdit* Edt_Valor = nullptr;
    db::Query Qr_CNAE{"Qr_CNAE"};

    // One per tax: the applicable rule's summary and details, and the grid of matches.
    struct Resultado {
        QGroupBox* grupo = nullptr;
        QLabel* situacao = nullptr;  // Lbl_SituacaoIBS / Lbl_SituacaoCBS
        QLabel* nivel = nullptr;     // Txt_NivelIBS ...
        QLabel* escopo = nullptr;
        QLabel* vigencia = nullptr;
        QLabel* cClassTrib = nullptr;
        QLabel* cst = nullptr;
        QLabel* aliquotas = nullptr;
        QLabel* reducao = nullptr;
        QLabel* efetiva = nullptr;
        QLabel* base = nullptr;
        // Amounts for the value of the operation: Txt_ValorBaseIBS, Txt_ValorUFIBS,
        // Txt_ValorMunicipioIBS, Txt_ValorIBS; Txt_ValorBaseCBS, Txt_ValorCBS.
        QLabel* valorBase = nullptr;
        QLabel* valorUF = nullptr;         // IBS only
        QLabel* valorMunicipio = nullptr;  // IBS only
        QLabel* valor = nullptr;
        QPlainTextEdit* memoria = nullptr;  // Txt_MemoriaIBS / Txt_MemoriaCBS
        QTableWidget* grade = nullptr;  // Grd_RegrasIBS / Grd_RegrasCBS
        std::vector<taxparams::RegraEncontrada> regras;
    };
    Resultado IBS;
    Resultado CBS;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QGroupBox* montarResultado(Resultado& r, const QString& tributo);
    void mostrar(Resultado& r, const char* tributo, const std::optional<taxparams::Decimal>& valor);
    void mostrarValores(Resultado& r, const std::optional<taxparams::Decimal>& valor);
    void limparResultados();

    TF_ParametrosIBS_CBS_IS* tela_;
    db::Variant municipio_;
    db::Variant ncm_;
    std::optional<Escolhida> escolhida_;
    bool mostrado_ = false;
};
