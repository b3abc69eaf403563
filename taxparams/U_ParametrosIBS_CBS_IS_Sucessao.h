// "Sucessão de regras": the first day of new rates for the marked rules of a
// tab, and the new rates: typed (IBS: state and municipality; CBS: the rate),
// kept, or recomputed from each rule's classification. "&Suceder" checks what
// was typed and lists the marked rules that cannot be succeeded on that day
// (Grd_Recusadas), before anything is written; the user then leaves them out
// (Yes) or stays in the dialog (No) to change the day or leave with "&Sair".
//
// The caller gives the tax, the marked rules (read by taxparams/sucessao.h)
// and the default day, shows the dialog modally and, after OK, reads pedido()
// and aSuceder(). Writes nothing. GUI thread only.
#pragma once

#include "forms/baseforms.h"
#include "taxparams/sucessao.h"

#include <vector>

class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeWidget;

class TF_ParametrosIBS_CBS_IS_Sucessao : public TFilter5 {
    Q_OBJECT
public:
    TF_ParametrosIBS_CBS_IS_Sucessao(QWidget* parent, taxparams::Tributo tributo,
                                     std::vector<taxparams::RegraVigente> regras, db::DateTime diaSugerido);
    ~TF_ParametrosIBS_CBS_IS_Sucessao() override;

    // What was chosen (after OK).
    taxparams::PedidoDeSucessao pedido() const { return pedido_; }
    // The marked rules less those left out (after OK).
    const std::vector<taxparams::RegraVigente>& aSuceder() const { return aSuceder_; }

    // "&Suceder": validates, lists the rules that cannot be succeeded and asks
    // whether to leave them out; then ends the dialog with OK.
    void SpeedButton2Click(QObject* Sender) override;

    QLabel* Lbl_Regras = nullptr;
    QLineEdit* Edt_Data = nullptr;
    QRadioButton* Rb_Informadas = nullptr;
    QRadioButton* Rb_Mantidas = nullptr;
    QRadioButton* Rb_Recalculadas = nullptr;
    QLineEdit* Edt_AliquotaUF = nullptr;         // IBS
    QLineEdit* Edt_AliquotaMunicipio = nullptr;  // IBS
    QLineEdit* Edt_Aliquota = nullptr;           // CBS
    QTreeWidget* Grd_Recusadas = nullptr;

private:
    void habilitarAliquotas();
    // A typed rate, or a warning naming the field and the focus on it.
    bool lerAliquota(QLineEdit* campo, const char* nome, taxparams::Decimal& destino);

    taxparams::Tributo tributo_;
    std::vector<taxparams::RegraVigente> regras_;
    std::vector<taxparams::RegraVigente> aSuceder_;
    taxparams::PedidoDeSucessao pedido_;
};
