/*
 * Asks for the first day and the new rates with which a set of marked rules of one tax is to be
 * succeeded, and sorts out the rules that cannot be succeeded on that day. The constructor builds
 * the boxes for that tax, and the radio buttons decide whether the rate boxes can be edited. The
 * confirm button reads the date, then the rates, then splits the rules into refused and accepted.
 * Only when all of that passes are the request and the accepted rules stored in pedido_ and
 * aSuceder_; nothing is written to the database here.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS_Sucessao.h"

#include "platform/app/abort.h"
#include "platform/app/messages.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// Format 'f' with no decimals keeps a large id readable: 1234567 gives "1234567", where the
// default format would give "1.23457e+06".
QString chave(double id) { return QString::number(id, 'f', 0); }

const char* nomeDoTributo(taxparams::Tributo t) { return t == taxparams::Tributo::IBS ? "IBS" : "CBS"; }

QLineEdit* campo(QWidget* pai, const char* nome) {
    auto* e = new QLineEdit(pai);
    e->setObjectName(nome);
    return e;
}

}  // namespace

// The list of rules is moved into regras_, so the body must read the member and not the emptied
// parameter, as the count in the label does.
TF_ParametrosIBS_CBS_IS_Sucessao::TF_ParametrosIBS_CBS_IS_Sucessao(QWidget* parent, taxparams::Tributo tributo,
                                                                   std::vector<taxparams::RegraVigente> regras,
                                                                   db::DateTime diaSugerido)
    : TFilter5(parent), tributo_(tributo), regras_(std::move(regras)) {
    const bool ibs = tributo == taxparams::Tributo::IBS;
    setObjectName("F_ParametrosIBS_CBS_IS_Sucessao");
    setWindowTitle(u("Sucessão de regras de ") + nomeDoTributo(tributo));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SpeedButton2->setText(u("&Suceder"));
    SpeedButton2->setToolTip(u("Encerra as regras marcadas na véspera e cria as sucessoras com as novas alíquotas"));
    SpeedButton1->setText(u("&Sair"));

    Lbl_Regras = new QLabel(u("%1 regra(s) de %2 marcada(s): cada uma termina na véspera do dia abaixo e uma regra "
                              "igual começa nesse dia com as novas alíquotas, até o fim da regra antiga.")
                                .arg(regras_.size())
                                .arg(nomeDoTributo(tributo)),
                            clientArea());
    Lbl_Regras->setObjectName("Lbl_Regras");
    Lbl_Regras->setWordWrap(true);
    clientLayout()->addWidget(Lbl_Regras);

    auto* form = new QFormLayout;
    Edt_Data = campo(clientArea(), "Edt_Data");
    // The mask only forces digits into the day, month and year positions. A date such as
    // 99/99/9999 still fits it, so the confirm handler has to parse the text.
    Edt_Data->setInputMask("99/99/9999");
    Edt_Data->setText(u(diaSugerido.date().toDisplay()));
    form->addRow(u("Início das novas alíquotas"), Edt_Data);
    clientLayout()->addLayout(form);

    auto* grupo = new QGroupBox(u("Novas alíquotas"), clientArea());
    grupo->setObjectName("GroupBox1");
    auto* g = new QVBoxLayout(grupo);
    Rb_Informadas = new QRadioButton(u("Informar:"), grupo);
    Rb_Informadas->setObjectName("Rb_Informadas");
    auto* linha = new QHBoxLayout;
    linha->addWidget(Rb_Informadas);
    // Only the boxes of the tax in hand are created: two for IBS, one for CBS. Code that touches
    // the rate boxes must choose by tax or test for null.
    if (ibs) {
        Edt_AliquotaUF = campo(grupo, "Edt_AliquotaUF");
        Edt_AliquotaMunicipio = campo(grupo, "Edt_AliquotaMunicipio");
        linha->addWidget(new QLabel(u("Alíq. UF (%)"), grupo));
        linha->addWidget(Edt_AliquotaUF);
        linha->addWidget(new QLabel(u("Alíq. Município (%)"), grupo));
        linha->addWidget(Edt_AliquotaMunicipio);
    } else {
        Edt_Aliquota = campo(grupo, "Edt_Aliquota");
        linha->addWidget(new QLabel(u("Alíquota (%)"), grupo));
        linha->addWidget(Edt_Aliquota);
    }
    g->addLayout(linha);
    Rb_Mantidas = new QRadioButton(u("Manter as alíquotas de cada regra"), grupo);
    Rb_Mantidas->setObjectName("Rb_Mantidas");
    g->addWidget(Rb_Mantidas);
    Rb_Recalculadas = new QRadioButton(
        u("Recalcular pela Classificação Tributária de cada regra (a redução que ela tem hoje)"), grupo);
    Rb_Recalculadas->setObjectName("Rb_Recalculadas");
    g->addWidget(Rb_Recalculadas);
    // Checked before the signals are connected, so habilitarAliquotas does not run here. It need
    // not, since new boxes start out enabled, which matches this choice.
    Rb_Informadas->setChecked(true);
    clientLayout()->addWidget(grupo);
    for (QRadioButton* b : {Rb_Informadas, Rb_Mantidas, Rb_Recalculadas})
        connect(b, &QRadioButton::toggled, this, [this] { habilitarAliquotas(); });

    auto* recusadas = new QLabel(u("Regras que não podem ser sucedidas nesse dia:"), clientArea());
    clientLayout()->addWidget(recusadas);
    Grd_Recusadas = new QTreeWidget(clientArea());
    Grd_Recusadas->setObjectName("Grd_Recusadas");
    Grd_Recusadas->setRootIsDecorated(false);
    Grd_Recusadas->setHeaderLabels({u("Regra"), u("Motivo")});
    Grd_Recusadas->header()->setStretchLastSection(true);
    Grd_Recusadas->setMinimumHeight(120);
    clientLayout()->addWidget(Grd_Recusadas, 1);
    resize(620, 420);
}

TF_ParametrosIBS_CBS_IS_Sucessao::~TF_ParametrosIBS_CBS_IS_Sucessao() = default;

// Changing the choice fires toggled twice, once for the button left and once for the one chosen.
// Reading the button's state instead of the signal's argument makes the last call settle it
// correctly.
void TF_ParametrosIBS_CBS_IS_Sucessao::habilitarAliquotas() {
    const bool informadas = Rb_Informadas->isChecked();
    for (QLineEdit* e : {Edt_AliquotaUF, Edt_AliquotaMunicipio, Edt_Aliquota})
        if (e) e->setEnabled(informadas);
}

// Writes destino only on success; otherwise it warns, focuses the box and returns false, leaving
// the abort to the caller. The limits are on digits, not on 100%: 999,9999 passes, while 1000
// (four integer digits) and 0,00005 (five decimals) are refused.
bool TF_ParametrosIBS_CBS_IS_Sucessao::lerAliquota(QLineEdit* c, const char* nome, taxparams::Decimal& destino) {
    const auto d = taxparams::Decimal::ler(c->text().trimmed().toStdString());
    if (d && !d->negativo() && d->casas() <= 4 && d->digitosInteiros() <= 3) {
        destino = *d;
        return true;
    }
    app::showWarning(u("Informe a \"%1\" da sucessão: um percentual não negativo com até 4 casas decimais (0,05).")
                         .arg(u(nome)));
    c->setFocus();
    return false;
}

void TF_ParametrosIBS_CBS_IS_Sucessao::SpeedButton2Click(QObject* Sender) {
    // Set before any check, so that an attempt that aborts below leaves the dialog's result as
    // Rejected. The steps after each abortSilently count on it not returning.
    setResult(QDialog::Rejected);
    taxparams::PedidoDeSucessao p;
    p.tributo = tributo_;
    if (!db::DateTime::parse(Edt_Data->text().toStdString(), p.dia)) {
        app::showWarning(u("Informe o \"Início das novas alíquotas\" como dd/mm/aaaa."));
        Edt_Data->setFocus();
        app::abortSilently();
    }
    // Drops any time of day, so the refusal test and the stored request work with the same whole
    // day.
    p.dia = p.dia.date();
    if (Rb_Informadas->isChecked()) {
        p.aliquotas.modo = taxparams::ModoAliquotas::Informadas;
        // The && stops at the first bad box, so the user gets one warning and the focus stays on
        // the box it names.
        const bool ok = tributo_ == taxparams::Tributo::IBS
                            ? lerAliquota(Edt_AliquotaUF, "Alíq. UF (%)", p.aliquotas.uf) &&
                                  lerAliquota(Edt_AliquotaMunicipio, "Alíq. Município (%)", p.aliquotas.municipio)
                            : lerAliquota(Edt_Aliquota, "Alíquota (%)", p.aliquotas.aliquota);
        if (!ok) app::abortSilently();
    } else {
        // The three buttons share a parent and so exclude one another: with the other two
        // unchecked, this one must be Recalculadas. Neither mode reads the rate boxes.
        p.aliquotas.modo =
            Rb_Mantidas->isChecked() ? taxparams::ModoAliquotas::Mantidas : taxparams::ModoAliquotas::Recalculadas;
    }

    // The rules that cannot be succeeded on that day, listed before anything is written.
    const std::vector<taxparams::Recusa> recusas = taxparams::regrasRecusadas(regras_, p.dia, p.aliquotas.modo);
    // Cleared on each attempt, so refusals for a day tried earlier do not stay in the list.
    Grd_Recusadas->clear();
    for (const taxparams::Recusa& r : recusas) {
        auto* item = new QTreeWidgetItem(Grd_Recusadas, {chave(r.id), u(r.motivo)});
        // The numeric id is kept beside its text, so a row can be matched to its rule without
        // parsing the label.
        item->setData(0, Qt::UserRole, r.id);
    }
    std::vector<taxparams::RegraVigente> aSuceder;
    // Keeps the rules whose id is in no refusal, in their original order. With rules 1 to 5 and
    // refusals for 2 and 4, it leaves 1, 3 and 5.
    for (const taxparams::RegraVigente& r : regras_)
        if (std::none_of(recusas.begin(), recusas.end(), [&](const taxparams::Recusa& x) { return x.id == r.id; }))
            aSuceder.push_back(r);
    const QString dia = u(p.dia.toDisplay());
    if (aSuceder.empty()) {
        app::showWarning(u("Nenhuma das regras marcadas pode ser sucedida em %1 (veja a lista).").arg(dia));
        app::abortSilently();
    }
    // Asked only when some rules are refused and some remain; in the example of five rules it
    // reads 2 of 5 refused and 3 to succeed. Declining aborts with the list still showing the
    // reasons.
    if (!recusas.empty() &&
        !app::confirm(u("%1 das %2 regras marcadas não podem ser sucedidas em %3 (veja a lista). Deixá-las de fora e "
                        "suceder as outras %4?")
                          .arg(recusas.size())
                          .arg(regras_.size())
                          .arg(dia)
                          .arg(aSuceder.size()),
                      app::MessageAnswer::No))
        app::abortSilently();
    // Stored only after the last check, so an aborted attempt does not alter them. They must be in
    // place before the base handler completes the confirmation.
    pedido_ = p;
    aSuceder_ = std::move(aSuceder);
    TFilter5::SpeedButton2Click(Sender);
}
