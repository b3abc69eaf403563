// The error dialog as the application's exception handler: the user message
// from the database, the technical text and its clipboard form, the ways to
// close it, and the accounting path with its report and reset.
#include "tests/forms/forms_fixture.h"
#include "session/database_name.h"

#include "forms/erro.h"
#include "forms/inconsistencia.h"
#include "forms/module_forms.h"

#include "platform/app/guard.h"
#include "platform/app/services.h"
#include "platform/db/error.h"
#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

namespace {

using formstest::whenModal;

// Expected wording for the failure text "Update failed". It is compared both in the memo and
// inside the clipboard text, so a change to the registered message has to be made here too.
const QString kUpdateFailedMessage = QStringLiteral(
    "Não foi possível gravar: o registro foi alterado ou excluído por outro usuário. Atualize a tela e tente "
    "novamente.");

// Filled in by the callback of readAndClose while the dialog is open. If the dialog does not
// appear, shown stays false and the texts stay empty, which is why the tests check shown before
// trusting the rest.
struct Report {
    bool shown = false;
    QString memo;
    std::string technical;
    QString clipboard;
};

class ErroTest : public formstest::FormsTest {
protected:
    // A skip or fatal failure inside the base SetUp only returns from that function, so this
    // override has to test for both before it uses application.
    void SetUp() override {
        FormsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        forms::createModuleForms(*application);
        forms::installErrorHandler(*application);
    }

    // A failure escaping an event handler, as the guard hands it on.
    void fail(const std::string& text) {
        // The exception is thrown inside the guard, as if from an event handler. The handler runs
        // within this call, so the dialog has opened and closed again by the time fail returns,
        // and the tests can read their Report straight afterwards.
        app::guard([&] { throw db::Error(text); });
    }
    // A statement that fails in the database itself, run by an event handler.
    void failInDatabase(const std::string& sql) {
        // The error comes from the driver rather than from a text made up by the test, so its
        // wording differs between PostgreSQL and SQLite.
        app::guard([&] {
            db::Query q;
            q.setDatabaseName(session::kDatabaseName);
            q.setSqlText(sql);
            q.execSQL();
        });
    }

    // Reads what the dialog shows, copies the technical information and closes it with close.
    void readAndClose(Report& report, std::function<void(TF_Erro*)> close = {}) {
        // Only registers the callback, so it must be called before the failure that opens the
        // dialog. The lambda runs after readAndClose has returned: close is therefore captured by
        // value, while report is a reference to a variable that the calling test keeps alive.
        whenModal<TF_Erro>([&report, close](TF_Erro* dialog) {
            report.shown = true;
            report.memo = dialog->findChild<QPlainTextEdit*>("Memo1")->toPlainText();
            report.technical = dialog->mensagemTecnica();
            // The menu action has to run before the clipboard is read, and both before the dialog
            // is closed.
            dialog->findChild<QAction*>("Copiarinformaestcnicas1")->trigger();
            report.clipboard = app::clipboardText();
            // An empty std::function tests false, so callers that pass no way of closing get a
            // click on the OK button.
            if (close) close(dialog);
            else dialog->findChild<QToolButton*>("SpeedButton1")->click();
        });
    }

    void processaContabilizacao() {
        // AccountingFailureShowsTheReportThenResets runs this same block twice: here through the
        // guard, where it fails on the staged rows, and later directly, where it must succeed.
        failInDatabase("BEGIN KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao; END;");
    }
};

// A real constraint violation goes through the whole path: the driver raises it, the handler
// translates it, the memo shows the translation and the technical text keeps the original.
TEST_P(ErroTest, DatabaseFailureShowsTheDatabasesUserMessage) {
    Report report;
    readAndClose(report);
    // The row repeats a key the table already holds, so the insert is refused on both drivers,
    // each with its own wording.
    failInDatabase("insert into korva_mat.estado (uf, nome, codigo_ibge) values ('SP', 'Outro', 99)");
    ASSERT_TRUE(report.shown);
    EXPECT_EQ(report.memo, QString("Já existe um registro com estes dados (chave duplicada). Verifique os valores "
                                   "informados."));
    // The technical text is the database's own.
    EXPECT_TRUE(report.technical.find(isPostgres() ? "duplicate key" : "UNIQUE constraint failed") !=
                std::string::npos)
        << report.technical;
    EXPECT_FALSE(F_Erro->isVisible());
    // The failure is reported by the error dialog alone, with no further message beside it.
    EXPECT_TRUE(responder->shown().empty());
}

TEST_P(ErroTest, CopiedTechnicalInformationIsExact) {
    Report report;
    readAndClose(report);
    fail("Update failed");
    ASSERT_TRUE(report.shown);
    EXPECT_EQ(report.memo, kUpdateFailedMessage);
    // The whole string is compared, so the format is fixed to the character: a heading, the user
    // message, a blank line, a second heading and the technical text, with CRLF line ends and none
    // after the last line.
    EXPECT_EQ(report.clipboard, QString("****** Mensagem Exibida ******\r\n") + kUpdateFailedMessage +
                                    "\r\n\r\n****** Mensagem Técnica ******\r\nUpdate failed");
}

TEST_P(ErroTest, EachWayOfClosingEndsTheDialog) {
    // Each entry pairs a name for the failure output with the function that readAndClose calls in
    // place of its default click on OK.
    const std::vector<std::pair<const char*, std::function<void(TF_Erro*)>>> ways = {
        {"OK button", [](TF_Erro* d) { d->findChild<QToolButton*>("SpeedButton1")->click(); }},
        {"Enter in the memo", [](TF_Erro* d) { QTest::keyClick(d->findChild<QPlainTextEdit*>("Memo1"), Qt::Key_Return); }},
        {"menu item Fechar", [](TF_Erro* d) { d->findChild<QAction*>("Fechar1")->trigger(); }},
    };
    // The three rounds raise the same failure one after another, so the loop also shows that the
    // dialog opens again after each way of closing.
    for (const auto& [name, way] : ways) {
        Report report;
        readAndClose(report, way);
        fail("Update failed");
        EXPECT_TRUE(report.shown) << name;
        EXPECT_FALSE(F_Erro->isVisible()) << name;
        // The menu item and the Enter key must give the same result as the OK button.
        EXPECT_EQ(F_Erro->result(), QDialog::Accepted) << name;
    }
}

TEST_P(ErroTest, TwoFailuresInARowReportTheSecond) {
    Report first, second;
    readAndClose(first);
    fail("Update failed");
    // Registered only now, after the first failure has been handled, so that each callback meets
    // its own dialog.
    readAndClose(second);
    // A text without a registered message is shown unchanged, so memo and technical text are equal
    // here, unlike in the first failure.
    fail("ORA-99999: falha sem mensagem cadastrada");
    EXPECT_EQ(first.memo, kUpdateFailedMessage);
    EXPECT_EQ(second.memo, QString("ORA-99999: falha sem mensagem cadastrada"));
    EXPECT_EQ(second.technical, "ORA-99999: falha sem mensagem cadastrada");
    // Nothing of the first failure may remain in the text copied for the second.
    EXPECT_FALSE(second.clipboard.contains("Update failed"));
    EXPECT_TRUE(second.clipboard.endsWith("****** Mensagem Técnica ******\r\nORA-99999: falha sem mensagem cadastrada"));
}

TEST_P(ErroTest, MarkerInLowerCaseTakesTheMessagePath) {
    // Counting starts before the failure so that the zero checked at the end covers the whole
    // handling of it.
    countResets();
    Report report;
    readAndClose(report);
    // The marker is matched with its case: "ctb_online" opens the ordinary dialog, while
    // "CTB_ONLINE" in AccountingFailureWithoutRowsShowsNothingAndStillResets leads to a reset.
    fail("erro ctb_online no lançamento");
    EXPECT_TRUE(report.shown);
    EXPECT_EQ(report.technical, "erro ctb_online no lançamento");
    EXPECT_EQ(resets(), 0);
}

TEST_P(ErroTest, AccountingFailureShowsTheReportThenResets) {
    suitedb::Inconsistencia a{1, db::DateTime::fromParts(2026, 3, 2), 101, "NF-e", "000123", "Conta contábil não informada"};
    suitedb::Inconsistencia b{2, db::DateTime::fromParts(2026, 3, 1), 102, "CT-e", "000456", "Centro de custo inativo"};
    // Row a is staged twice, so a record count of 3 shows that equal rows are not merged. Row b is
    // staged second but dated one day earlier, so its key 102 must come first in the report.
    suitedb::stageAccountingFailure(connection(), {a, b, a});
    bool shown = false;
    whenModal<TF_ProcessarContabilizacaoInconsistencia>([&](TF_ProcessarContabilizacaoInconsistencia* form) {
        shown = true;
        EXPECT_EQ(form->windowTitle(), QString("Inconsistências Contábeis"));
        EXPECT_EQ(form->Q_Inconsistencia.recordCount(), 3);
        // Ordered by date, then kind.
        EXPECT_EQ(form->Q_Inconsistencia.valueAt(0, form->Q_Inconsistencia.fieldIndex("CHAVE")).toInt(), 102);
        EXPECT_EQ(form->findChild<QLabel*>("cxGrid1DBTableView1Footer")->text(), QString("Total:3"));
        EXPECT_EQ(form->sEmpresaContabil, "<Todas>");
        EXPECT_EQ(form->findChild<widgets::DataGrid*>("cxGrid1")->model()->rowCount(), 3);
        // Leaving the report lets the handler go on; the checks after processaContabilizacao
        // depend on the reset having been done by then.
        form->findChild<QToolButton*>("B_Sair")->click();
    });
    processaContabilizacao();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(F_Erro->isVisible());
    EXPECT_TRUE(responder->shown().empty());
    // The table is emptied and the session's accounting works again.
    EXPECT_EQ(count("korva_fis.inconsistencia_contabilizacao"), 0);
    // The call that has just failed must now run without an exception, which shows that the reset
    // took effect in this same session.
    EXPECT_NO_THROW(exec("BEGIN KORVA_FIS.PKG_INCONSISTENCIA_CONTABIL.processa_contabilizacao; END;"));
    // The report form is released once pending events run.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<TF_ProcessarContabilizacaoInconsistencia*>(w), nullptr);
}

TEST_P(ErroTest, AccountingFailureWithoutRowsShowsNothingAndStillResets) {
    countResets();
    // The upper-case marker selects the accounting path, but no rows were staged, so there is no
    // report to show; the reset must still happen exactly once.
    fail("ORA-20001: CTB_ONLINE: falha na contabilização");
    EXPECT_EQ(resets(), 1);
    EXPECT_FALSE(F_Erro->isVisible());
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_EQ(count("korva_fis.inconsistencia_contabilizacao"), 0);
}

TEST_P(ErroTest, TranslationFailureStillShowsTheRawMessage) {
    // The user message comes from the database, so closing it makes the translation itself fail
    // while the first error is being handled. That second failure must not hide the first.
    database->close();  // "Data_Base" has no connection any more
    Report report;
    readAndClose(report);
    fail("ORA-01013: operação cancelada");
    ASSERT_TRUE(report.shown);
    EXPECT_EQ(report.memo, QString("ORA-01013: operação cancelada"));
    EXPECT_EQ(report.technical, "ORA-01013: operação cancelada");
    EXPECT_TRUE(report.clipboard.contains("****** Mensagem Técnica ******\r\nORA-01013: operação cancelada"));
    // The failed translation is mentioned in the copied text only; the memo above shows just the
    // original message.
    EXPECT_TRUE(report.clipboard.contains("Falha ao traduzir a mensagem: "));
}

// TEST_P bodies run only once the suite is instantiated. ErroLayout below uses TEST_F and so runs
// once, without a driver.
FORMS_TEST_P_BOTH(ErroTest);

// The dialog's own make-up, without a database.
class ErroLayout : public ::testing::Test {
protected:
    app::Application application;
};

TEST_F(ErroLayout, ComponentsAsDesigned) {
    // Built directly and not shown: the geometry and properties checked here are set by the
    // constructor alone.
    TF_Erro dialog;
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(dialog.size(), QSize(479, 208));
    EXPECT_EQ(dialog.windowTitle(), QString("Mensagem"));
    struct Expected {
        const char* name;
        QRect geometry;
    };
    // Image1 fills the dialog and the other parts lie over it. Image2 ends at 14 + 57 = 71, where
    // Memo1 starts; Memo1 ends at 71 + 90 = 161, which leaves 8 pixels above the button at 169.
    for (const Expected& e : {Expected{"Image1", {0, 0, 479, 208}}, Expected{"SpeedButton1", {270, 169, 100, 25}},
                              Expected{"Image2", {164, 14, 53, 57}}, Expected{"Memo1", {159, 71, 305, 90}}}) {
        auto* w = dialog.findChild<QWidget*>(e.name);
        // Fatal, because the next line dereferences the pointer.
        ASSERT_TRUE(w) << e.name;
        EXPECT_EQ(w->geometry(), e.geometry) << e.name;
    }
    EXPECT_FALSE(dialog.findChild<QLabel*>("Image1")->pixmap().isNull());
    // The picture has the size of its label, 53 by 57, so it is shown without scaling.
    EXPECT_EQ(dialog.findChild<QLabel*>("Image2")->pixmap().size(), QSize(53, 57));
    auto* ok = dialog.findChild<QToolButton*>("SpeedButton1");
    EXPECT_EQ(ok->text(), QString("&OK"));
    EXPECT_TRUE(ok->font().bold());
    EXPECT_EQ(ok->cursor().shape(), Qt::PointingHandCursor);
    auto* memo = dialog.findChild<QPlainTextEdit*>("Memo1");
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->frameShape(), QFrame::NoFrame);
    auto* menu = dialog.findChild<QMenu*>("PopupMenu1");
    // Fatal, because the entries are read by index below.
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString("Copiar informações técnicas"));
    EXPECT_EQ(menu->actions()[1]->text(), QString("Fechar"));
    EXPECT_EQ(menu->actions()[1]->shortcut(), QKeySequence(Qt::Key_Return));
}

}  // namespace
