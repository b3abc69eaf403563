// The screen's widgets: toolbar, the four tabs (the rule tabs build their
// own pages), the general parameters and the wait panel.
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "taxparams/glyphs.h"

#include "platform/app/guard.h"
#include "forms/icons.h"
#include "platform/widgets/waitpanel.h"

#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Builds the whole screen in code. montarTela adapts the toolbar, creates the tab control, lets
// ibs_ and cbs_ build their own pages, adds the two pages made by montarAbaIS and
// montarAbaParametrosGerais, and ends with the wait panel. The tab control has to come first,
// because both page builders use it as parent. The widgets are kept in members that the rest of
// the screen reads, such as the devolution CST box and the wait panel. No data is loaded here: the
// boxes start empty, and typing in the CST box is what puts Qr_Config into editing.
QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

// Each call creates a new set of widgets and overwrites the member pointers, so it has to run once
// per screen, before any method that uses those members.
void TF_ParametrosIBS_CBS_IS::montarTela() {
    setObjectName("F_ParametrosIBS_CBS_IS");
    setWindowTitle(u("Parâmetros IBS/CBS/IS"));
    resize(1058, 501);

    // The letter after "&" is the Alt key of the button. C, m, H and u here and the S of "&Sair"
    // are all different, so no key is claimed twice: that is why "Si&mular" and "S&ucessão" do not
    // use their S.
    b_detalhe->setText(u("&Copiar"));
    // Hidden rather than deleted, so pointers to these two buttons stay valid.
    b_imprime->hide();
    b_grafico->hide();
    b_Simular = forms::makeSpeedButton(ToolBar1, "b_Simular", u("Si&mular"),
                                       u("Simula qual regra de IBS e CBS se aplica a uma operação"),
                                       forms::ToolIcon::Tabela, QSize(75, 26));
    // Each insertion names its left neighbour, which must already be on the bar: b_Simular goes
    // after b_detalhe, then b_Historico after b_Simular, giving Copiar, Simular, Histórico.
    ToolBar1->insertToolAfter(b_detalhe, b_Simular);
    app::connect(b_Simular, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS::b_SimularClick);
    b_Historico = forms::makeSpeedButton(ToolBar1, "b_Historico", u("&Histórico"),
                                         u("Mostra quem alterou as regras da aba, quando e de quê para quê"),
                                         forms::ToolIcon::Tabela, QSize(75, 26));
    ToolBar1->insertToolAfter(b_Simular, b_Historico);
    app::connect(b_Historico, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS::b_HistoricoClick);
    b_Sucessao = forms::makeSpeedButton(ToolBar1, "b_Sucessao", u("S&ucessão"),
                                        u("Novas alíquotas a partir de um dia para as regras marcadas: cada uma "
                                          "termina na véspera e uma regra igual começa nesse dia"),
                                        forms::ToolIcon::Tabela, QSize(75, 26));
    ToolBar1->insertToolAfter(B_Localiza, b_Sucessao);  // "&Sair" goes between them at show: left of "&Copiar"
    app::connect(b_Sucessao, &QToolButton::clicked, this, &TF_ParametrosIBS_CBS_IS::b_SucessaoClick);

    PgC_Parametros = new QTabWidget(this);
    PgC_Parametros->setObjectName("PgC_Parametros");
    // The bold font is set on the tab bar alone. Set on the tab control, it would be inherited by
    // the pages and their contents.
    QFont negrito = PgC_Parametros->tabBar()->font();
    negrito.setBold(true);
    PgC_Parametros->tabBar()->setFont(negrito);
    clientLayout()->addWidget(PgC_Parametros, 1);

    // The pages are built before grade() is asked for the grids they hold.
    TbS_IBS = ibs_.montar(PgC_Parametros);
    TbS_CBS = cbs_.montar(PgC_Parametros);
    Grd_IBS = ibs_.grade();
    Grd_CBS = cbs_.grade();
    TbS_IS = montarAbaIS();
    TbS_ParametrosGerais = montarAbaParametrosGerais();
    // The order of these calls is the order of the tabs, IBS at index 0 up to the general
    // parameters at 3, and the first page added becomes the current one.
    PgC_Parametros->addTab(TbS_IBS, "IBS");
    PgC_Parametros->addTab(TbS_CBS, "CBS");
    PgC_Parametros->addTab(TbS_IS, "IS");
    PgC_Parametros->addTab(TbS_ParametrosGerais, u("Parâmetros Gerais"));

    // A child of the screen that is not put in the layout here, so it takes no room from the tabs.
    Pn_StatusMensagem = new widgets::WaitPanel(this);
    Pn_StatusMensagem->setObjectName("Pn_StatusMensagem");
    Pn_StatusMensagem->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The label is looked up by its object name. If the panel has none called "text", it simply
    // keeps its own font and colour.
    if (auto* texto = Pn_StatusMensagem->findChild<QLabel*>("text")) {
        QFont arial(QStringLiteral("Arial"));
        arial.setBold(true);
        arial.setPointSize(12);
        texto->setFont(arial);
        QPalette azul = texto->palette();
        azul.setColor(QPalette::WindowText, Qt::blue);
        texto->setPalette(azul);
    }
    Pn_StatusMensagem->setText(u("Aguarde..."));
    // Stays out of sight until a long operation needs it. AlterarSelecao and exclui hide it again
    // however they end.
    Pn_StatusMensagem->hide();
}

// A page with a notice only: it has no dataset, and neither the marking nor the rule methods act
// on it.
QWidget* TF_ParametrosIBS_CBS_IS::montarAbaIS() {
    auto* pagina = new QWidget(PgC_Parametros);
    pagina->setObjectName("TbS_IS");
    auto* aviso = new QLabel(u("A implementação referente ao Imposto Seletivo (IS) será realizada futuramente, "
                               "assim que as tabelas e definições oficiais forem publicadas pelos órgãos competentes."),
                             pagina);
    aviso->setObjectName("Lbl_AvisoIS");
    aviso->setAlignment(Qt::AlignCenter);
    aviso->setWordWrap(true);
    QFont negrito = aviso->font();
    negrito.setBold(true);
    // Two points above the label's own size, so a 9 point font becomes 11.
    negrito.setPointSize(negrito.pointSize() + 2);
    aviso->setFont(negrito);
    QPalette azul = aviso->palette();
    azul.setColor(QPalette::WindowText, Qt::blue);
    aviso->setPalette(azul);
    auto* layout = new QVBoxLayout(pagina);
    layout->setContentsMargins(40, 20, 40, 20);
    layout->addWidget(aviso);
    return pagina;
}

QWidget* TF_ParametrosIBS_CBS_IS::montarAbaParametrosGerais() {
    auto* pagina = new QWidget(PgC_Parametros);
    pagina->setObjectName("TbS_ParametrosGerais");

    // Only the Base role, the background of a line edit, is changed. Both boxes get it, so the CST
    // box is grey too although it can be edited.
    QPalette cinza;
    cinza.setColor(QPalette::Base, QColor(240, 240, 240));

    Edt_INICIO_REFORMA_TRIBUTARIA = new QLineEdit(pagina);
    Edt_INICIO_REFORMA_TRIBUTARIA->setObjectName("Edt_INICIO_REFORMA_TRIBUTARIA");
    // Shown only: a disabled box takes neither focus nor typing.
    Edt_INICIO_REFORMA_TRIBUTARIA->setEnabled(false);
    Edt_INICIO_REFORMA_TRIBUTARIA->setPalette(cinza);
    Edt_INICIO_REFORMA_TRIBUTARIA->setFixedWidth(100);

    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV = new QLineEdit(pagina);
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setObjectName("Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV");
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setPalette(cinza);
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->setFixedWidth(100);
    // The screen's eventFilter receives the events of this box before the box itself does.
    Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV->installEventFilter(this);
    // textEdited comes from the user's typing and not from setText, so filling the box from code
    // does not put Qr_Config into editing.
    app::connect(Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV, &QLineEdit::textEdited, this, [this] {
        // Typing starts the change, as a data-aware box does.
        if (Qr_Config.active() && !Qr_Config.editing()) Qr_Config.edit();
    });

    Spb_SituacaoTributariaDev = taxparams::botaoRapido(pagina, "Spb_SituacaoTributariaDev", u("Pesquisar (F3)"),
                                      taxparams::glifo(taxparams::Glifo::Pesquisa), QSize(23, 23));
    app::connect(Spb_SituacaoTributariaDev, &QToolButton::clicked, this,
                 &TF_ParametrosIBS_CBS_IS::Spb_SituacaoTributariaDevClick);

    Txt_DESCRICAO_SITUACAO_TRIBUTARIA = new QLabel(pagina);
    Txt_DESCRICAO_SITUACAO_TRIBUTARIA->setObjectName("Txt_DESCRICAO_SITUACAO_TRIBUTARIA");
    QFont negrito = Txt_DESCRICAO_SITUACAO_TRIBUTARIA->font();
    negrito.setBold(true);
    Txt_DESCRICAO_SITUACAO_TRIBUTARIA->setFont(negrito);
    QPalette marinho = Txt_DESCRICAO_SITUACAO_TRIBUTARIA->palette();
    marinho.setColor(QPalette::WindowText, QColor(0, 0, 128));
    Txt_DESCRICAO_SITUACAO_TRIBUTARIA->setPalette(marinho);

    auto* cst = new QHBoxLayout;
    cst->setSpacing(4);
    cst->addWidget(Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV);
    cst->addWidget(Spb_SituacaoTributariaDev);
    // The stretch gives the description the rest of the line, which keeps the box and its search
    // button together on the left.
    cst->addWidget(Txt_DESCRICAO_SITUACAO_TRIBUTARIA, 1);

    auto* campos = new QFormLayout;
    campos->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    campos->setHorizontalSpacing(12);
    campos->setVerticalSpacing(10);
    campos->addRow(u("Data Ativação Reforma Tributária"), Edt_INICIO_REFORMA_TRIBUTARIA);
    campos->addRow(u("Situação Tributária Devolução"), cst);

    auto* layout = new QVBoxLayout(pagina);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(campos);
    Btn_AtualizarTabelaCClassTrib = new QToolButton(pagina);
    Btn_AtualizarTabelaCClassTrib->setObjectName("Btn_AtualizarTabelaCClassTrib");
    Btn_AtualizarTabelaCClassTrib->setText(u("Atualizar tabela cClassTrib..."));
    app::connect(Btn_AtualizarTabelaCClassTrib, &QToolButton::clicked, this,
                 &TF_ParametrosIBS_CBS_IS::Btn_AtualizarTabelaCClassTribClick);
    layout->addSpacing(12);
    layout->addWidget(Btn_AtualizarTabelaCClassTrib, 0, Qt::AlignLeft);
    // Takes the spare height, so the fields and the button stay at the top when the window grows.
    layout->addStretch(1);
    return pagina;
}
