// Marking rows and deleting the marked rules.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"

#include <QTest>

namespace screentest {
namespace {

using db::DatasetState;

// Drives the tax rule screen through clicks and checks the mark column, the bulk mark buttons and
// the deletion of marked rules. A tab description built from the tax name ties together the
// dataset, grid, table and key column, so the same steps can run on either tab. Results are
// compared on two sides: what the dataset holds on screen, and what a direct query finds in the
// table. Delete tests mark rows, queue the answer to the confirmation, and only then click the
// delete button.
class Marks : public ScreenTest {
protected:
    struct Tab {
        std::string tax, dataset, grid, table, key;
    };
    // Any value other than "IBS" falls through to the cbs names. For "IBS" the result is Qr_IBS,
    // Grd_IBS, korva_fis.parametros_ibs and id_parametros_ibs.
    static Tab tab(const std::string& tax) {
        const std::string lower = tax == "IBS" ? "ibs" : "cbs";
        return {tax, "Qr_" + tax, "Grd_" + tax, "korva_fis.parametros_" + lower, "id_parametros_" + lower};
    }
    // Rows count from 0 here. Read the key before deleting anything, because a row index no longer
    // points at the same rule once earlier rows are gone.
    db::Variant keyAt(const Tab& t, int row) {
        db::Query& q = ds(t.dataset.c_str());
        return q.valueAt(row, q.fieldIndex(t.key));
    }
    // Asks the table itself, bypassing the dataset, so 0 means the rule is really gone and not
    // merely hidden from the grid.
    int64_t stored(const Tab& t, const db::Variant& key) {
        return scalar("select count(*) from " + t.table + " where " + t.key + " = :k", {{"k", key}}).toInt();
    }
    std::string markAt(const Tab& t, int row) {
        db::Query& q = ds(t.dataset.c_str());
        return q.valueAt(row, q.fieldIndex("SELECIONADO")).toString();
    }
};
SCREEN_TEST_BOTH(Marks);

TEST_P(Marks, AMarkIsScreenStateNeverEditedStampedCachedOrWritten) {
    const Tab t = tab("IBS");
    db::Query& q = ds(t.dataset.c_str());
    const db::Variant key = keyAt(t, 1);
    const db::Variant storedUser =
        scalar("select usuario_alteracao from " + t.table + " where " + t.key + " = :k", {{"k", key}});
    // Taken before the click, so that a user stamp set by marking would show up as a difference.
    const db::Variant shownUser = q.valueAt(1, q.fieldIndex("USUARIO_ALTERACAO"));
    clickMark(t.grid.c_str(), 1);
    EXPECT_EQ(markAt(t, 1), "1");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(q.valueAt(1, q.fieldIndex("USUARIO_ALTERACAO")), shownUser);
    EXPECT_EQ(screen().ContarSelecionados(), 1);

    // Saving another rule writes that rule only.
    q.setRecNo(4);
    click("Btn_ModificaIBS");
    click("Btn_GravarIBS");
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(scalar("select usuario_alteracao from " + t.table + " where " + t.key + " = :k", {{"k", key}}),
              storedUser);
    EXPECT_EQ(markAt(t, 1), "1");  // kept with the loaded row
    clickMark(t.grid.c_str(), 1);
    EXPECT_EQ(markAt(t, 1), "0");
    EXPECT_EQ(screen().ContarSelecionados(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Marks, TickingTheRowBeingEnteredKeepsItBeingEntered) {
    const Tab t = tab("IBS");
    db::Query& q = ds(t.dataset.c_str());
    click("Btn_NovoIBS");
    // Converts the 1-based record number of the new row to the 0-based index that clickMark and
    // markAt take.
    const int row = q.recNo() - 1;
    clickMark(t.grid.c_str(), row);
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(markAt(t, row), "1");
    EXPECT_EQ(q.pendingCount(), 0);
    // Save runs every check: no level yet.
    click("Btn_GravarIBS");
    EXPECT_EQ(shown(app::MessageKind::Warning).back(), QString::fromUtf8("É obrigatório informar o campo \"Regra\""));
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Marks, BulkButtonsMarkUnmarkAndInvertTheWholeTab) {
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        showTab(("TbS_" + tax).c_str());
        const Tab t = tab(tax);
        db::Query& q = ds(t.dataset.c_str());
        const bool ibs = tax == "IBS";
        // The button names follow no common pattern across the two tabs, so they are chosen by
        // hand and not built from the tax name.
        const char* all = ibs ? "b_SelecionarTodos_ICMS" : "SpeedButton1";
        const char* none = ibs ? "b_DesmarcarTodos_ICMS" : "SpeedButton2";
        const char* invert = ibs ? "b_InverterSelecao_ICMS" : "SpeedButton3";
        // One row is marked beforehand so that marking all starts from a mixed state; a plain
        // toggle would leave this row out and miss the full count.
        clickMark(t.grid.c_str(), 2);
        click(all);
        EXPECT_EQ(screen().ContarSelecionados(), q.recordCount());
        click(none);
        // On the CBS pass the IBS tab still has two marks from the pass before, so a count of 0
        // also shows that only the current tab is counted.
        EXPECT_EQ(screen().ContarSelecionados(), 0);
        clickMark(t.grid.c_str(), 0);
        clickMark(t.grid.c_str(), 3);
        click(invert);
        // Rows 0 and 3 were marked, so with 6 rows loaded the inversion would leave 4 marked.
        // Inverting again must bring back exactly those two.
        EXPECT_EQ(screen().ContarSelecionados(), q.recordCount() - 2);
        EXPECT_EQ(markAt(t, 0), "0");
        EXPECT_EQ(markAt(t, 1), "1");
        click(invert);
        EXPECT_EQ(screen().ContarSelecionados(), 2);
        EXPECT_EQ(markAt(t, 3), "1");
        EXPECT_EQ(q.pendingCount(), 0);
        EXPECT_EQ(q.state(), DatasetState::Browse);
        EXPECT_FALSE(screen().findChild<QWidget*>("Pn_StatusMensagem")->isVisible());
        EXPECT_FALSE(grid(t.grid.c_str())->isLocked());
    }
    EXPECT_TRUE(errors.empty());
}

TEST_P(Marks, DeleteWithNothingMarkedOnlyInforms) {
    const int rows = ds("Qr_IBS").recordCount();
    click("Btn_ExcluirIBS");
    // Comparing the whole list also proves that the message appeared once and that no other
    // information message came with it.
    EXPECT_EQ(shown(app::MessageKind::Information),
              std::vector<QString>{QString::fromUtf8("Não foi selecionado um registro para excluir")});
    EXPECT_TRUE(shown(app::MessageKind::Confirmation).empty());
    EXPECT_EQ(ds("Qr_IBS").recordCount(), rows);
}

TEST_P(Marks, DeleteAnsweredNoChangesNothing) {
    const Tab t = tab("IBS");
    const int rows = ds(t.dataset.c_str()).recordCount();
    const int64_t count = scalar("select count(*) from " + t.table).toInt();
    clickMark(t.grid.c_str(), 0);
    clickMark(t.grid.c_str(), 2);
    // The answer has to be queued before the click, since the question is asked while the click is
    // being handled.
    responder->enqueue(app::MessageAnswer::No);
    click("Btn_ExcluirIBS");
    EXPECT_EQ(shown(app::MessageKind::Confirmation),
              std::vector<QString>{QString::fromUtf8("Deseja realmente excluir os registros selecionados?")});
    EXPECT_EQ(scalar("select count(*) from " + t.table).toInt(), count);
    EXPECT_EQ(ds(t.dataset.c_str()).recordCount(), rows);
    EXPECT_EQ(markAt(t, 0), "1");
    EXPECT_EQ(markAt(t, 2), "1");
    EXPECT_EQ(screen().ContarSelecionados(), 2);
}

TEST_P(Marks, DeleteRemovesTheMarkedRulesOfTheTab) {
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        const Tab t = tab(tax);
        showTab(("TbS_" + tax).c_str());
        db::Query& q = ds(t.dataset.c_str());
        const int rows = q.recordCount();
        // Both keys are read up front, as these rows will have left the dataset when the table is
        // checked.
        const db::Variant a = keyAt(t, 1), b = keyAt(t, 3);
        clickMark(t.grid.c_str(), 1);
        clickMark(t.grid.c_str(), 3);
        responder->enqueue(app::MessageAnswer::Yes);
        click(("Btn_Excluir" + tax).c_str());
        EXPECT_EQ(stored(t, a), 0);
        EXPECT_EQ(stored(t, b), 0);
        EXPECT_EQ(q.recordCount(), rows - 2);
        EXPECT_EQ(q.pendingCount(), 0);
        EXPECT_EQ(screen().ContarSelecionados(), 0);
        auto* panel = screen().findChild<widgets::WaitPanel*>("Pn_StatusMensagem");
        EXPECT_FALSE(panel->isVisible());
        // The panel keeps its last text after it is hidden, which lets the wording be checked once
        // the deletion has finished.
        EXPECT_EQ(panel->text(), QString::fromStdString("Excluindo os registros " + tax + " selecionados..."));
        EXPECT_FALSE(grid(t.grid.c_str())->isLocked());
        EXPECT_EQ(q.state(), DatasetState::Browse);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_P(Marks, DeleteStopsAtARuleAnotherUserRemovedKeepingTheEarlierOnesDeleted) {
    const Tab t = tab("IBS");
    db::Query& q = ds(t.dataset.c_str());
    const db::Variant first = keyAt(t, 0), second = keyAt(t, 1), third = keyAt(t, 2);
    clickMark(t.grid.c_str(), 0);
    clickMark(t.grid.c_str(), 1);
    clickMark(t.grid.c_str(), 2);
    // Removes the rule directly in the table while the dataset still holds the row and its mark,
    // as another user's deletion would.
    exec("delete from " + t.table + " where " + t.key + " = :k", {{"k", second}});
    responder->enqueue(app::MessageAnswer::Yes);
    click("Btn_ExcluirIBS");
    // Stops the test here if the count is wrong, because the next line indexes the first error.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].technical, "Update failed");
    EXPECT_EQ(stored(t, first), 0);   // deleted before the failure, and it stays deleted
    EXPECT_EQ(stored(t, third), 1);   // the loop ended at the failure
    EXPECT_FALSE(screen().findChild<QWidget*>("Pn_StatusMensagem")->isVisible());
    EXPECT_FALSE(grid(t.grid.c_str())->isLocked());
    // The rule that was already gone leaves nothing behind in the cache, and
    // the tab goes on: the third rule is deleted next time.
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(q.state(), DatasetState::Browse);
    // Of three marks, the first went with its deleted rule and the second with the rule already
    // gone, leaving 1.
    EXPECT_EQ(screen().ContarSelecionados(), 1);  // the third rule's mark stays
    responder->enqueue(app::MessageAnswer::Yes);
    click("Btn_ExcluirIBS");
    // Still the single error from the first attempt, so the second deletion raised none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(stored(t, third), 0);
}

}  // namespace
}  // namespace screentest
