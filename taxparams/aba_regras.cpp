// A rule tab: its page, the wiring of its datasets and grid, the state of its
// buttons and cells, New, Modify, Save, Cancel, the delete of marked rules,
// and the rule dataset's hooks.
#include "taxparams/aba_regras.h"

#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "taxparams/colunas.h"
#include "taxparams/glyphs.h"
#include "taxparams/grids.h"
#include "taxparams/statements.h"

#include "forms/icons.h"
#include "platform/app/application.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"
#include "session/database_name.h"
#include "session/routines.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace taxparams {

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

}  // namespace

AbaRegras::AbaRegras(TF_ParametrosIBS_CBS_IS& tela, Tributo tributo)
    : tela_(tela),
      tributo_(tributo),
      regras_(tributo == Tributo::IBS ? "Qr_IBS" : "Qr_CBS"),
      niveis_(tributo == Tributo::IBS ? "Qr_RegraIBS" : "Qr_RegraCBS") {}

AbaRegras::~AbaRegras() {
    // The grid reads the dataset until it goes, and the dataset's events
    // reach into the tab: both are let go before the dataset closes.
    delete grade_;
    grade_ = nullptr;
    regras_.afterOpen = regras_.afterInsert = regras_.afterEdit = regras_.beforePost = regras_.afterPost =
        regras_.afterDelete = nullptr;
    regras_.onStateChange = nullptr;
    regras_.close();
}

const char* AbaRegras::chave() const { return ibs() ? "ID_PARAMETROS_IBS" : "ID_PARAMETROS_CBS"; }
const char* AbaRegras::sequencia() const { return ibs() ? "KORVA_FIS.SQ_PARAMETROS_IBS" : "KORVA_FIS.SQ_PARAMETROS_CBS"; }

double AbaRegras::idAtual() {
    if (!regras_.active() || regras_.isEmpty() || regras_.state() == db::DatasetState::Insert) return 0;
    return regras_.fieldByName(chave()).asFloat();
}

// ---- the page

QWidget* AbaRegras::montar(QWidget* parent) {
    const QString sufixo = ibs() ? "IBS" : "CBS";
    pagina_ = new QWidget(parent);
    pagina_->setObjectName("TbS_" + sufixo);

    grade_ = new widgets::DataGrid(pagina_);
    grade_->setObjectName("Grd_" + sufixo);
    montarGrade(*grade_, tributo_, {&niveis_, &tela_.Qr_CNAE, &tela_.Qr_cClassiTrib});

    const QSize b25(25, 25);
    novo_ = botaoRapido(pagina_, "Btn_Novo" + sufixo, u("Adiciona registro (Insert, Ctrl+N)"), glifo(Glifo::Novo), b25);
    modifica_ = botaoRapido(pagina_, "Btn_Modifica" + sufixo, u("Modifica registro (F2)"), glifo(Glifo::Modifica), b25);
    exclui_ = botaoRapido(pagina_, "Btn_Excluir" + sufixo, u("Exclui registro (Ctrl+Del)"), glifo(Glifo::Exclui), b25);
    grava_ = botaoRapido(pagina_, "Btn_Gravar" + sufixo, u("Gravar registro (Ctrl+S)"), glifo(Glifo::Grava), b25);
    cancela_ = botaoRapido(pagina_, "Btb_Cancelar" + sufixo, u("Cancelar Edição (Esc)"), glifo(Glifo::Cancela), b25);
    for (QToolButton* b : {modifica_, exclui_, grava_, cancela_}) b->setEnabled(false);
    // The keyboard's way to the buttons. A button's own key works only while
    // it is enabled and its tab shown, so F2 opens a cell's editor while a
    // rule is being edited, and the other tab's buttons never answer. Esc
    // cancels an edit through the screen's Esc (which otherwise closes it).
    novo_->setShortcut(QKeySequence(Qt::Key_Insert));
    modifica_->setShortcut(QKeySequence(Qt::Key_F2));
    exclui_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Delete));
    grava_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    auto* novoCtrlN = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_N), pagina_);
    novoCtrlN->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(novoCtrlN, &QShortcut::activated, novo_, [b = novo_] {
        if (b->isEnabled()) b->click();
    });

    auto* botoes = new QVBoxLayout;
    botoes->setContentsMargins(0, 0, 0, 0);
    botoes->setSpacing(0);
    for (QToolButton* b : {novo_, modifica_, exclui_, grava_, cancela_}) botoes->addWidget(b);
    botoes->addStretch(1);

    // Legend of the red rows.
    auto* legenda = new QHBoxLayout;
    legenda->setContentsMargins(4, 3, 4, 0);
    legenda->setSpacing(6);
    auto* quadrado = new QFrame(pagina_);
    quadrado->setObjectName("Shp_Legenda" + sufixo);
    quadrado->setFixedSize(12, 12);
    quadrado->setStyleSheet(QStringLiteral("background-color: red; border: 1px solid #800000;"));
    auto* texto = new QLabel(u("Regras com Classificação Tributária Expirada"), pagina_);
    texto->setObjectName("Lbl_Legenda" + sufixo);
    QFont negrito = texto->font();
    negrito.setBold(true);
    texto->setFont(negrito);
    legenda->addWidget(quadrado);
    legenda->addWidget(texto);
    legenda->addStretch(1);

    // The three bulk-marking buttons: mark all, unmark all, invert.
    const QString nomes[3] = {ibs() ? "b_SelecionarTodos_ICMS" : "SpeedButton1",
                              ibs() ? "b_DesmarcarTodos_ICMS" : "SpeedButton2",
                              ibs() ? "b_InverterSelecao_ICMS" : "SpeedButton3"};
    const QString dicas[3] = {u("Selecionar Todos"), u("Desmarcar Todos"), u("Inverter Seleção")};
    const forms::ToolIcon icones[3] = {forms::ToolIcon::SelecionarTodos, forms::ToolIcon::DesmarcarTodos,
                                       forms::ToolIcon::InverterSelecao};
    auto* marcacao = new QHBoxLayout;
    marcacao->setContentsMargins(2, 2, 2, 2);
    marcacao->setSpacing(2);
    for (int modo = 0; modo < 3; ++modo) {
        QToolButton* b = botaoRapido(pagina_, nomes[modo], dicas[modo], forms::toolIcon(icones[modo]), QSize(28, 27));
        app::connect(b, &QToolButton::clicked, pagina_, [this, modo] { alterarSelecao(modo); });
        marcacao->addWidget(b);
    }
    marcacao->addStretch(1);

    auto* esquerda = new QVBoxLayout;
    esquerda->setContentsMargins(0, 0, 0, 0);
    esquerda->setSpacing(0);
    esquerda->addWidget(grade_, 1);
    esquerda->addLayout(legenda);
    esquerda->addLayout(marcacao);

    auto* corpo = new QHBoxLayout(pagina_);
    corpo->setContentsMargins(0, 0, 0, 0);
    corpo->setSpacing(0);
    corpo->addLayout(esquerda, 1);
    corpo->addLayout(botoes);
    return pagina_;
}

// ---- wiring

void AbaRegras::preparar() {
    namespace sql = taxparams::sql;
    for (db::Query* q : {&regras_, &niveis_}) q->setDatabaseName(session::kDatabaseName);
    regras_.setSql(ibs() ? sql::regrasIBS() : sql::regrasCBS());
    niveis_.setSql(ibs() ? sql::niveisIBS() : sql::niveisCBS());
    escrita_.modifySql = ibs() ? sql::modificaIBS() : sql::modificaCBS();
    escrita_.insertSql = ibs() ? sql::insereIBS() : sql::insereCBS();
    escrita_.deleteSql = ibs() ? sql::excluiIBS() : sql::excluiCBS();

    regras_.cachedUpdates = true;
    regras_.updateObject = &escrita_;
    // A tab can hold hundreds of thousands of rules: the first rows show at
    // once and the rest arrive while the user works.
    regras_.blockRows = 500;
    regras_.afterOpen = [this](db::Dataset&) { aposAbrir(); };
    regras_.afterInsert = [this](db::Dataset&) { aposInserir(); };
    regras_.afterEdit = [this](db::Dataset&) { aposEditar(); };
    regras_.beforePost = [this](db::Dataset&) { antesDeGravar(); };
    regras_.afterPost = [this](db::Dataset&) { aposGravar(); };
    regras_.afterDelete = [this](db::Dataset&) { aposExcluir(); };
    regras_.onStateChange = [this](db::Dataset&) { atualizarEstado(); };
    grade_->setDataset(&regras_);
    grade_->setCustomDrawCell([this](const widgets::CellInfo& info, widgets::CellStyle& st) { pintarCelula(info, st); });
    ligarEdicao();
    ligarBotoes();
}

void AbaRegras::ligarBotoes() {
    app::connect(novo_, &QToolButton::clicked, pagina_, [this] { novo(); });
    app::connect(modifica_, &QToolButton::clicked, pagina_, [this] { modifica(); });
    app::connect(grava_, &QToolButton::clicked, pagina_, [this] { grava(); });
    app::connect(cancela_, &QToolButton::clicked, pagina_, [this] { cancela(); });
    app::connect(exclui_, &QToolButton::clicked, pagina_, [this] { exclui(); });
}

widgets::GridColumn* AbaRegras::coluna(const char* nome) const {
    widgets::GridColumn* c = grade_->columnByName(prefixoDaGrade(tributo_) + QString::fromUtf8(nome));
    if (!c) throw std::logic_error(std::string("coluna inexistente: ") + nome);
    return c;
}

void AbaRegras::focar(const char* nome) { grade_->focusColumn(coluna(nome)); }

void AbaRegras::abrir() {
    // The rules close first: rules of the last opening still arriving
    // would otherwise be read to their end before the levels are read.
    regras_.close();
    niveis_.close();
    niveis_.open();
    regras_.open();
}

// ---- state

void AbaRegras::atualizarEstado() {
    const db::DatasetState s = regras_.state();
    const bool navegando = s == db::DatasetState::Browse;
    const bool editando = s == db::DatasetState::Edit || s == db::DatasetState::Insert;
    novo_->setEnabled(navegando);
    // Whether there is a row at all: rows still to come are not read for it.
    const bool temRegras = regras_.active() && !regras_.isEmpty();
    modifica_->setEnabled(temRegras && navegando);
    exclui_->setEnabled(temRegras && navegando);
    grava_->setEnabled(editando);
    cancela_->setEnabled(editando);

    widgets::DataGrid& g = *grade_;
    const QString prefixo = prefixoDaGrade(tributo_);
    coluna("DESCRICAO_REGRA_NIVEL")->setEditable(s == db::DatasetState::Insert);
    coluna("NIVEL")->setEditable(false);
    for (const char* campo : colunas::fechadas(tributo_))
        for (widgets::GridColumn* c : g.columns())
            if (c->fieldName() == campo && c->objectName() != prefixo + "DESCRICAO_REGRA_NIVEL") c->setEditable(false);
    for (const char* campo : colunas::valores(tributo_))
        if (widgets::GridColumn* c = g.columnByFieldName(campo)) c->setEditable(editando);
    habilitarColunasPorNivel();
}

void AbaRegras::habilitarColunasPorNivel() {
    std::array<widgets::GridColumn*, 4> celulas{};
    for (size_t i = 0; i < colunas::kEscopo.size(); ++i) {
        celulas[i] = grade_->columnByFieldName(colunas::kEscopo[i]);
        if (celulas[i]) celulas[i]->setEditable(false);
    }
    if (regras_.state() != db::DatasetState::Insert) return;
    const db::Field* nivel = regras_.findField("NIVEL");
    if (!nivel || nivel->isNull()) return;
    const std::array<bool, 4> abre = colunas::emOrdem(nivelDe(tributo_, nivel->asInteger()).chaves);
    for (size_t i = 0; i < celulas.size(); ++i)
        if (celulas[i] && abre[i]) celulas[i]->setEditable(true);
}

// ---- buttons

void AbaRegras::novo() {
    if (editando()) return;
    regras_.insert();
    focar("DESCRICAO_REGRA_NIVEL");
}

void AbaRegras::modifica() {
    // An empty list has no row to change (editing it would start a new one).
    if (editando() || !regras_.active() || regras_.isEmpty()) return;
    regras_.edit();
}

void AbaRegras::grava() {
    if (editando()) regras_.post();
}

void AbaRegras::cancela() {
    if (editando()) regras_.cancel();
}

bool AbaRegras::cancelarEdicao() {
    if (!editando()) return false;
    cancela_->click();
    return true;
}

bool AbaRegras::haAlteracoesPendentes() const {
    return regras_.active() && (regras_.editing() || regras_.pendingCount() > 0);
}

void AbaRegras::descartarAlteracoes() {
    if (!regras_.active()) return;
    if (regras_.editing()) regras_.cancel();
    if (regras_.pendingCount() > 0) regras_.cancelUpdates();
}

void AbaRegras::exclui() {
    if (contarMarcadas() == 0) {
        app::showMessage(app::MessageKind::Information, u("Não foi selecionado um registro para excluir"));
        return;
    }
    if (!app::confirm(u("Deseja realmente excluir os registros selecionados?"))) return;

    // The keys of the marked rows first: deleting rows moves the others.
    const std::vector<db::Variant> chaves = chavesMarcadas();
    struct Restaura {
        AbaRegras& aba;
        int registro;
        ~Restaura() {
            aba.tela_.Pn_StatusMensagem->hide();
            db::Query& q = aba.regras_;
            try {
                // A failed write left a row in editing: moving would post it and send the same write again.
                if (q.active() && !q.editing()) q.setRecNo(registro);
            } catch (...) {
            }
            q.enableControls();
            aba.atualizarEstado();
        }
    };
    regras_.disableControls();
    const Restaura restaura{*this, regras_.recNo()};
    if (regras_.recordCount() > 0)
        tela_.ExibirMensagemStatus(ibs() ? u("Excluindo os registros IBS selecionados...")
                                         : u("Excluindo os registros CBS selecionados..."));
    for (const db::Variant& chave : chaves)
        if (regras_.locate(this->chave(), chave)) regras_.remove();  // the delete hook writes it at once
    app::processMessages();
}

// ---- dataset hooks

void AbaRegras::aposAbrir() {
    for (const char* campo : colunas::aliquotas(tributo_))
        if (db::Field* f = regras_.findField(campo)) f->displayFormat = formatoAliquota(tributo_);
    // Copying needs rules to copy.
    tela_.b_detalhe->setEnabled(!regras_.isEmpty());
}

void AbaRegras::aposInserir() {
    ufCadastrada_.clear();
    // The key first: when the sequence cannot be read, the row stays open
    // without a key and without the other start values.
    regras_.fieldByName(chave()).setValue(db::Variant(int64_t(ProximoSequencial(sequencia()))));
    regras_.fieldByName("SELECIONADO").setValue(0);
    regras_.fieldByName("USUARIO_CRIACAO").setValue(UsuarioAtual());
    regras_.fieldByName("DATA_CRIACAO").setValue(DataHoraServidor());
    for (const char* campo : colunas::aliquotas(tributo_)) regras_.fieldByName(campo).setValue(0);
    regras_.fieldByName("BASE_CALCULO").setValue("1");
    regras_.fieldByName("DESCRICAO_BASE_CALCULO").setValue(std::string("VALOR OPERAÇÃO"));
    focar("DESCRICAO_REGRA_NIVEL");
}

void AbaRegras::aposEditar() {
    ufCadastrada_.clear();
    // Every entry into editing, a mark's included, stamps the change.
    regras_.fieldByName("USUARIO_ALTERACAO").setValue(UsuarioAtual());
    regras_.fieldByName("DATA_ALTERACAO").setValue(DataHoraServidor());
}

void AbaRegras::antesDeGravar() { verificarRegra(); }
void AbaRegras::aposGravar() { tela_.GravarAlteracoes(regras_); }
void AbaRegras::aposExcluir() { tela_.GravarAlteracoes(regras_); }

}  // namespace taxparams
