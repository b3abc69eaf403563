/*
 * Simulates an operation: takes its state, city, CNAE, NCM/NBS, date and an optional amount, and
 * shows for IBS and CBS side by side the rule that applies, the calculated values and the rules
 * found. Each tax has a Resultado, built by montarResultado, emptied by limparResultados and
 * filled by mostrar. City and NCM/NBS are held twice, as a key in municipio_ or ncm_ and as text
 * in a read-only box, and the two must change together. A simulation clears the old results, reads
 * the boxes and only then resolves both taxes. A double click on a found rule stores its tax and
 * key in escolhida_ and accepts.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS_Simulacao.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/glyphs.h"
#include "taxparams/statements.h"
#include "taxparams/valores.h"

#include "platform/app/abort.h"
#include "platform/app/formatting.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "forms/keypreview.h"
#include "session/database_name.h"
#include "session/routines.h"
#include "platform/widgets/lookupcombo.h"

#include <algorithm>

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>

using taxparams::RegraEncontrada;
using taxparams::Situacao;
using taxparams::Tributo;

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }
QString u(const std::string& s) { return QString::fromStdString(s); }

// Without a focus policy the button leaves the focus in the box when clicked, and Tab passes over
// it.
QToolButton* botaoPesquisa(QWidget* parent, const QString& nome) {
    auto* b = new QToolButton(parent);
    b->setObjectName(nome);
    b->setToolTip(u("Pesquisar (F3)"));
    b->setIcon(taxparams::glifo(taxparams::Glifo::Pesquisa));
    b->setFixedSize(23, 23);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// A width of 0 leaves the size to the layout. The read-only boxes show the text of a key kept
// elsewhere; typing in them would let text and key disagree. Callers may replace the tooltip set
// here.
QLineEdit* caixa(QWidget* parent, const QString& nome, int largura, bool somenteLeitura) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(nome);
    if (largura > 0) e->setFixedWidth(largura);
    if (somenteLeitura) {
        e->setReadOnly(true);
        QPalette cinza = e->palette();
        // Grey tells the user that the box takes no typing, which Qt does not show by itself for a
        // read-only line edit.
        cinza.setColor(QPalette::Base, QColor(240, 240, 240));
        e->setPalette(cinza);
        e->setToolTip(u("Pesquisar com F3 ou o botão ao lado; Del limpa"));
    }
    return e;
}

QString situacaoTexto(Situacao s) {
    switch (s) {
        case Situacao::Aplicavel: return u("Aplicável");
        case Situacao::Conflito: return u("Conflito");
        case Situacao::Outra: return u("Outra");
    }
    // Reached only by a value outside the enumeration; the switch has no default, so compilers can
    // warn about a missing case.
    return {};
}

// Keys are doubles. The default format keeps six digits and would show 1234567 as 1.23457e+06.
QString inteiro(double v) { return QString::number(v, 'f', 0); }

// Amounts are written with the separators the module's number formats use.
taxparams::FormatoNumero formatoDoModulo() {
    // Reading the typed amount and writing the results both use this pair, so amounts are shown
    // the way they are typed.
    const db::FormatSettings& f = app::formatSettings();
    return {f.decimalSeparator, f.thousandSeparator};
}

}  // namespace

// tela must not be null: besides being the parent, it runs the searches for state, city and
// NCM/NBS.
TF_ParametrosIBS_CBS_IS_Simulacao::TF_ParametrosIBS_CBS_IS_Simulacao(TF_ParametrosIBS_CBS_IS* tela)
    : TFilter5(tela), tela_(tela) {
    setObjectName("F_ParametrosIBS_CBS_IS_Simulacao");
    setWindowTitle(u("Qual regra se aplica?"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SpeedButton2->setText(u("Si&mular"));  // Alt+S is "&Sair"
    SpeedButton2->setToolTip(u("Mostra as regras de IBS e CBS que se aplicam à operação"));
    SpeedButton1->setText(u("&Sair"));
    SpeedButton1->setToolTip(u("Fechar a janela"));

    // Only prepared here; FormShow opens the list.
    Qr_CNAE.setSql(taxparams::sql::cnae());
    Qr_CNAE.setDatabaseName(session::kDatabaseName);

    // ---- the operation
    Grp_Operacao = new QGroupBox(u("Operação"), clientArea());
    Grp_Operacao->setObjectName("Grp_Operacao");
    Edt_UF = caixa(Grp_Operacao, "Edt_UF", 40, false);
    Edt_UF->setMaxLength(2);
    Edt_UF->setToolTip(u("UF de destino; F3 pesquisa"));
    Spb_UF = botaoPesquisa(Grp_Operacao, "Spb_UF");
    Edt_Municipio = caixa(Grp_Operacao, "Edt_Municipio", 260, true);
    Spb_Municipio = botaoPesquisa(Grp_Operacao, "Spb_Municipio");
    LkC_CNAE = new widgets::LookupComboBox(Grp_Operacao);
    LkC_CNAE->setObjectName("LkC_CNAE");
    LkC_CNAE->setMinimumWidth(300);
    LkC_CNAE->setToolTip(u("CNAE da operação; Del limpa"));
    Edt_NCM = caixa(Grp_Operacao, "Edt_NCM", 120, true);
    Spb_NCM = botaoPesquisa(Grp_Operacao, "Spb_NCM");
    Edt_Data = caixa(Grp_Operacao, "Edt_Data", 90, false);
    Edt_Data->setToolTip(u("Data da operação (dd/mm/aaaa)"));
    Edt_Valor = caixa(Grp_Operacao, "Edt_Valor", 140, false);
    Edt_Valor->setAlignment(Qt::AlignRight);
    Edt_Valor->setToolTip(u("Valor da operação (base de cálculo), como 1.234,56; vazio: só as regras"));

    // The stretch at the end keeps the widgets at the left at their own width. The layout has no
    // parent until addRow takes it over.
    const auto linha = [](std::initializer_list<QWidget*> ws) {
        auto* h = new QHBoxLayout;
        h->setSpacing(4);
        for (QWidget* w : ws) h->addWidget(w);
        h->addStretch(1);
        return h;
    };
    auto* campos = new QFormLayout(Grp_Operacao);
    campos->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    campos->setHorizontalSpacing(12);
    campos->setVerticalSpacing(6);
    campos->addRow(u("UF Destino"), linha({Edt_UF, Spb_UF}));
    campos->addRow(u("Município Destino"), linha({Edt_Municipio, Spb_Municipio}));
    campos->addRow(u("CNAE"), linha({LkC_CNAE}));
    campos->addRow(u("NCM/NBS"), linha({Edt_NCM, Spb_NCM}));
    campos->addRow(u("Data da Operação"), linha({Edt_Data}));
    campos->addRow(u("Valor da Operação"), linha({Edt_Valor}));
    clientLayout()->addWidget(Grp_Operacao);

    widgets::LookupSettings cnae;
    cnae.list = &Qr_CNAE;
    cnae.keyField = "ID_CNAE";
    cnae.columns = {{"CODIGO_CNAE", u("CNAE"), 80}, {"DESCRICAO", u("Descrição"), 300}, {"ID_CNAE", u("Cód. CNAE"), 60}};
    // Both indexes count in columns, so 0 is CODIGO_CNAE: the user sees and sorts by the code
    // while keyValue() gives ID_CNAE.
    cnae.displayColumn = 0;
    cnae.sortColumn = 0;
    LkC_CNAE->setLookup(cnae);

    // ---- the result of each tax
    auto* resultados = new QHBoxLayout;
    resultados->setSpacing(8);
    // These calls create the labels and grids that limparResultados and mostrar write to, so they
    // must run before the dialog is shown.
    resultados->addWidget(montarResultado(IBS, "IBS"), 1);
    resultados->addWidget(montarResultado(CBS, "CBS"), 1);
    clientLayout()->addLayout(resultados, 1);

    // The filter sees a key before the box does, which is how the read-only boxes can answer F3
    // and Del.
    for (QWidget* w : std::initializer_list<QWidget*>{Edt_UF, Edt_Municipio, Edt_NCM, Edt_Data, LkC_CNAE})
        w->installEventFilter(this);
    app::connect(Spb_UF, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_UFClick);
    app::connect(Spb_Municipio, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_MunicipioClick);
    app::connect(Spb_NCM, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_NCMClick);
    app::connect(Edt_UF, &QLineEdit::editingFinished, this, &TF_ParametrosIBS_CBS_IS_Simulacao::Edt_UFExit);
    // textEdited comes from typing only, not from setText. So the setText below does not call this
    // again, and the state search, which also uses setText, has to drop the city itself.
    app::connect(Edt_UF, &QLineEdit::textEdited, this, [this](const QString& texto) {
        // A city belongs to one state: a new state lets go of it.
        const int cursor = Edt_UF->cursorPosition();
        // setText moves the cursor to the end; the saved position is put back so that typing in
        // the middle of the text goes on there.
        Edt_UF->setText(texto.toUpper());
        Edt_UF->setCursorPosition(cursor);
        municipio_ = db::Variant();
        Edt_Municipio->clear();
    });
    // As large as it was meant, never larger than the screen's free area.
    const QRect livre = screen()->availableGeometry();
    // With a free area of 1024 by 700 this gives 1024 by 660.
    resize(std::min(1100, livre.width()), std::min(800, livre.height() - 40));  // 40: the title bar
}

// Members are destroyed before QObject deletes the children, so without this the combo would
// outlive Qr_CNAE. Deleting a child also takes it off its parent, so it is not deleted twice.
TF_ParametrosIBS_CBS_IS_Simulacao::~TF_ParametrosIBS_CBS_IS_Simulacao() {
    // The lookup reads its list until it goes.
    delete LkC_CNAE;
}

// Builds one half of the results and leaves the pointers in r; the widgets belong to the group
// box, and that to the client area. The text of tributo also decides the object names, the
// IBS-only labels and the tax of the double click, so it must be exactly "IBS" or "CBS".
QGroupBox* TF_ParametrosIBS_CBS_IS_Simulacao::montarResultado(Resultado& r, const QString& tributo) {
    r.grupo = new QGroupBox(tributo, clientArea());
    r.grupo->setObjectName("Grp_" + tributo);
    QFont negrito = r.grupo->font();
    negrito.setBold(true);
    r.grupo->setFont(negrito);

    // Children inherit the bold font of the group box, so those that should look normal are given
    // this one.
    QFont normal = negrito;
    normal.setBold(false);
    r.situacao = new QLabel(r.grupo);
    r.situacao->setObjectName("Lbl_Situacao" + tributo);
    r.situacao->setWordWrap(true);
    r.situacao->setFont(negrito);

    // Two pairs of caption and value a line: the dialog fits a 1024x700 screen.
    auto* detalhes = new QGridLayout;
    detalhes->setHorizontalSpacing(10);
    detalhes->setVerticalSpacing(3);
    detalhes->setColumnStretch(1, 1);
    detalhes->setColumnStretch(3, 1);
    int item = 0;
    // Adds a caption and its value at the next free place, two pairs a line. Item 0 takes row 0,
    // columns 0 and 1; item 5 takes row 5 / 2 = 2, columns 2 and 3. The order of the calls below
    // is therefore the order on screen.
    const auto valor = [&](const char* nome, const char* rotulo) {
        auto* l = new QLabel(r.grupo);
        l->setObjectName(u(nome) + tributo);
        l->setFont(normal);
        l->setWordWrap(true);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        auto* t = new QLabel(u(rotulo), r.grupo);
        t->setFont(normal);
        t->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);  // a value on lines of its own starts beside its caption
        detalhes->addWidget(t, item / 2, (item % 2) * 2);
        detalhes->addWidget(l, item / 2, (item % 2) * 2 + 1);
        ++item;
        return l;
    };
    r.nivel = valor("Txt_Nivel", "Regra");
    r.escopo = valor("Txt_Escopo", "Escopo");
    r.vigencia = valor("Txt_Vigencia", "Vigência");
    r.cClassTrib = valor("Txt_cClassTrib", "cClassTrib");
    r.cst = valor("Txt_CST", "CST");
    r.aliquotas = valor("Txt_Aliquotas", "Alíquotas");
    r.reducao = valor("Txt_Reducao", "Redução");
    r.efetiva = valor("Txt_Efetiva", "Alíquota Efetiva");
    r.base = valor("Txt_Base", "Base de Cálculo");
    r.valorBase = valor("Txt_ValorBase", "Valor da Base");
    // Only IBS is split into a state and a city part. For CBS these two labels are not created,
    // which is why limparResultados tests its pointers.
    if (tributo == "IBS") {
        r.valorUF = valor("Txt_ValorUF", "IBS UF");
        r.valorMunicipio = valor("Txt_ValorMunicipio", "IBS Município");
    }
    r.valor = valor("Txt_Valor", tributo == "IBS" ? "Valor IBS" : "Valor CBS");

    r.memoria = new QPlainTextEdit(r.grupo);
    r.memoria->setObjectName("Txt_Memoria" + tributo);
    r.memoria->setFont(normal);
    r.memoria->setReadOnly(true);
    r.memoria->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Eight lines where the screen has room, four at least.
    r.memoria->setMinimumHeight(r.memoria->fontMetrics().lineSpacing() * 4 + 10);
    r.memoria->setMaximumHeight(r.memoria->fontMetrics().lineSpacing() * 8 + 10);
    r.memoria->setToolTip(u("Memória de cálculo dos valores de ") + tributo);

    r.grade = new QTableWidget(0, 10, r.grupo);
    r.grade->setObjectName("Grd_Regras" + tributo);
    r.grade->setFont(normal);
    // What tells the rules apart first; the level's name last (the number says it).
    r.grade->setHorizontalHeaderLabels({u("Situação"), u("Nível"), u("Código"), u("Escopo"), u("Vigência"),
                                        u("Alíquotas"), u("cClassTrib"), u("CST"), u("Base de Cálculo"), u("Regra")});
    r.grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
    r.grade->setSelectionBehavior(QAbstractItemView::SelectRows);
    r.grade->setSelectionMode(QAbstractItemView::SingleSelection);
    r.grade->verticalHeader()->hide();
    r.grade->verticalHeader()->setDefaultSectionSize(20);
    r.grade->horizontalHeader()->setStretchLastSection(true);
    r.grade->setToolTip(u("Duplo clique: fecha e posiciona na regra da aba ") + tributo);
    // The widths follow the header titles above, and mostrar writes its ten texts in the same
    // order; a new or moved column has to change in all three places.
    const int larguras[10] = {70, 40, 55, 230, 190, 320, 70, 40, 100, 160};
    for (int c = 0; c < 10; ++c) r.grade->setColumnWidth(c, larguras[c]);
    // The double click comes after this call has ended, so the handler captures the tax by value
    // and not the parameter.
    const Tributo t = tributo == "IBS" ? Tributo::IBS : Tributo::CBS;
    app::connect(r.grade, &QTableWidget::cellDoubleClicked, this,
                 [this, t](int linha, int) { Grd_RegrasDblClick(t, linha); });

    auto* corpo = new QVBoxLayout(r.grupo);
    corpo->setSpacing(6);
    corpo->addWidget(r.situacao);
    corpo->addLayout(detalhes);
    auto* memoria = new QLabel(u("Memória de cálculo"), r.grupo);
    memoria->setFont(normal);
    corpo->addWidget(memoria);
    corpo->addWidget(r.memoria);
    auto* outras = new QLabel(u("Regras encontradas (da mais específica para a geral)"), r.grupo);
    outras->setFont(normal);
    corpo->addWidget(outras);
    corpo->addWidget(r.grade, 1);
    return r.grupo;
}

void TF_ParametrosIBS_CBS_IS_Simulacao::showEvent(QShowEvent* event) {
    TFilter5::showEvent(event);
    // A dialog can get further show events, for instance after being minimized; without this flag
    // they would move it and reset the date and results.
    if (mostrado_) return;
    mostrado_ = true;
    // Taking the middle of the dialog's own rectangle from the middle of the screen gives its top
    // left corner.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    app::guard([this] { FormShow(); });
}

// Reopens the CNAE list so that it is current, and proposes the server's day rather than that of
// the workstation. limparResultados puts the first hint in both halves.
void TF_ParametrosIBS_CBS_IS_Simulacao::FormShow() {
    Qr_CNAE.close();
    Qr_CNAE.open();
    LkC_CNAE->setKeyValue(db::Variant());
    Edt_Data->setText(QString::fromStdString(DataHoraServidor().date().toDisplay()));
    limparResultados();
    Edt_UF->setFocus();
}

bool TF_ParametrosIBS_CBS_IS_Simulacao::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int tecla = static_cast<QKeyEvent*>(event)->key();
        if (tecla == Qt::Key_F3) {
            // Holds the search that belongs to the box. It stays null for the date and the CNAE,
            // whose F3 goes on to the base class.
            void (TF_ParametrosIBS_CBS_IS_Simulacao::*pesquisa)() = nullptr;
            if (watched == Edt_UF) pesquisa = &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_UFClick;
            if (watched == Edt_Municipio) pesquisa = &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_MunicipioClick;
            if (watched == Edt_NCM) pesquisa = &TF_ParametrosIBS_CBS_IS_Simulacao::Spb_NCMClick;
            if (pesquisa) {
                app::guard([this, pesquisa] { (this->*pesquisa)(); });
                return true;
            }
        }
        // In the two read-only boxes both keys remove the choice as a whole, key and text
        // together. The CNAE combo reacts to Del only and keeps Backspace for itself; the state
        // and date boxes are not matched here and edit as usual.
        if (tecla == Qt::Key_Delete || tecla == Qt::Key_Backspace) {
            if (watched == Edt_Municipio) {
                municipio_ = db::Variant();
                Edt_Municipio->clear();
                return true;
            }
            if (watched == Edt_NCM) {
                ncm_ = db::Variant();
                Edt_NCM->clear();
                return true;
            }
            if (watched == LkC_CNAE && tecla == Qt::Key_Delete) {
                LkC_CNAE->setKeyValue(db::Variant());
                return true;
            }
        }
    }
    return TFilter5::eventFilter(watched, event);
}

void TF_ParametrosIBS_CBS_IS_Simulacao::FormKeyPress(QObject* Sender, QChar& Key) {
    // Enter in the date or value box simulates; elsewhere it moves on.
    QWidget* ativo = forms::activeControl(this);
    if (Key == QChar(u'\r') && (ativo == Edt_Data || ativo == Edt_Valor)) {
        // Key is a reference: blanking it keeps the caller from seeing an Enter that has already
        // been used.
        Key = QChar();
        SpeedButton2Click(SpeedButton2);
        return;
    }
    TFilter5::FormKeyPress(Sender, Key);
}

void TF_ParametrosIBS_CBS_IS_Simulacao::Spb_UFClick() {
    const std::optional<db::Variant> uf = tela_->PesquisarUF();
    // No value means that nothing was chosen, so state and city stay as they are.
    if (!uf) return;
    const QString nova = u(uf->toString());
    // The city goes only when the state really changes; picking the same state again keeps it.
    if (nova != Edt_UF->text()) {
        municipio_ = db::Variant();
        Edt_Municipio->clear();
    }
    Edt_UF->setText(nova);
}

void TF_ParametrosIBS_CBS_IS_Simulacao::Edt_UFExit() {
    // A known code takes its stored spelling; an unknown one stays as typed
    // and simply meets no rule that carries the state.
    const QString texto = Edt_UF->text().trimmed();
    if (texto.isEmpty()) return;
    // Whatever spelling is written back, setText does not raise textEdited, so a city already
    // chosen is kept.
    const db::Variant achado = BuscaValor("KORVA_MAT.ESTADO", "UF", "UF", "", db::Variant(texto.toStdString()));
    if (!achado.isNull()) Edt_UF->setText(u(achado.toString()));
}

void TF_ParametrosIBS_CBS_IS_Simulacao::Spb_MunicipioClick() {
    // The text of the state box goes along with the search, blank if no state was given. The
    // choice fills the city only; the state box is not touched.
    const std::optional<TF_ParametrosIBS_CBS_IS::Escolha> cidade =
        tela_->PesquisarMunicipio(db::Variant(Edt_UF->text().trimmed().toStdString()));
    if (!cidade) return;
    municipio_ = cidade->valor;
    Edt_Municipio->setText(u(cidade->texto.toString()));
}

void TF_ParametrosIBS_CBS_IS_Simulacao::Spb_NCMClick() {
    const std::optional<TF_ParametrosIBS_CBS_IS::Escolha> ncm = tela_->PesquisarNCM();
    if (!ncm) return;
    // Key and text are taken from the same choice, since operacao() reads the key while the user
    // sees the text.
    ncm_ = ncm->valor;
    Edt_NCM->setText(u(ncm->texto.toString()));
}

// Collects the boxes into one operation. For city, CNAE and classification 0 means not given, and
// for the state an empty text does. An unreadable date gives a warning and ends the simulation
// here.
taxparams::Operacao TF_ParametrosIBS_CBS_IS_Simulacao::operacao() {
    taxparams::Operacao op;
    op.uf = Edt_UF->text().trimmed().toUpper().toStdString();
    op.municipio = municipio_.isNull() ? 0 : municipio_.toDouble();
    const db::Variant cnae = LkC_CNAE->keyValue();
    op.cnae = cnae.isNull() ? 0 : cnae.toDouble();
    op.classificacao = ncm_.isNull() ? 0 : ncm_.toDouble();
    db::DateTime data;
    const std::string texto = Edt_Data->text().trimmed().toStdString();
    // A blank date fails the length test too: unlike the other boxes, the date is required.
    if (texto.size() != 10 || !db::DateTime::parse(texto, data)) {
        app::showWarning(u("Data da operação inválida. Informe no formato dd/mm/aaaa."));
        Edt_Data->setFocus();
        app::abortSilently();
    }
    op.data = data;
    return op;
}

// A blank box returns no value, which means that only the rules are wanted. An unreadable one does
// not return: it warns and aborts, so the caller cannot take it for blank. With a comma for
// decimals, 1.234,56 reads as 1234.56.
std::optional<taxparams::Decimal> TF_ParametrosIBS_CBS_IS_Simulacao::valorDaOperacao() {
    const QString texto = Edt_Valor->text().trimmed();
    if (texto.isEmpty()) return std::nullopt;
    const std::optional<taxparams::Decimal> valor =
        taxparams::lerValorOperacao(texto.toStdString(), formatoDoModulo());
    if (!valor) {
        app::showWarning(u("Valor da operação inválido. Informe um número não negativo com até 13 dígitos "
                           "inteiros, como 1.234,56."));
        Edt_Valor->setFocus();
        // With the text selected, the next key typed replaces the rejected amount.
        Edt_Valor->selectAll();
        app::abortSilently();
    }
    return valor;
}

void TF_ParametrosIBS_CBS_IS_Simulacao::SpeedButton2Click(QObject*) {
    // The dialog stays open: "&Simular" shows, it does not accept. A box
    // that does not read leaves no result of an earlier operation on show.
    limparResultados();
    // Both readers can abort, so they run before the rules of either tax are fetched.
    const taxparams::Operacao op = operacao();
    const std::optional<taxparams::Decimal> valor = valorDaOperacao();
    // Both taxes are resolved from the same operation, and before either half is drawn, so that a
    // query that fails does not leave one tax on show beside a blank one.
    IBS.regras = taxparams::resolverRegras(session::kDatabaseName, Tributo::IBS, op);
    CBS.regras = taxparams::resolverRegras(session::kDatabaseName, Tributo::CBS, op);
    mostrar(IBS, "IBS", valor);
    mostrar(CBS, "CBS", valor);
}

// Returns both halves to their first state. mostrar and mostrarValores write only what they have a
// value for, so without this call labels of an earlier operation would remain.
void TF_ParametrosIBS_CBS_IS_Simulacao::limparResultados() {
    for (Resultado* r : {&IBS, &CBS}) {
        // The list goes together with the grid rows, because a double click uses the row number as
        // an index into it.
        r->regras.clear();
        r->grade->setRowCount(0);
        r->situacao->setText(u("Informe a operação e clique em \"Simular\"."));
        // Removes the colour that the last outcome gave to this line.
        r->situacao->setStyleSheet({});
        for (QLabel* l : {r->nivel, r->escopo, r->vigencia, r->cClassTrib, r->cst, r->aliquotas, r->reducao, r->efetiva,
                          r->base, r->valorBase, r->valorUF, r->valorMunicipio, r->valor})
            if (l) l->clear();
        r->memoria->clear();
    }
}

// Has three outcomes: without an amount the calculation box asks for one; with an amount that
// leads to no calculation only the explaining lines appear, and the value labels stay blank;
// otherwise base, parts and total are filled in.
void TF_ParametrosIBS_CBS_IS_Simulacao::mostrarValores(Resultado& r, const std::optional<taxparams::Decimal>& valor) {
    if (!valor) {
        r.memoria->setPlainText(u("Informe o \"Valor da operação\" para calcular os valores."));
        return;
    }
    const taxparams::FormatoNumero formato = formatoDoModulo();
    // The tax is found by comparing addresses, so r must be the member IBS or CBS itself; a copy
    // would be taken for CBS.
    const Tributo tributo = &r == &IBS ? Tributo::IBS : Tributo::CBS;
    const taxparams::Valores v = taxparams::calcularValores(tributo, r.regras, *valor, formato);
    QStringList linhas;
    for (const std::string& l : v.memoria) linhas << u(l);
    r.memoria->setPlainText(linhas.join('\n'));
    // Written before the test of calculado, so that an ad rem rule says why no amount follows.
    if (v.adRem) r.valorBase->setText(u("Valor ad rem (sem valor calculado)"));
    if (!v.calculado) return;
    const auto moeda = [&formato](const taxparams::Decimal& d) { return u(taxparams::textoMoeda(d, formato)); };
    r.valorBase->setText(moeda(v.base));
    if (tributo == Tributo::IBS) {
        // For IBS the first part is the state's and the second the city's; calcularValores has to
        // deliver both in this order.
        r.valorUF->setText(moeda(v.parcelas[0].valor));
        r.valorMunicipio->setText(moeda(v.parcelas[1].valor));
    }
    r.valor->setText(moeda(v.total));
}

void TF_ParametrosIBS_CBS_IS_Simulacao::mostrar(Resultado& r, const char* tributo,
                                                const std::optional<taxparams::Decimal>& valor) {
    mostrarValores(r, valor);
    const std::vector<RegraEncontrada>& regras = r.regras;
    // This is null both when no rule was found and when rules conflict, so the empty list is
    // tested first to tell the two apart.
    const RegraEncontrada* aplicavel = taxparams::regraAplicavel(regras);
    if (regras.empty()) {
        r.situacao->setText(u("Nenhuma regra de %1 se aplica a esta operação.").arg(tributo));
        r.situacao->setStyleSheet(QStringLiteral("color: #800000;"));
    } else if (!aplicavel) {
        // Counts only the rules marked as conflicting: two of them and one marked as other are
        // reported as 2. The level named is that of the first rule, the most specific one in the
        // list.
        int emConflito = 0;
        for (const RegraEncontrada& e : regras) emConflito += e.situacao == Situacao::Conflito ? 1 : 0;
        r.situacao->setText(u("Conflito: %1 regras do nível %2 estão em vigor nesta data; nenhuma foi escolhida. "
                              "Corrija a vigência das regras marcadas abaixo.")
                                .arg(emConflito)
                                .arg(regras.front().nivel));
        r.situacao->setStyleSheet(QStringLiteral("color: red;"));
    } else {
        r.situacao->setText(u("Regra aplicável: código %1").arg(inteiro(aplicavel->id)));
        r.situacao->setStyleSheet(QStringLiteral("color: navy;"));
        r.nivel->setText(u("%1 - %2").arg(aplicavel->nivel).arg(u(aplicavel->descricaoNivel)));
        r.escopo->setText(u(taxparams::textoEscopo(*aplicavel)));
        r.vigencia->setText(u(taxparams::textoVigencia(*aplicavel)));
        // Without a code the label stays blank instead of showing a lone dash; the CST below does
        // the same.
        r.cClassTrib->setText(aplicavel->cClassTrib.empty()
                                  ? QString()
                                  : u(aplicavel->cClassTrib + " - " + aplicavel->nomeCClassTrib));
        r.cst->setText(aplicavel->cst.empty() ? QString() : u(aplicavel->cst + " - " + aplicavel->descricaoCst));
        const taxparams::Aliquotas& a = aplicavel->aliquotas;
        const int casas = taxparams::decimaisDaAliquota(aplicavel->tributo);
        // IBS shows the state rate, the city rate and their total; CBS has a single rate.
        r.aliquotas->setText(aplicavel->tributo == Tributo::IBS
                                 ? u("UF " + taxparams::textoPercentual(a.uf, casas) + " + Município " +
                                     taxparams::textoPercentual(a.municipio, casas) + " = " +
                                     taxparams::textoPercentual(a.total, casas))
                                 : u(taxparams::textoPercentual(a.total, casas)));
        // The reduction is written with two decimals for both taxes, while the rates use the
        // number of decimals of their tax.
        r.reducao->setText(u(taxparams::textoPercentual(a.reducao, 2)));
        r.efetiva->setText(u(taxparams::textoPercentual(a.totalEfetiva, casas)));
        r.base->setText(u(aplicavel->descricaoBase));
    }

    // The grid lists every rule found, whatever the outcome above, in the order of regras.
    // Conflicting rules are red and the applicable one is bold.
    r.grade->setRowCount(int(regras.size()));
    for (int i = 0; i < int(regras.size()); ++i) {
        const RegraEncontrada& e = regras[size_t(i)];
        const QString textos[10] = {situacaoTexto(e.situacao),
                                    QString::number(e.nivel),
                                    inteiro(e.id),
                                    u(taxparams::textoEscopo(e)),
                                    u(taxparams::textoVigencia(e)),
                                    u(taxparams::textoAliquotas(e)),
                                    u(e.cClassTrib),
                                    u(e.cst),
                                    u(e.descricaoBase),
                                    u(e.descricaoNivel)};
        for (int c = 0; c < 10; ++c) {
            auto* item = new QTableWidgetItem(textos[c]);
            // A column can be narrower than its text, so the tooltip repeats the text in full.
            item->setToolTip(textos[c]);
            if (e.situacao == Situacao::Conflito) item->setForeground(Qt::red);
            if (e.situacao == Situacao::Aplicavel) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            r.grade->setItem(i, c, item);
        }
    }
    // Starts at the first rule, the most specific, whether or not it is the applicable one.
    if (!regras.empty()) r.grade->selectRow(0);
}

// Linha can index regras directly because mostrar fills the rows in the order of that list and
// sorting by column is not switched on.
void TF_ParametrosIBS_CBS_IS_Simulacao::Grd_RegrasDblClick(Tributo Imposto, int Linha) {
    const Resultado& r = Imposto == Tributo::IBS ? IBS : CBS;
    if (Linha < 0 || Linha >= int(r.regras.size())) return;
    // The key is copied before accept(), so the choice no longer depends on the list or the grid
    // when the dialog ends.
    escolhida_ = Escolhida{Imposto, r.regras[size_t(Linha)].id};
    accept();
}
