/*
 * Turns an exception into something the user can act on. Translate searches the exception text for
 * a marker and takes one of two paths: the accounting path records the inconsistencies, shows them
 * in a modal form and resets them, while the message path asks the database for a readable text
 * and puts it in the memo. The message path also keeps the raw text and any lookup failure, and
 * the clipboard text is later put together from these and the memo.
 */
#include "forms/erro.h"
#include "session/database_name.h"

#include "forms/icons.h"
#include "forms/inconsistencia.h"

#include "platform/app/guard.h"
#include "platform/app/services.h"
#include "platform/db/query.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStringList>
#include <QToolButton>

#include <memory>

TF_Erro* F_Erro = nullptr;

namespace {

// Matched as a case-sensitive substring anywhere in the exception text, so a database prefix in
// front of it does not matter.
const char* const kMarcaContabil = "CTB_ONLINE";

// Runs one statement on the module's connection with a query freed at once.
void executar(const std::string& sql) {
    // The query lives only for this call, and an exception from execSQL goes straight on to the
    // caller.
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    q.setSql({sql});
    q.execSQL();
}

const QColor kNavy(0, 0, 128);

}  // namespace

TF_Erro::TF_Erro(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Erro"));
    setWindowTitle(QStringLiteral("Mensagem"));
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // The same 479 by 208 is used for the background label and its pixmap, so a change of size has
    // to be made in all three places.
    setFixedSize(479, 208);
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    // Created before the other children, because Qt stacks later siblings on top; created last, it
    // would cover the button and the memo.
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, 479, 208);
    Image1->setPixmap(forms::errorBackground(479, 208));

    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setText(QStringLiteral("&OK"));
    SpeedButton1->setGeometry(270, 169, 100, 25);
    SpeedButton1->setAutoRaise(true);
    // A click on the button must not take the focus from the memo, which is where the Enter
    // shortcut works.
    SpeedButton1->setFocusPolicy(Qt::NoFocus);
    SpeedButton1->setCursor(Qt::PointingHandCursor);
    QFont bold = f;
    bold.setBold(true);
    SpeedButton1->setFont(bold);
    QPalette buttonPal = SpeedButton1->palette();
    buttonPal.setColor(QPalette::ButtonText, kNavy);
    SpeedButton1->setPalette(buttonPal);

    Image2 = new QLabel(this);
    Image2->setObjectName(QStringLiteral("Image2"));
    Image2->setGeometry(164, 14, 53, 57);
    Image2->setPixmap(forms::errorIcon(53, 57));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(159, 71, 305, 90);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    // Has to follow setReadOnly, which sets the interaction flags itself and would overwrite
    // these.
    Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    Memo1->setCursorWidth(0);  // a message to read, not a text to edit: no caret
    QPalette memoPal = Memo1->palette();
    memoPal.setColor(QPalette::Text, kNavy);
    memoPal.setColor(QPalette::Base, Qt::white);
    Memo1->setPalette(memoPal);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Copiarinformaestcnicas1 = new QAction(QStringLiteral("Copiar informações técnicas"), this);
    Copiarinformaestcnicas1->setObjectName(QStringLiteral("Copiarinformaestcnicas1"));
    Fechar1 = new QAction(QStringLiteral("Fechar"), this);
    Fechar1->setObjectName(QStringLiteral("Fechar1"));
    Fechar1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    // With this context the shortcut fires only while a widget that holds the action has the
    // focus, hence the setFocus calls on the memo here and in mostrarMensagem.
    Fechar1->setShortcutContext(Qt::WidgetShortcut);
    PopupMenu1->addAction(Copiarinformaestcnicas1);
    PopupMenu1->addAction(Fechar1);
    // Enter closes while the memo has the focus.
    Memo1->addAction(Fechar1);
    // Replaces the memo's standard menu; the signal gives a position inside the widget, while
    // popup expects screen coordinates.
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(Memo1->mapToGlobal(pos)); });

    app::connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    app::connect(Fechar1, &QAction::triggered, this, [this] { SpeedButton1Click(Fechar1); });
    app::connect(Copiarinformaestcnicas1, &QAction::triggered, this,
                 [this] { Copiarinformaestcnicas1Click(Copiarinformaestcnicas1); });
    Memo1->setFocus();
}

TF_Erro::~TF_Erro() {
    // Another instance being destroyed leaves the shared pointer alone.
    if (F_Erro == this) F_Erro = nullptr;
}

// The choice rests on the text alone, not on the exception's type. An accounting failure leaves
// the memo and the stored technical text as they were.
void TF_Erro::Translate(QObject*, const std::exception& E) {
    const std::string message = E.what();
    if (message.find(kMarcaContabil) != std::string::npos) {
        processarInconsistenciaContabil();
        return;
    }
    mostrarMensagem(message);
}

void TF_Erro::processarInconsistenciaContabil() {
    executar("BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.grava_inconsistencia;END;");

    QPointer<TF_ProcessarContabilizacaoInconsistencia> form;
    // The form goes and the recorded inconsistencies are reset whatever happened to it.
    auto release = [&form] {
        // The pointer is null if the constructor threw or the form was already deleted.
        // deleteLater leaves the object alive until the event loop runs, so the reset below
        // happens first.
        if (form) form->deleteLater();
        executar(
            "BEGIN  KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.zera_inconsistencia;"
            "  DELETE KORVA_FIS.INCONSISTENCIA_CONTABILIZACAO;END;");
    };
    try {
        if (app::Application* application = app::Application::instance())
            form = application->createForm<TF_ProcessarContabilizacaoInconsistencia>();
        else
            form = new TF_ProcessarContabilizacaoInconsistencia();
        // The form's constructor has already opened this query, so it is closed and opened again
        // to read the rows afresh. With no rows the form is never shown and control goes on to the
        // release.
        form->Q_Inconsistencia.close();
        form->Q_Inconsistencia.open();
        if (!form->Q_Inconsistencia.isEmpty()) form->exec();
    } catch (...) {
        release();
        throw;
    }
    // Stands outside the try block, so a reset that throws here is not run a second time by the
    // handler.
    release();
}

void TF_Erro::mostrarMensagem(const std::string& raw) {
    // Stored before the database is asked, so the technical text is there even if the lookup
    // fails. The old failure is cleared so that it is not reported with this message.
    sMensagemTecnica = raw;
    falhaTraducao_.clear();
    QString shown;
    try {
        db::Query q;
        q.setDatabaseName(session::kDatabaseName);
        q.setSql({"select korva.pkg_erro.mensagem_erro(:1) mensagem from dual"});
        // Bound as a parameter, so quotes inside the message cannot break the statement.
        q.paramByName("1").setAsString(raw);
        q.open();
        shown = QString::fromStdString(q.fieldByName("mensagem").asString());
    } catch (const std::exception& e) {
        // The database could not say it better; the raw text is still the best report.
        shown = QString::fromStdString(raw);
        falhaTraducao_ = e.what();
    }
    Memo1->setPlainText(shown);
    Memo1->setFocus();
    // A failure while the dialog is up only replaces what it shows.
    if (isVisible()) return;
    // Blocks in a nested event loop. A message arriving during that loop finds the dialog visible
    // and takes the return above.
    exec();
}

// Serves both the OK button and the Fechar action. done hides the dialog and ends exec, leaving
// the instance ready for the next message.
void TF_Erro::SpeedButton1Click(QObject*) { done(QDialog::Accepted); }

QString TF_Erro::informacoesTecnicas() const {
    QStringList lines;
    lines << QStringLiteral("****** Mensagem Exibida ******") << Memo1->toPlainText() << QString()
          << QStringLiteral("****** Mensagem Técnica ******") << QString::fromStdString(sMensagemTecnica);
    // A lookup failure whose own text is empty adds no line here.
    if (!falhaTraducao_.empty())
        lines << QString() << QStringLiteral("Falha ao traduzir a mensagem: ") + QString::fromStdString(falhaTraducao_);
    QString text = lines.join(QStringLiteral("\r\n"));
    // Line breaks inside the messages follow the same convention.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Works only after the step above has reduced every pair to a single \n: "a\r\nb\nc" becomes
    // "a\nb\nc" and then "a\r\nb\r\nc". Expanding directly would turn an existing \r\n into
    // \r\r\n.
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

void TF_Erro::Copiarinformaestcnicas1Click(QObject*) { app::setClipboardText(informacoesTecnicas()); }
