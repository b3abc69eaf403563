// The screen worked with the keyboard alone, on a desktop: the rule buttons'
// keys, Tab over the cells a level leaves closed, empty dates, the current
// cell's frame, every column within reach at 1024x700, and closing with work
// not yet saved.
#include "tests/taxparams/screen_fixture.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/gridview.h"
#include "platform/widgets/lookupcombo.h"

#include "taxparams/niveis.h"

#include <QApplication>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <set>

namespace screentest {
namespace {

using db::DatasetState;

// Sends keys to whichever widget has the focus, so a test passes only if the focus is where a
// user's would be. The mouse-like helpers of the base class are used for steps that are not
// themselves under test.
class Keyboard : public ScreenTest {
protected:
    // A key typed where the focus is, as on a keyboard. A button's key
    // shows the button pressed for a moment before it clicks.
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QWidget* w = QApplication::focusWidget();
        // An ASSERT leaves just this function. The calling test goes on and fails at its next
        // check.
        ASSERT_NE(w, nullptr) << "nothing has the focus";
        QTest::keyClick(w, k, m);
        // The wait lets the button's delayed click happen, so the caller can check the dataset on
        // the next line.
        QTest::qWait(250);
    }
    // The grid takes the focus on a cell of its current row, as a click there does.
    void focusCell(const char* gridName, const char* column) {
        // Takes the column's full name, such as "View_IBSALIQUOTA_UF". The events are run so that
        // the focus has really moved before the next key is sent.
        grid(gridName)->focusColumn(grid(gridName)->columnByName(column));
        QApplication::processEvents();
    }
    std::string levelName(const std::string& tax, int level) {
        return scalar("select descricao from korva_fis.v_regras_" + tax + " where nivel = :n", {{"n", level}})
            .toString();
    }
    static QString u(const char* s) { return QString::fromUtf8(s); }
};
SCREEN_TEST_BOTH(Keyboard);

// Takes one rule through the keys in sequence: new and cancelled twice, then changed, saved and
// deleted. The state of the dataset after each key shows which button answered.
TEST_P(Keyboard, TheRuleButtonsAnswerTheirKeysFromTheGrid) {
    db::Query& q = ds("Qr_IBS");
    // The texts are looked for inside the tooltip, which may say more than the key.
    const struct {
        const char* button;
        const char* hint;
    } hints[] = {{"Btn_NovoIBS", "Insert, Ctrl+N"}, {"Btn_ModificaIBS", "F2"}, {"Btn_ExcluirIBS", "Ctrl+Del"},
                 {"Btn_GravarIBS", "Ctrl+S"},      {"Btb_CancelarIBS", "Esc"}};
    for (const auto& h : hints) EXPECT_TRUE(button(h.button)->toolTip().contains(h.hint)) << h.button;

    focusCell("Grd_IBS", "View_IBSALIQUOTA_UF");
    key(Qt::Key_Insert);
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSDESCRICAO_REGRA_NIVEL");
    key(Qt::Key_Escape);  // cancels the new rule; the screen stays
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_TRUE(screen().isVisible());
    // The second key for the same button, tried from wherever the focus was left after the cancel.
    key(Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(q.state(), DatasetState::Insert);
    key(Qt::Key_Escape);
    EXPECT_EQ(q.state(), DatasetState::Browse);

    // F2 changes the rule; while it is being changed F2 opens a cell, and Ctrl+S saves.
    const db::Variant id = q.fieldByName("ID_PARAMETROS_IBS").value();
    // The new rules moved the current cell to the level, so the focus is put back on a rate before
    // F2.
    focusCell("Grd_IBS", "View_IBSALIQUOTA_UF");
    key(Qt::Key_F2);
    EXPECT_EQ(q.state(), DatasetState::Edit);
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "3,25");
    // The typed rate is still in its editor: the key has to work from inside the editor and the
    // save has to take the value.
    key(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_uf from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                            {{"k", id}})
                         .toDouble(),
                     3.25);

    // Ctrl+Del deletes the marked rules, after the usual question.
    clickMark("Grd_IBS", 0);
    // The answer is queued first because the question comes up while the key is still being
    // handled. The marked row must be the rule whose id was read above, as the count below checks.
    responder->enqueue(app::MessageAnswer::Yes);
    focusCell("Grd_IBS", "View_IBSALIQUOTA_UF");
    key(Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(shown(app::MessageKind::Confirmation),
              std::vector<QString>{u("Deseja realmente excluir os registros selecionados?")});
    EXPECT_TRUE(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", id}})
                    .toInt() == 0);
    EXPECT_TRUE(errors.empty());
}

// Two visible buttons with the same letter would make Alt plus that letter ambiguous.
TEST_P(Keyboard, EveryToolbarLetterIsTakenOnce) {
    std::set<QChar> letters;
    for (QToolButton* b : screen().findChildren<QToolButton*>()) {
        const QString t = b->text();
        const qsizetype amp = t.indexOf('&');
        // Skips hidden buttons, texts without a letter and an "&" at the very end. In "Si&mular"
        // the "&" is at 2, so the letter taken is the one at 3, "m".
        if (!b->isVisible() || amp < 0 || amp + 1 >= t.size()) continue;
        EXPECT_TRUE(letters.insert(t.at(amp + 1).toLower()).second) << t.toStdString() << " repeats its letter";
    }
    // Without this the test would pass with no buttons found at all.
    EXPECT_TRUE(letters.count('s') && letters.count('m'));  // "&Sair", "Si&mular"
}

// Checks the columns against escopoDoNivel, the program's own rule for each level, so the test
// need not know which level the arrows reach.
TEST_P(Keyboard, ALevelChosenWithTheArrowKeysOpensItsScopeCells) {
    // Per tax: the arrows in the level cell (its list closed), then Tab.
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        const taxparams::Tributo tributo = tax == "IBS" ? taxparams::Tributo::IBS : taxparams::Tributo::CBS;
        if (tax == "CBS") showTab("TbS_CBS");
        const std::string g = "Grd_" + tax, prefix = "View_" + tax;
        db::Query& q = ds(("Qr_" + tax).c_str());
        click(("Btn_Novo" + tax).c_str());
        // Both rounds work on the same new rule, so the second also checks that the cells follow
        // when one level replaces another.
        for (int presses : {1, 3}) {
            QWidget* editor = openCell(g.c_str(), (prefix + "DESCRICAO_REGRA_NIVEL").c_str());
            ASSERT_NE(editor, nullptr);
            for (int i = 0; i < presses; ++i) QTest::keyClick(editor, Qt::Key_Down);
            QTest::keyClick(editor, Qt::Key_Tab);
            QApplication::processEvents();
            // Stops if the arrows chose nothing, since the scope of a null level would mean
            // nothing.
            ASSERT_FALSE(q.fieldByName("NIVEL").isNull());
            const taxparams::Escopo e = taxparams::escopoDoNivel(tributo, q.fieldByName("NIVEL").asInteger());
            const std::pair<const char*, bool> cells[] = {
                {"UF_DESTINO", e.uf}, {"MUNICIPIO_DESTINO", e.municipio}, {"ID_CNAE", e.cnae},
                {"ID_CLASSIFICACAO_FISCAL", e.ncm}};
            for (const auto& [cell, open] : cells)
                EXPECT_EQ(grid(g.c_str())->columnByName(QString::fromStdString(prefix + cell))->isEditable(), open)
                    << cell << " at level " << q.fieldByName("NIVEL").asInteger();
        }
        // Leaves nothing pending on this tab before the next one is shown.
        click(("Btb_Cancelar" + tax).c_str());
    }
}

// Follows the current column from cell to cell, which shows both what Tab skips and that an empty
// date does not hold the user back.
TEST_P(Keyboard, TabPassesOverClosedCellsAndLeavesEmptyDates) {
    db::Query& q = ds("Qr_IBS");
    focusCell("Grd_IBS", "View_IBSALIQUOTA_UF");
    key(Qt::Key_Insert);
    key(Qt::Key_F4);  // the level's list, from the grid
    // The list belongs to the cell's editor, so F4 must have opened the editor as well as the
    // list.
    auto* combo = qobject_cast<widgets::LookupComboBox*>(grid("Grd_IBS")->editor());
    ASSERT_NE(combo, nullptr);
    QTableView* list = combo->listView();
    ASSERT_TRUE(list->isVisible());
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == QString::fromStdString(levelName("ibs", 5)))
            list->setCurrentIndex(list->model()->index(r, 0));
    // Moving to the row in the loop above just highlights it; Return is what chooses it. Had the
    // level not been found, the check of NIVEL below would fail.
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(q.fieldByName("NIVEL").asInteger(), 5);
    ASSERT_EQ(currentColumn("Grd_IBS"), "View_IBSUF_DESTINO");
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "SP");  // city, CNAE and NCM are closed at level 5
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSDATA_INICIAL_VIGENCIA");
    enterInCell("Grd_IBS", "View_IBSDATA_INICIAL_VIGENCIA", "");
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSDATA_FINAL_VIGENCIA");
    enterInCell("Grd_IBS", "View_IBSDATA_FINAL_VIGENCIA", "");  // no end: a valid value
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSID_CCLASSTRIB");
    EXPECT_TRUE(q.fieldByName("DATA_FINAL_VIGENCIA").isNull());
    EXPECT_EQ(q.state(), DatasetState::Insert);

    // A letter typed on a closed cell goes nowhere: no jump, no post.
    const int row = q.recNo();
    focusCell("Grd_IBS", "View_IBSDESCRICAO_SITUACAO_TRIBUTARIA");
    // An item view normally jumps to the row that starts with the typed letters. Leaving the row
    // would post the unfinished rule, which is why state, row number and warnings are all checked.
    QTest::keyClicks(QApplication::focusWidget(), "Tri");
    QApplication::processEvents();
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(q.recNo(), row);
    EXPECT_TRUE(shown(app::MessageKind::Warning).empty());
    EXPECT_TRUE(errors.empty());
}

// Looks at the painted pixels, since the frame exists only in the drawing and no property tells of
// it.
TEST_P(Keyboard, TheCurrentCellIsFramedInTheSelectedRow) {
    widgets::DataGrid* g = grid("Grd_IBS");
    widgets::GridColumn* c = g->columnByName("View_IBSDESCRICAO_BASE_CALCULO");
    focusCell("Grd_IBS", "View_IBSDESCRICAO_BASE_CALCULO");
    // The grid shows its columns in more than one view, so the one that holds this column is asked
    // for before measuring the cell.
    widgets::GridView* v = g->viewFor(c);
    ASSERT_TRUE(v->hasFocus());
    const QRect cell =
        v->visualRect(g->model()->index(g->currentRow(), g->modelColumnOf(c))).intersected(v->viewport()->rect());
    // The samples below go 10 pixels into the cell, so a narrower visible part would put them
    // outside it.
    ASSERT_GT(cell.width(), 12);
    const QImage shot = v->viewport()->grab().toImage();
    const widgets::CellStyle st = g->cellStyle(g->currentRow(), c);
    // With equal colours the comparisons could not tell frame from background.
    ASSERT_NE(st.text, st.background);
    // The frame runs along the cell's edges in the text colour; the cell next to it has none.
    EXPECT_EQ(shot.pixelColor(cell.left() + 1, cell.center().y()), st.text);
    EXPECT_EQ(shot.pixelColor(cell.left() + 10, cell.top() + 1), st.text);
    // Three pixels to the left is already the neighbouring cell, at the same height as the top
    // edge just sampled.
    EXPECT_EQ(shot.pixelColor(cell.left() - 3, cell.top() + 1), st.background);
}

TEST_P(Keyboard, EveryColumnCanBeReachedAt1024x700) {
    // A maximised window would not keep the size given on the next line.
    screen().setWindowState(Qt::WindowNoState);
    screen().resize(1024, 700);
    QTest::qWait(50);
    for (const char* tab : {"TbS_IBS", "TbS_CBS"}) {
        SCOPED_TRACE(tab);
        showTab(tab);
        QApplication::processEvents();
        widgets::DataGrid* g = grid(std::string(tab) == "TbS_IBS" ? "Grd_IBS" : "Grd_CBS");
        ASSERT_LE(g->width(), 1024);
        // The fixed columns may take half the grid at most, so the others keep room to scroll; the
        // extra pixel allows for the integer division.
        EXPECT_LE(g->fixedView()->width(), g->width() / 2 + 1);
        for (widgets::GridColumn* c : g->columns()) {
            if (!c->isVisible()) continue;
            g->focusColumn(c);
            QApplication::processEvents();
            widgets::GridView* v = g->viewFor(c);
            const QRect cell = v->visualRect(g->model()->index(g->currentRow(), g->modelColumnOf(c)));
            const QRect seen = cell.intersected(v->viewport()->rect());
            // A column counts as reached with 30 pixels in view, or with its whole width when
            // narrower: one of 20 needs 20, one of 200 needs 30.
            EXPECT_GE(seen.width(), std::min(cell.width(), 30)) << c->objectName().toStdString() << " is out of sight";
        }
    }
}

// Closes twice with the same unsaved rule, first refused and then confirmed, so the first answer
// must leave the rule fit to go on with.
TEST_P(Keyboard, ClosingWithARuleBeingEnteredAsksAndStaysByDefault) {
    db::Query& q = ds("Qr_IBS");
    const int64_t before = scalar("select count(*) from korva_fis.parametros_ibs").toInt();
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 5)));
    click("B_Sair");  // the scripted user answers "Não", the box's default
    EXPECT_EQ(shown(app::MessageKind::Confirmation),
              std::vector<QString>{u("Há alterações não salvas. Deseja descartá-las?")});
    EXPECT_TRUE(screen().isVisible());
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(q.fieldByName("NIVEL").asInteger(), 5);

    responder->enqueue(app::MessageAnswer::Yes);
    click("B_Sair");
    QApplication::processEvents();
    // The screen may be destroyed on closing, so the pointer is tested before asking whether it is
    // visible.
    EXPECT_TRUE(!screen_ || !screen_->isVisible());
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), before);
}

// Outside an entry Esc closes the screen, where during one it cancels the rule. No message of any
// kind may appear on the way.
TEST_P(Keyboard, ClosingWithNothingPendingAsksNothing) {
    focusCell("Grd_IBS", "View_IBSALIQUOTA_UF");
    key(Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_TRUE(!screen_ || !screen_->isVisible());
}

}  // namespace
}  // namespace screentest
