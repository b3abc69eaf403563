// The general-parameters tab: the CST for returns typed, searched and left.
#include "tests/taxparams/screen_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

namespace screentest {
namespace {

// Exercises the CST box of the general parameters tab by keyboard and focus, as a user would.
// SetUp opens the tab and finds the box and its description label; each test then types or moves
// the focus and compares the box, the label, the code read back by SQL, the messages and the
// dataset's state. A typed code is checked when the box loses the focus, so leaveBox() has to run
// before those results are read.
class ConfigTab : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A fatal failure or a skip in the base SetUp returns from that function alone, so without
        // this test the lookups below would run on a screen that may not exist.
        if (HasFatalFailure() || IsSkipped()) return;
        showTab("TbS_ParametrosGerais");
        box = screen().findChild<QLineEdit*>("Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV");
        description = screen().findChild<QLabel*>("Txt_DESCRICAO_SITUACAO_TRIBUTARIA");
        ASSERT_NE(box, nullptr);
        ASSERT_NE(description, nullptr);
    }
    std::string storedCode() {
        return scalar("select cod_sit_tributaria_ibscbs_dev from korva.config_korva").toString();
    }
    std::string cstName(const char* code) {
        return scalar("select descricao from korva_fis.situacao_tributaria_ibscbs where codigo_sit_tributaria_ibscbs = :c",
                      {{"c", code}})
            .toString();
    }
    // Focus moves on to another control of the screen, and pending events run.
    void leaveBox() {
        screen().findChild<QTabWidget*>("PgC_Parametros")->tabBar()->setFocus(Qt::TabFocusReason);
        QTest::qWait(30);
    }
    QLineEdit* box = nullptr;
    QLabel* description = nullptr;
};
SCREEN_TEST_BOTH(ConfigTab);

TEST_P(ConfigTab, ShowsTheActivationDateAndTheStoredCst) {
    auto* date = screen().findChild<QLineEdit*>("Edt_INICIO_REFORMA_TRIBUTARIA");
    EXPECT_EQ(date->text(), "01/01/2026");
    EXPECT_FALSE(date->isEnabled());
    EXPECT_EQ(box->text(), "000");
    EXPECT_EQ(description->text().toStdString(), cstName("000"));
}

TEST_P(ConfigTab, TypedCodeIsCheckedWhenTheBoxIsLeft) {
    struct Case {
        const char* typed;
        const char* warning;  // nullptr: accepted and written
        bool focusStays;
    };
    // The cases share one screen and run in order. The accepted code comes last, so the refused
    // ones are all compared with the code stored at the start.
    const Case cases[] = {
        {"", "A Situação Tributária Devolução deve ser informada!", false},
        {"999", "Situação Tributária Devolução não localizada, ou não cadastrada no Quorindo. !", true},
        {"210", "Situação Tributária Devolução não está ativa. !", true},  // an inactive CST
        {"410", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        // Messages pile up over the cases; without this the second case would also see the first
        // one's warning.
        responder->clear();
        const std::string before = storedCode();
        box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
        // Backspace on the selected text empties the box, so the case with an empty code is a real
        // deletion although keyClicks then sends nothing.
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, c.typed);
        leaveBox();
        const std::vector<QString> warnings = shown(app::MessageKind::Warning);
        if (c.warning) {
            EXPECT_EQ(warnings, std::vector<QString>{QString::fromUtf8(c.warning)});
            EXPECT_EQ(storedCode(), before);
            EXPECT_EQ(box->text().toStdString(), before);  // the stored code returns
            EXPECT_EQ(description->text().toStdString(), cstName(before.c_str()));
        } else {
            EXPECT_TRUE(warnings.empty());
            EXPECT_EQ(storedCode(), c.typed);
            EXPECT_EQ(box->text(), c.typed);
            EXPECT_EQ(description->text().toStdString(), cstName(c.typed));
        }
        // An empty code warns but lets the focus go; an unknown or inactive one brings it back to
        // the box.
        EXPECT_EQ(box->hasFocus(), c.focusStays);
        EXPECT_EQ(ds("Qr_Config").state(), db::DatasetState::Browse);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_P(ConfigTab, LeavingTheBoxUnchangedDoesNothing) {
    // Another user changes the code; a write from the screen would put "000" back.
    exec("update korva.config_korva set cod_sit_tributaria_ibscbs_dev = '200'");
    box->setFocus(Qt::OtherFocusReason);
    leaveBox();
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_EQ(storedCode(), "200");
    EXPECT_EQ(ds("Qr_Config").state(), db::DatasetState::Browse);
}

TEST_P(ConfigTab, CodeChosenInTheSearchIsWrittenAtOnce) {
    // F3 in the box opens the search on the active CSTs; "41" finds one row, which is taken.
    bool searched = false;
    // The search dialog is modal and keeps the F3 keyClick below from returning, so its answer is
    // queued first and runs inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), "F_PesquisaGlobal5");
        auto* typed = dialog->findChild<QLineEdit*>("Word_Search");
        auto* column = dialog->findChild<QComboBox*>("ComboBox1");
        auto* comparison = dialog->findChild<QComboBox*>("ComboBox2");
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(column->currentText(), QString::fromUtf8("Código"));
        EXPECT_EQ(comparison->currentText(), "Iniciado");
        searched = true;
        typed->setText("41");
        QTest::keyClick(typed, Qt::Key_Return);
    });
    box->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(box, Qt::Key_F3);
    // An ASSERT inside the lambda leaves just the lambda, so this flag is what shows that the
    // dialog was found and answered.
    EXPECT_TRUE(searched);
    // leaveBox() was not called: the chosen code is in the database before the box is left.
    EXPECT_EQ(storedCode(), "410");
    EXPECT_EQ(box->text(), "410");
    EXPECT_EQ(description->text().toStdString(), cstName("410"));
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_EQ(ds("Qr_Config").state(), db::DatasetState::Browse);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace screentest
