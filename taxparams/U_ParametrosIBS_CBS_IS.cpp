/*
 * Runs the screen's life and what its tabs share: building, showing, switching tabs, asking before
 * closing and the wait panel. Work on rules goes to the AbaRegras of the tab shown, found through
 * abaAtiva, whose null result makes those calls do nothing. FormShow opens the shared datasets
 * before it loads the IBS tab, and closeEvent discards pending changes after the user agrees.
 */
#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "platform/app/application.h"
#include "platform/app/guard.h"
#include "platform/app/messages.h"
#include "session/routines.h"
#include "taxparams/exibetela.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

QPointer<TF_ParametrosIBS_CBS_IS> F_ParametrosIBS_CBS_IS;

// The base is built with DeferCreate and FormCreate is called last, once the widgets and data
// exist. PgC_Parametros is null until the widgets are built, so its signal cannot be connected
// earlier.
TF_ParametrosIBS_CBS_IS::TF_ParametrosIBS_CBS_IS(QWidget* parent)
    : TF_Consult_Form5(parent, DeferCreate{}), ibs_(*this, taxparams::Tributo::IBS), cbs_(*this, taxparams::Tributo::CBS) {
    montarTela();
    prepararDados();
    app::connect(PgC_Parametros, &QTabWidget::currentChanged, this, &TF_ParametrosIBS_CBS_IS::PgC_ParametrosChange);
    FormCreate(this);
}

TF_ParametrosIBS_CBS_IS::~TF_ParametrosIBS_CBS_IS() {
    // The tabs let their grids and datasets go in their own destructors.
    Qr_Config.removeListener(this);
}

void TF_ParametrosIBS_CBS_IS::ExibeTela(bool Modal) {
    const db::DateTime servidor = DataHoraServidor();
    const db::DateTime local = db::DateTime::now();
    if (!Modal) {
        // A closed modeless screen is freed, releasing its datasets.
        setAttribute(Qt::WA_DeleteOnClose);
        show();
        return;
    }
    if (!taxparams::clocksAgree(servidor, local)) {
        app::showMessage(app::MessageKind::Warning,
                         QString::fromUtf8("Data/hora do servidor é muito diferente do computador local."));
        return;
    }
    taxparams::runModal(this);
}

void TF_ParametrosIBS_CBS_IS::FormShow(QObject* Sender) {
    // "&Sair" moves to right after "&Localizar" (taken out of the row first, so
    // the place is counted without it).
    ToolBar1->layout()->removeWidget(B_Sair);
    ToolBar1->insertToolAfter(B_Localiza, B_Sair);
    // Closing first makes a later show read the lists again instead of keeping the old rows.
    for (db::Query* q : {&Qr_Config, &Qr_CNAE, &Qr_cClassiTrib}) {
        q->close();
        q->open();
    }
    {
        // The IBS tab loads below, once.
        const QSignalBlocker quieto(PgC_Parametros);
        PgC_Parametros->setCurrentWidget(TbS_IBS);
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    TF_Consult_Form5::FormShow(Sender);
    // Called directly because the tab signal was blocked above, and would not fire anyway if the
    // IBS tab was already current.
    PgC_ParametrosChange();
}

taxparams::AbaRegras* TF_ParametrosIBS_CBS_IS::abaAtiva() {
    QWidget* atual = PgC_Parametros->currentWidget();
    if (atual == TbS_IBS) return &ibs_;
    if (atual == TbS_CBS) return &cbs_;
    return nullptr;
}

void TF_ParametrosIBS_CBS_IS::PgC_ParametrosChange() {
    if (taxparams::AbaRegras* aba = abaAtiva()) {
        aba->abrir();
    } else if (PgC_Parametros->currentWidget() == TbS_ParametrosGerais) {
        Qr_Config.close();
        Qr_Config.open();
    }
}

void TF_ParametrosIBS_CBS_IS::B_LocalizaClick(QObject* Sender) {
    TF_Consult_Form5::B_LocalizaClick(Sender);
    if (taxparams::AbaRegras* aba = abaAtiva()) ReabrirMantendoPosicao(aba->regras());
}

void TF_ParametrosIBS_CBS_IS::Sair1Click(QObject* Sender) {
    // A true result means an edit was cancelled, so the screen stays open; with nothing being
    // edited the call goes on to the base, which closes.
    if (taxparams::AbaRegras* aba = abaAtiva(); aba && aba->cancelarEdicao()) return;
    TF_Consult_Form5::Sair1Click(Sender);
}

// Both rule tabs and the configuration are asked, whichever tab is shown, so closing from another
// tab still finds their changes.
bool TF_ParametrosIBS_CBS_IS::haAlteracoesPendentes() const {
    if (ibs_.haAlteracoesPendentes() || cbs_.haAlteracoesPendentes()) return true;
    return Qr_Config.active() && Qr_Config.editing();
}

void TF_ParametrosIBS_CBS_IS::descartarAlteracoes() {
    ibs_.descartarAlteracoes();
    cbs_.descartarAlteracoes();
    if (Qr_Config.active() && Qr_Config.editing()) Qr_Config.cancel();
}

void TF_ParametrosIBS_CBS_IS::closeEvent(QCloseEvent* event) {
    bool fechar = true;
    // The return inside leaves just the lambda: with nothing pending, fechar is still true and the
    // screen closes without a question. If the check or the discarding fails, guard gives false
    // and the window stays open.
    const bool ok = app::guard([&] {
        if (!haAlteracoesPendentes()) return;
        fechar = app::confirm(QString::fromUtf8("Há alterações não salvas. Deseja descartá-las?"), app::MessageAnswer::No);
        if (fechar) descartarAlteracoes();
    });
    if (!ok || !fechar) {
        event->ignore();
        return;
    }
    TF_Consult_Form5::closeEvent(event);
}

void TF_ParametrosIBS_CBS_IS::ReabrirMantendoPosicao(db::Dataset& DataSet) {
    if (!DataSet.active()) {
        DataSet.open();
        return;
    }
    // Display frozen and record number kept also when reopening fails.
    struct Posicao {
        db::Dataset& ds;
        int registro;
        ~Posicao() {
            // The destructor may run while an error from close or open is passing through, and a
            // second exception leaving it then would end the program.
            try {
                if (ds.active()) ds.setRecNo(registro);
            } catch (...) {
                // Staying on another row is all a failed move costs.
            }
            ds.enableControls();
        }
    };
    DataSet.disableControls();
    // Built after disableControls, so its destructor gives the matching enableControls on each way
    // out. The position is a number, not a key: from record 7 the reload goes back to record 7,
    // which is another rule if rows before it came or went.
    const Posicao posicao{DataSet, DataSet.recNo()};
    DataSet.close();
    DataSet.open();
}

void TF_ParametrosIBS_CBS_IS::ExibirPainelAguarde() {
    app::processMessages();
    Pn_StatusMensagem->resize(500, 100);
    Pn_StatusMensagem->repaint();
    Pn_StatusMensagem->centre();
    Pn_StatusMensagem->show();
    Pn_StatusMensagem->raise();
    Pn_StatusMensagem->setText(QString::fromUtf8("Aguarde..."));
}

void TF_ParametrosIBS_CBS_IS::ExibirMensagemStatus(const QString& Mensagem) {
    if (Pn_StatusMensagem->isHidden()) ExibirPainelAguarde();
    Pn_StatusMensagem->setText(Mensagem);
    // repaint draws at once, without waiting for the event loop, so the text is seen while the
    // caller keeps the GUI thread busy.
    Pn_StatusMensagem->repaint();
    app::processMessages();
}

bool TF_ParametrosIBS_CBS_IS::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV) {
        if (event->type() == QEvent::KeyPress) {
            bool tratada = false;
            const int tecla = static_cast<QKeyEvent*>(event)->key();
            // If the handler fails, tratada stays false and the key goes on to the base's filter.
            app::guard([&] { tratada = Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVKeyDown(tecla); });
            if (tratada) return true;
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the box for another control of the screen, not switching windows.
            const Qt::FocusReason motivo = static_cast<QFocusEvent*>(event)->reason();
            if (motivo != Qt::ActiveWindowFocusReason && motivo != Qt::PopupFocusReason) {
                if (!app::guard([this] { Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEVExit(); })) {
                    // A refused code keeps the focus in the box.
                    QTimer::singleShot(0, Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV, [box = Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV] {
                        // This runs from the event loop, after the focus change in progress has
                        // finished; setting the focus during FocusOut could be undone by that
                        // change. The box may have been hidden or disabled by then, hence the
                        // test. As the timer's context object, the box also cancels the call if it
                        // is destroyed first.
                        if (box->isVisible() && box->isEnabled()) box->setFocus(Qt::OtherFocusReason);
                    });
                }
            }
        }
    }
    return TF_Consult_Form5::eventFilter(watched, event);
}

int TF_ParametrosIBS_CBS_IS::ContarSelecionados() {
    const taxparams::AbaRegras* aba = abaAtiva();
    return aba ? aba->contarMarcadas() : 0;
}

void TF_ParametrosIBS_CBS_IS::AlterarSelecao(int Modo) {
    if (taxparams::AbaRegras* aba = abaAtiva()) aba->alterarSelecao(Modo);
}

void TF_ParametrosIBS_CBS_IS::HabilitarColunasPorNivel() {
    if (taxparams::AbaRegras* aba = abaAtiva()) aba->habilitarColunasPorNivel();
}
