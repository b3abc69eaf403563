// "Copiar Regras de IBS e CBS": where the marked rules of a tab are copied
// to. Five rows, each a check box and a lookup shown while it is checked:
// the level and the four scope keys (state, city, CNAE, NCM/NBS). Choosing
// a level checks the keys it carries and disables the others; "&Copiar"
// checks them again and asks for every checked one still empty.
//
// The caller sets TipoImposto (0 IBS, 1 CBS) before showing it modally, then
// reads destino(). Each copy creates its own dialog. GUI thread only.
#pragma once

#include "platform/db/query.h"
#include "forms/baseforms.h"
#include "taxparams/aba_regras.h"

#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QGroupBox;

namespace widgets {
class LookupComboBox;
}

class TF_ParametrosIBS_CBS_IS_Copia : public TFilter5 {
    Q_OBJECT
public:
    explicit TF_ParametrosIBS_CBS_IS_Copia(QWidget* parent = nullptr);
    ~TF_ParametrosIBS_CBS_IS_Copia() override;

    // 0 IBS, 1 CBS; set before the dialog is shown.
    int TipoImposto = 0;

    // What the user chose: a value for each checked row (from the current row
    // of its list), nothing for an unchecked one.
    using Destino = taxparams::DestinoDaCopia;
    Destino destino();

    // What a marked rule keeps of its own where a box stays unchecked: its
    // level, state and city, and the state that city belongs to. Set by the
    // caller before showing: "&Copiar" refuses a copy whose city would lie in
    // another state than the copy's, and asks for the city (or the state).
    struct Origem {
        int64_t nivel = 0;
        std::string uf;
        db::Variant municipio;  // Null: the rule has no city
        std::string ufDoMunicipio;
    };
    std::vector<Origem> Origens;

    void FormShow();
    void AbrirRegras();
    void CbRegraClick();
    void CbUfDestinoClick();
    void CbMunicipioDestinoClick();
    void CbCNAEClick();
    void CbNCMClick();
    void LkbUFDestinoPropertiesCloseUp();
    void LkCRegraPropertiesCloseUp();
    // Checks the keys the level carries for the dialog's tax and unchecks the
    // others; each box is enabled exactly when checked. Levels outside 1 to 6
    // change nothing.
    void AjustarDestinoPorNivel(int64_t Nivel);
    // Checks every key the level carries (never unchecks, never enables).
    void ExigirDestinoPorNivel(int64_t Nivel);
    // "&Copiar": validates, then ends the dialog with OK.
    void SpeedButton2Click(QObject* Sender) override;

    db::Query Qr_RegraIBS{"Qr_RegraIBS"};
    db::Query Qr_RegraCBS{"Qr_RegraCBS"};
    db::Query Qr_Uf{"Qr_Uf"};
    db::Query Qr_Cidade{"Qr_Cidade"};
    db::Query Qr_CNAE{"Qr_CNAE"};
    db::Query Qr_NCM{"Qr_NCM"};

    QGroupBox* GroupBox1 = nullptr;
    QCheckBox* CbRegra = nullptr;
    QCheckBox* CbUfDestino = nullptr;
    QCheckBox* CbMunicipioDestino = nullptr;
    QCheckBox* CbCNAE = nullptr;
    QCheckBox* CbNCM = nullptr;
    widgets::LookupComboBox* LkCRegra = nullptr;
    widgets::LookupComboBox* LkbUFDestino = nullptr;
    widgets::LookupComboBox* LkCMunicipioDestino = nullptr;
    widgets::LookupComboBox* LkC_CNAE = nullptr;
    widgets::LookupComboBox* LkCNCM = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    taxparams::Tributo tributo() const { return TipoImposto == 0 ? taxparams::Tributo::IBS : taxparams::Tributo::CBS; }
    db::Query& regras() { return TipoImposto == 0 ? Qr_RegraIBS : Qr_RegraCBS; }
    // Shows (reopening its list first, when given) or hides a row's lookup.
    void mostrar(QCheckBox* caixa, widgets::LookupComboBox* lookup, db::Query* lista);
    // The state chosen in the dialog; empty while its box is unchecked or none is chosen.
    std::string ufEscolhida() const;
    // Makes the city list offer the chosen state's cities (every city while
    // none is chosen), keeping the chosen city when it is still offered.
    void filtrarCidades();
    // The box to ask for when some copy's city would lie in another state
    // than the copy's; nullptr when every copy's city is in its state.
    QCheckBox* cidadeDeOutroEstado();
    bool mostrado_ = false;
    std::optional<std::string> ufDasCidades_;  // the state the open city list follows
};
