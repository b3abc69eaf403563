/*
 * Asks for the destination of a rule copy in five rows (level, state, city, CNAE and NCM), each a
 * checkbox that shows a lookup. Choosing a level ticks the boxes that level needs, and the chosen
 * state narrows the list of cities. SpeedButton2Click refuses an incomplete destination, or a city
 * outside its state, before the base class accepts the dialog. destino() then reads the keys from
 * the current rows of the list datasets, not from the lookups, so each dataset must stand on the
 * entry its lookup shows.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS_Copia.h"

#include "taxparams/statements.h"

#include "session/database_name.h"
#include "platform/app/abort.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/widgets/lookupcombo.h"

#include <QCheckBox>

#include <algorithm>
#include <QGridLayout>
#include <QGroupBox>
#include <QScreen>
#include <QToolButton>

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// The signals are connected after the rows and lists are set up, so building the dialog runs none
// of the click handlers. LkCRegra gets no list here; FormShow gives it the one regras() returns.
TF_ParametrosIBS_CBS_IS_Copia::TF_ParametrosIBS_CBS_IS_Copia(QWidget* parent) : TFilter5(parent) {
    setObjectName("F_ParametrosIBS_CBS_IS_Copia");
    setWindowTitle(u("Copiar Regras de IBS e CBS"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SpeedButton2->setText(u("&Copiar"));
    SpeedButton2->setToolTip(u("Fazer a cópia das Regras selecionadas"));
    SpeedButton1->setText(u("&Sair"));

    namespace sql = taxparams::sql;
    Qr_RegraIBS.setSql(sql::niveisIBS());
    Qr_RegraCBS.setSql(sql::niveisCBS());
    Qr_Uf.setSql(sql::copiaUf());
    Qr_Cidade.setSql(sql::copiaCidade());
    Qr_CNAE.setSql(sql::copiaCNAE());
    Qr_NCM.setSql(sql::copiaNCM());
    for (db::Query* q : {&Qr_RegraIBS, &Qr_RegraCBS, &Qr_Uf, &Qr_Cidade, &Qr_CNAE, &Qr_NCM})
        q->setDatabaseName(session::kDatabaseName);

    GroupBox1 = new QGroupBox(u("Copiar os registros selecionados para o seguinte DESTINO"), clientArea());
    GroupBox1->setObjectName("GroupBox1");
    auto* grade = new QGridLayout(GroupBox1);
    grade->setColumnMinimumWidth(1, 360);
    // The lookup parameter refers to the member pointer that this call fills. The lambda below
    // captures it by value, so it keeps a copy of the pointer and does not depend on the parameter
    // after the return.
    const auto linha = [&](int r, const char* nome, const char* texto, const char* nomeLookup,
                           widgets::LookupComboBox*& lookup) {
        auto* caixa = new QCheckBox(u(texto), GroupBox1);
        caixa->setObjectName(nome);
        lookup = new widgets::LookupComboBox(GroupBox1);
        lookup->setObjectName(nomeLookup);
        lookup->hide();
        grade->addWidget(caixa, r, 0);
        grade->addWidget(lookup, r, 1);
        // The list stands on the chosen entry: the copy reads it from there.
        connect(lookup, &widgets::LookupComboBox::keyChosen, this, [lookup] {
            // listRow counts from 0 and setRecNo from 1, so list row 0 is record 1. A negative row
            // has no record to move to.
            const widgets::LookupSettings& l = lookup->lookup();
            if (l.list && lookup->listRow() >= 0) app::guard([&] { l.list->setRecNo(lookup->listRow() + 1); });
        });
        return caixa;
    };
    CbRegra = linha(0, "CbRegra", "Regra", "LkCRegra", LkCRegra);
    CbUfDestino = linha(1, "CbUfDestino", " UF Destino", "LkbUFDestino", LkbUFDestino);
    CbMunicipioDestino = linha(2, "CbMunicipioDestino", "Município Destino", "LkCMunicipioDestino", LkCMunicipioDestino);
    CbCNAE = linha(3, "CbCNAE", "CNAE", "LkC_CNAE", LkC_CNAE);
    CbNCM = linha(4, "CbNCM", " NCM", "LkCNCM", LkCNCM);
    clientLayout()->addWidget(GroupBox1);
    clientLayout()->addStretch(1);

    // mostrada and ordem are positions in colunas counted from 0: the states pass 0 and 1, which
    // shows NOME and sorts by UF.
    const auto lista = [](db::Dataset* l, const char* chave, std::vector<widgets::LookupListColumn> colunas,
                          int mostrada, int ordem) {
        widgets::LookupSettings s;
        s.list = l;
        s.keyField = chave;
        s.columns = std::move(colunas);
        s.displayColumn = mostrada;
        s.sortColumn = ordem;
        return s;
    };
    LkbUFDestino->setLookup(lista(&Qr_Uf, "UF", {{"NOME", u("Nome"), 200}, {"UF", "UF", 40}}, 0, 1));
    LkCMunicipioDestino->setLookup(
        lista(&Qr_Cidade, "ID_CIDADE", {{"DESCRICAO", u("Descrição"), 250}, {"ID_CIDADE", u("Cód. Cidade"), 80}}, 0, 0));
    LkC_CNAE->setLookup(lista(&Qr_CNAE, "ID_CNAE",
                              {{"CODIGO_CNAE", u("CNAE"), 80}, {"DESCRICAO", u("Descrição"), 300}, {"ID_CNAE", u("Cód. CNAE"), 60}},
                              0, 1));
    LkCNCM->setLookup(lista(&Qr_NCM, "ID_CLASSIFICACAO_FISCAL",
                            {{"CODIGO_NCM", u("NCM"), 80},
                             {"DESCRICAO", u("Descrição"), 300},
                             {"ID_CLASSIFICACAO_FISCAL", u("Cód. Classificação"), 80}},
                            0, 1));

    // toggled also fires when code changes a box, and FormShow and the level methods rely on that
    // to show or hide the lookups. It does not fire when the state stays the same, so ticking a
    // ticked box keeps its chosen entry.
    app::connect(CbRegra, &QCheckBox::toggled, this, &TF_ParametrosIBS_CBS_IS_Copia::CbRegraClick);
    app::connect(CbUfDestino, &QCheckBox::toggled, this, &TF_ParametrosIBS_CBS_IS_Copia::CbUfDestinoClick);
    app::connect(CbMunicipioDestino, &QCheckBox::toggled, this, &TF_ParametrosIBS_CBS_IS_Copia::CbMunicipioDestinoClick);
    app::connect(CbCNAE, &QCheckBox::toggled, this, &TF_ParametrosIBS_CBS_IS_Copia::CbCNAEClick);
    app::connect(CbNCM, &QCheckBox::toggled, this, &TF_ParametrosIBS_CBS_IS_Copia::CbNCMClick);
    // One choice may bring both signals; the second costs nothing, because filtrarCidades returns
    // at once when the state has not changed.
    app::connect(LkbUFDestino, &widgets::LookupComboBox::closedUp, this,
                 &TF_ParametrosIBS_CBS_IS_Copia::LkbUFDestinoPropertiesCloseUp);
    // A state chosen with the list closed (arrow keys, typing) changes the cities too.
    app::connect(LkbUFDestino, &widgets::LookupComboBox::keyChosen, this,
                 &TF_ParametrosIBS_CBS_IS_Copia::LkbUFDestinoPropertiesCloseUp);
    // The level adjusts the boxes when its list closes. A level chosen without opening the list is
    // caught by SpeedButton2Click, which ticks the boxes it needs.
    app::connect(LkCRegra, &widgets::LookupComboBox::closedUp, this,
                 &TF_ParametrosIBS_CBS_IS_Copia::LkCRegraPropertiesCloseUp);
    resize(560, 260);
}

// Left to Qt, the child widgets would be deleted by the QWidget base destructor, which runs after
// the query members are gone.
TF_ParametrosIBS_CBS_IS_Copia::~TF_ParametrosIBS_CBS_IS_Copia() {
    // The lookups read the lists until they go.
    delete GroupBox1;
}

void TF_ParametrosIBS_CBS_IS_Copia::showEvent(QShowEvent* event) {
    TFilter5::showEvent(event);
    if (mostrado_) return;
    // Set before FormShow runs, so showing the dialog again neither moves it nor clears the
    // choices, even if FormShow failed the first time.
    mostrado_ = true;
    if (const QScreen* tela = screen()) move(tela->availableGeometry().center() - rect().center());
    app::guard([this] { FormShow(); });
}

void TF_ParametrosIBS_CBS_IS_Copia::FormShow() {
    widgets::LookupSettings niveis;
    niveis.list = &regras();
    niveis.keyField = "NIVEL";
    niveis.columns = {{"DESCRICAO", u("Descrição"), 250}, {"NIVEL", u("Nível"), 40}};
    niveis.sortColumn = 1;
    AbrirRegras();
    LkCRegra->setLookup(niveis);
    LkCRegra->setKeyValue(db::Variant());
    // Ticking the box runs CbRegraClick, which shows the lookup but opens no list, so AbrirRegras
    // and setLookup have to come first.
    CbRegra->setChecked(true);
}

void TF_ParametrosIBS_CBS_IS_Copia::AbrirRegras() {
    for (db::Query* q : {&Qr_RegraIBS, &Qr_RegraCBS}) {
        q->close();
        q->open();
    }
}

// Shows an empty lookup for a ticked box and hides it for an unticked one. Hiding leaves the old
// key in the lookup, so code that reads a key must test the checkbox first, as ufEscolhida does. A
// null lista means that the caller has already opened the list; otherwise it is read again here.
void TF_ParametrosIBS_CBS_IS_Copia::mostrar(QCheckBox* caixa, widgets::LookupComboBox* lookup, db::Query* lista) {
    if (!caixa->isChecked()) {
        lookup->hide();
        return;
    }
    if (lista) {
        lista->close();
        lista->open();
    }
    lookup->setKeyValue(db::Variant());  // nothing chosen yet
    lookup->show();
    if (lookup->isEnabled() && isVisible()) lookup->setFocus();
}

void TF_ParametrosIBS_CBS_IS_Copia::CbRegraClick() { mostrar(CbRegra, LkCRegra, nullptr); }

// mostrar has to run first: it clears the state's key, so that filtrarCidades sees an empty state
// and loads the cities of all states.
void TF_ParametrosIBS_CBS_IS_Copia::CbUfDestinoClick() {
    mostrar(CbUfDestino, LkbUFDestino, &Qr_Uf);
    // Checked afresh or unchecked, no state is chosen any more.
    if (CbMunicipioDestino->isChecked()) filtrarCidades();
}

void TF_ParametrosIBS_CBS_IS_Copia::CbCNAEClick() { mostrar(CbCNAE, LkC_CNAE, &Qr_CNAE); }
void TF_ParametrosIBS_CBS_IS_Copia::CbNCMClick() { mostrar(CbNCM, LkCNCM, &Qr_NCM); }

void TF_ParametrosIBS_CBS_IS_Copia::CbMunicipioDestinoClick() {
    if (CbMunicipioDestino->isChecked()) {
        // Read afresh, for the state chosen (if any): a city of another state
        // is never offered.
        Qr_Cidade.close();
        // With the dataset closed, filtrarCidades cannot take its early return, even for the same
        // state. It puts the previous city back as the key, and mostrar below then clears it;
        // mostrar gets no list because this one is already open.
        filtrarCidades();
    }
    mostrar(CbMunicipioDestino, LkCMunicipioDestino, nullptr);
}

void TF_ParametrosIBS_CBS_IS_Copia::LkbUFDestinoPropertiesCloseUp() {
    if (CbMunicipioDestino->isChecked()) filtrarCidades();
}

std::string TF_ParametrosIBS_CBS_IS_Copia::ufEscolhida() const {
    return CbUfDestino->isChecked() ? LkbUFDestino->keyValue().toString() : std::string();
}

// Loads the cities of the chosen state while trying to keep the chosen city. ufDasCidades_
// remembers the state the open list was read for, so repeated signals do not query again.
void TF_ParametrosIBS_CBS_IS_Copia::filtrarCidades() {
    const std::string uf = ufEscolhida();
    if (Qr_Cidade.active() && ufDasCidades_ == uf) return;
    const db::Variant cidade = LkCMunicipioDestino->keyValue();
    Qr_Cidade.close();
    // Forgotten before the query and set after it, so a failed open does not leave a state
    // recorded whose cities were never loaded.
    ufDasCidades_.reset();
    Qr_Cidade.paramByName("UF").setAsString(uf);  // empty: every city
    Qr_Cidade.open();
    ufDasCidades_ = uf;
    // The chosen city stays when the state has it; the list stands on it.
    LkCMunicipioDestino->setKeyValue(cidade);
    // Reopening puts the dataset on another row, and destino() reads the city from the current
    // one, so it is moved back: list row 4 is record 5.
    if (const int linha = LkCMunicipioDestino->listRow(); linha >= 0) Qr_Cidade.setRecNo(linha + 1);
}

// Returns the box to correct for the first source rule whose copy would join a city to a state it
// is not in, or null if there is none. Level, city and state come from the dialog where ticked,
// else from the rule. With just the state ticked, at RJ, a rule for a city in SP compares "SP"
// with "RJ" and gives CbMunicipioDestino. With just a city in RJ ticked, a rule whose state is SP
// gives CbUfDestino.
QCheckBox* TF_ParametrosIBS_CBS_IS_Copia::cidadeDeOutroEstado() {
    const bool nivelDoDialogo = CbRegra->isChecked() && regras().active() && !regras().isEmpty();
    const int64_t nivelEscolhido = nivelDoDialogo ? regras().fieldByName("NIVEL").asInteger() : 0;
    const bool ufDoDialogo = CbUfDestino->isChecked(), cidadeDoDialogo = CbMunicipioDestino->isChecked();
    // Stays empty when no city row is chosen, and so differs from any state that is filled in.
    std::string ufDaCidadeEscolhida;
    if (const int linha = LkCMunicipioDestino->listRow(); cidadeDoDialogo && linha >= 0 && Qr_Cidade.active())
        ufDaCidadeEscolhida = Qr_Cidade.valueAt(linha, Qr_Cidade.fieldIndex("UF")).toString();
    for (const Origem& o : Origens) {
        // A copy whose level carries no city is skipped, even if the source rule has one stored.
        if (!taxparams::escopoDoNivel(tributo(), nivelDoDialogo ? nivelEscolhido : o.nivel).municipio) continue;
        if (!cidadeDoDialogo && o.municipio.isNull()) continue;  // a copy without a city
        // The conditional makes a temporary string in both cases, and binding it to a const
        // reference keeps it alive until the end of this pass.
        const std::string& uf = ufDoDialogo ? ufEscolhida() : o.uf;
        // An empty state counts as a value: a copy with a city in SP and no state does not match
        // and is reported.
        if ((cidadeDoDialogo ? ufDaCidadeEscolhida : o.ufDoMunicipio) == uf) continue;
        // Ask for what the dialog does not give yet: the city, else the state.
        if (!cidadeDoDialogo) return CbMunicipioDestino;
        if (!ufDoDialogo) return CbUfDestino;
        return CbMunicipioDestino;
    }
    return nullptr;
}

void TF_ParametrosIBS_CBS_IS_Copia::LkCRegraPropertiesCloseUp() {
    db::Query& niveis = regras();
    if (!niveis.active() || niveis.isEmpty()) return;
    AjustarDestinoPorNivel(niveis.fieldByName("NIVEL").asInteger());
}

// Sets the four boxes to exactly what the level carries, each change showing or hiding its lookup
// through toggled. A level outside 1 to 6 leaves the ticks as they are.
void TF_ParametrosIBS_CBS_IS_Copia::AjustarDestinoPorNivel(int64_t Nivel) {
    if (Nivel >= 1 && Nivel <= 6) {
        const taxparams::Escopo e = taxparams::escopoDoNivel(tributo(), Nivel);
        CbUfDestino->setChecked(e.uf);
        CbMunicipioDestino->setChecked(e.municipio);
        CbCNAE->setChecked(e.cnae);
        CbNCM->setChecked(e.ncm);
    }
    // Parts outside the level are locked. The ticked ones stay enabled, so the user can still
    // untick one, and ExigirDestinoPorNivel ticks it again on confirmation.
    for (QCheckBox* c : {CbUfDestino, CbMunicipioDestino, CbCNAE, CbNCM}) c->setEnabled(c->isChecked());
}

// Unlike AjustarDestinoPorNivel this unticks nothing, so extra parts the user ticked remain. A box
// ticked here starts with an empty key, which the check for missing keys in SpeedButton2Click then
// reports.
void TF_ParametrosIBS_CBS_IS_Copia::ExigirDestinoPorNivel(int64_t Nivel) {
    const taxparams::Escopo e = taxparams::escopoDoNivel(tributo(), Nivel);
    if (e.uf) CbUfDestino->setChecked(true);
    if (e.municipio) CbMunicipioDestino->setChecked(true);
    if (e.cnae) CbCNAE->setChecked(true);
    if (e.ncm) CbNCM->setChecked(true);
}

void TF_ParametrosIBS_CBS_IS_Copia::SpeedButton2Click(QObject* Sender) {
    // Clears the result of an earlier confirmation, so a refusal below cannot leave the dialog
    // looking accepted.
    setResult(0);
    const QCheckBox* caixas[5] = {CbRegra, CbUfDestino, CbMunicipioDestino, CbCNAE, CbNCM};
    if (std::none_of(std::begin(caixas), std::end(caixas), [](const QCheckBox* c) { return c->isChecked(); })) {
        app::showWarning(u("é necessário selecionar um DESTINO para realização a cópia."));
        app::abortSilently();
    }
    // The level's keys are required when the level is part of the destination
    // (the chosen one, or the list's first while none is chosen). With "Regra"
    // unchecked each copy keeps its own rule's level, so no list level applies.
    db::Query& niveis = regras();
    if (CbRegra->isChecked() && niveis.active() && !niveis.isEmpty())
        ExigirDestinoPorNivel(niveis.fieldByName("NIVEL").asInteger());
    const std::pair<QCheckBox*, widgets::LookupComboBox*> linhas[5] = {{CbRegra, LkCRegra},
                                                                       {CbUfDestino, LkbUFDestino},
                                                                       {CbMunicipioDestino, LkCMunicipioDestino},
                                                                       {CbCNAE, LkC_CNAE},
                                                                       {CbNCM, LkCNCM}};
    // Rows are checked from top to bottom and the first one without a key stops the copy, so the
    // user gets one message at a time with the focus on the lookup to fill.
    for (const auto& [caixa, lookup] : linhas) {
        if (!caixa->isChecked() || !lookup->keyValue().isNull()) continue;
        app::showWarning(QString::fromUtf8("É necessário selecionar uma \"%1\" como destino.").arg(caixa->text()));
        lookup->setFocus();
        app::abortSilently();
    }
    // A copy's city belongs to its state: where it would not, the dialog asks
    // for the city (or the state) rather than store a city of another state.
    if (QCheckBox* caixa = cidadeDeOutroEstado()) {
        widgets::LookupComboBox* lookup = caixa == CbUfDestino ? LkbUFDestino : LkCMunicipioDestino;
        // If the box is already ticked, setChecked fires no signal and the wrong choice would
        // stay, so the key is cleared by hand. For an unticked box, mostrar clears it.
        if (caixa->isChecked()) lookup->setKeyValue(db::Variant());
        caixa->setChecked(true);  // shows its lookup, nothing chosen
        app::showWarning(QString::fromUtf8("É necessário selecionar uma \"%1\" como destino.").arg(caixa->text()));
        lookup->setFocus();
        app::abortSilently();
    }
    // Reached when each ticked box has a key and no copy would get a city of another state; the
    // base class then finishes the confirmation.
    TFilter5::SpeedButton2Click(Sender);
}

// Call it after SpeedButton2Click has accepted the dialog: before that, a ticked box with nothing
// chosen would give whatever row its list stands on. A part whose box is unticked is left as
// Destino initialises it.
TF_ParametrosIBS_CBS_IS_Copia::Destino TF_ParametrosIBS_CBS_IS_Copia::destino() {
    Destino d;
    const auto atual = [](db::Query& l, const char* campo) { return l.fieldByName(campo).value(); };
    if (CbRegra->isChecked()) d.nivel = atual(regras(), "NIVEL").toInt();
    if (CbUfDestino->isChecked()) d.uf = atual(Qr_Uf, "UF").toString();
    if (CbMunicipioDestino->isChecked()) d.municipio = atual(Qr_Cidade, "ID_CIDADE").toDouble();
    if (CbCNAE->isChecked()) d.cnae = atual(Qr_CNAE, "ID_CNAE").toDouble();
    if (CbNCM->isChecked()) d.ncm = atual(Qr_NCM, "ID_CLASSIFICACAO_FISCAL").toDouble();
    return d;
}
