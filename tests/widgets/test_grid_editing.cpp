// Editing in the grid: editors write fields, leaving the row posts it, a
// refused post keeps the row, Tab/Enter navigation, editable flags, check
// boxes, drop-down lists and search buttons.
#include "tests/widgets/grid_fixture.h"

#include "platform/widgets/celleditors.h"
#include "platform/widgets/lookupcombo.h"

#include "platform/app/abort.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using db::DatasetState;

namespace {

TEST_F(GridTest, EditorWritesTheFieldAndLeavingTheRowPostsIt) {
    // Counts finished posts, to tell a value written to the field from a row that was stored.
    int posts = 0;
    rules.afterPost = [&](db::Dataset&) { ++posts; };
    focusCell(2, "View_RegraNOME");
    ASSERT_TRUE(grid->showEditor());
    typeInEditor("Regra alterada");
    key(Qt::Key_Left);  // inside the editor: moves the text cursor only
    EXPECT_TRUE(grid->isEditing());
    // Moves the text from the editor to the field but does not post: the dataset stays in Edit and
    // the counter at 0 until the row is left.
    grid->postEditor();
    EXPECT_EQ(rules.state(), DatasetState::Edit);
    EXPECT_EQ(rules.fieldByName("NOME").asString(), "Regra alterada");
    EXPECT_EQ(posts, 0);
    key(Qt::Key_Down);
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(rules.state(), DatasetState::Browse);
    // Row 2 is record 3, so one step down is record 4. The value is then read by row number, since
    // the current record is no longer the edited one.
    EXPECT_EQ(rules.recNo(), 4);
    EXPECT_EQ(rules.valueAt(2, rules.fieldIndex("NOME")).toString(), "Regra alterada");
}

// The column is named by its object name and the field by its own name. The stored value is a
// Variant so that null can be expected too.
struct TypedCase {
    const char* column;
    const char* typed;
    const char* field;
    db::Variant stored;
};

class TypedValues : public GridTest, public ::testing::WithParamInterface<TypedCase> {};

TEST_P(TypedValues, TypedTextBecomesTheFieldsValue) {
    const TypedCase& c = GetParam();
    focusCell(1, c.column);
    ASSERT_TRUE(grid->showEditor());
    // The date editor is filled through its own setter, while the other editors get the text typed
    // in.
    if (auto* date = qobject_cast<widgets::DateLineEdit*>(grid->editor())) {
        date->setDateText(QString::fromUtf8(c.typed));
    } else {
        typeInEditor(QString::fromUtf8(c.typed));
    }
    key(Qt::Key_Tab);  // Tab writes the editor's value and moves on
    // An open editor after Tab is fine, because Tab may open one in the next cell. It is wrong
    // only when it is still the one in the column just left.
    EXPECT_FALSE(grid->isEditing() && grid->currentColumn() == col(c.column));
    EXPECT_EQ(rules.valueAt(1, rules.fieldIndex(c.field)), c.stored) << c.typed;
    EXPECT_TRUE(reported.empty());
}

// The texts follow the Brazilian format: in "1.234,25" the dot groups and the comma is the decimal
// sign, giving 1234.25. An empty text stores null, not zero. The lambda names the tests Case0,
// Case1 and so on, as the typed texts hold characters that are not allowed in test names.
INSTANTIATE_TEST_SUITE_P(
    Editors, TypedValues,
    ::testing::Values(TypedCase{"View_RegraALIQUOTA", "17,5", "ALIQUOTA", db::Variant(17.5)},
                      TypedCase{"View_RegraALIQUOTA", "1.234,25", "ALIQUOTA", db::Variant(1234.25)},
                      TypedCase{"View_RegraALIQUOTA", "", "ALIQUOTA", db::Variant()},
                      TypedCase{"View_RegraUF", "mg", "UF", db::Variant("MG")},  // capitals
                      TypedCase{"View_RegraINICIO", "31/12/2026", "INICIO",
                                db::Variant(db::DateTime::fromParts(2026, 12, 31))},
                      TypedCase{"View_RegraFIM", "31/12/2026 23:59:59", "FIM",
                                db::Variant(db::DateTime::fromParts(2026, 12, 31, 23, 59, 59))},
                      TypedCase{"View_RegraNOME", "Nova", "NOME", db::Variant("Nova")}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST_F(GridTest, TextThatIsNoNumberReachesTheExceptionHandler) {
    const db::Variant before = rules.valueAt(1, rules.fieldIndex("ALIQUOTA"));
    focusCell(1, "View_RegraALIQUOTA");
    ASSERT_TRUE(grid->showEditor());
    typeInEditor("dezessete");
    // The conversion fails inside this call, yet nothing is thrown to the caller. The message
    // lands in the reported list with the typed text in it, and the field keeps its old value.
    grid->postEditor();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("dezessete"), std::string::npos);
    EXPECT_EQ(rules.fieldByName("ALIQUOTA").value(), before);
}

// Silent chooses how the post is refused: by app::Abort, which must leave no message, or by an
// ordinary exception, which must be reported.
struct RefusalCase {
    const char* name;
    bool silent;
};

class RefusedPost : public GridTest, public ::testing::WithParamInterface<RefusalCase> {};

// Tries three ways of leaving a row whose post is refused: Down, Tab past the last column and a
// click on another row. After each, the edit, the record, the selection and the typed text must be
// as they were.
TEST_P(RefusedPost, KeepsTheRowAndTheFocus) {
    const bool silent = GetParam().silent;
    // This runs while the grid is in the middle of leaving the row, so the focus change inside it
    // re-enters the grid. That request has to survive the failed move.
    rules.beforePost = [&](db::Dataset&) {
        // A save check focuses the column it complains about, then refuses.
        grid->focusColumn(col("View_RegraUF"));
        if (silent) throw app::Abort();
        throw std::runtime_error("É obrigatório informar o campo \"UF Destino\"");
    };
    // The argument is the total so far, because the reported list is not emptied between the
    // attempts: 1, 2, then 3. For a silent refusal it stays 0.
    const auto expectKept = [&](size_t reports) {
        QApplication::processEvents();
        EXPECT_EQ(rules.state(), DatasetState::Edit);
        EXPECT_EQ(rules.recNo(), 4);
        EXPECT_EQ(grid->currentRow(), 3);
        // With no selected row, value(0) gives an invalid index whose row is -1, so the check
        // fails cleanly instead of reading past an empty list.
        EXPECT_EQ(grid->mainView()->selectionModel()->selectedRows().value(0).row(), 3);
        // The focus may be on a view or on an editor inside it, so being anywhere within the grid
        // is enough.
        EXPECT_TRUE(grid->isAncestorOf(QApplication::focusWidget()));
        EXPECT_EQ(rules.fieldByName("NOME").asString(), "Sem UF");
        EXPECT_EQ(reported.size(), silent ? 0u : reports);
    };
    focusCell(3, "View_RegraNOME");
    ASSERT_TRUE(grid->showEditor());
    typeInEditor("Sem UF");
    key(Qt::Key_Down);
    expectKept(1);
    // The column chosen by the save check wins over NOME, where the move began.
    EXPECT_EQ(grid->currentColumn(), col("View_RegraUF"));
    // Tab past the end of the row: refused the same way.
    focusCell(3, "View_RegraNOME");
    // NOME is the last shown column, so Tab has to change the row and therefore to post.
    key(Qt::Key_Tab);
    expectKept(2);
    // And a click on another row.
    QTest::mouseClick(grid->mainView()->viewport(), Qt::LeftButton, {},
                      grid->mainView()->visualRect(cell(9, "View_RegraNOME")).center());
    expectKept(3);
    // Once the row is acceptable, leaving it posts.
    rules.beforePost = nullptr;
    // The hook is gone, so the same key that was refused at first now posts and moves from row 3
    // to row 4.
    key(Qt::Key_Down);
    EXPECT_EQ(rules.state(), DatasetState::Browse);
    EXPECT_EQ(grid->currentRow(), 4);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedPost,
                         ::testing::Values(RefusalCase{"SilentAbort", true}, RefusalCase{"Error", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A start cell, one key press and the cell where it must end. The name becomes the test's name, so
// it has to be made of letters and digits.
struct NavCase {
    const char* name;
    int row;
    const char* column;
    int key;
    Qt::KeyboardModifiers modifiers;
    int toRow;
    const char* toColumn;
};

class Navigation : public GridTest, public ::testing::WithParamInterface<NavCase> {};

// Checks the grid's position, the dataset's record (row + 1) and the keyboard focus together, as
// one key press must move all three.
TEST_P(Navigation, TabAndEnterMoveOnAndWrapToTheNextRow) {
    const NavCase& c = GetParam();
    focusCell(c.row, c.column);
    key(c.key, c.modifiers);
    EXPECT_EQ(grid->currentRow(), c.toRow);
    EXPECT_EQ(grid->currentColumn(), col(c.toColumn));
    EXPECT_EQ(rules.recNo(), c.toRow + 1);
    // The view that shows the new cell has the focus.
    EXPECT_TRUE(grid->viewFor(col(c.toColumn))->hasFocus());
}

// The order walked is that of the shown columns over both views: the mark column comes first, UF
// ends the fixed band, INICIO starts the main part and NOME ends the row. Enter on NOME in row 5
// therefore gives the mark column in row 6. In row 39, the last one, it stays put and appends no
// record.
INSTANTIATE_TEST_SUITE_P(
    Keys, Navigation,
    ::testing::Values(
        NavCase{"TabNext", 0, "View_RegraINICIO", Qt::Key_Tab, {}, 0, "View_RegraFIM"},
        NavCase{"EnterNext", 0, "View_RegraINICIO", Qt::Key_Return, {}, 0, "View_RegraFIM"},
        NavCase{"TabOutOfFixedBand", 0, "View_RegraUF", Qt::Key_Tab, {}, 0, "View_RegraINICIO"},
        NavCase{"BacktabIntoFixedBand", 0, "View_RegraINICIO", Qt::Key_Backtab, Qt::ShiftModifier, 0, "View_RegraUF"},
        NavCase{"TabWraps", 0, "View_RegraNOME", Qt::Key_Tab, {}, 1, "View_RegraSELECIONADO"},
        NavCase{"EnterWraps", 5, "View_RegraNOME", Qt::Key_Enter, Qt::KeypadModifier, 6, "View_RegraSELECIONADO"},
        NavCase{"BacktabWrapsBack", 1, "View_RegraSELECIONADO", Qt::Key_Backtab, Qt::ShiftModifier, 0, "View_RegraNOME"},
        NavCase{"RightCrossesBands", 2, "View_RegraUF", Qt::Key_Right, {}, 2, "View_RegraINICIO"},
        NavCase{"EnterAtTheLastCellStays", 39, "View_RegraNOME", Qt::Key_Return, {}, 39, "View_RegraNOME"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GridTest, TabInAnEditorOpensTheNextEditableCell) {
    focusCell(0, "View_RegraALIQUOTA");
    ASSERT_TRUE(grid->showEditor());
    typeInEditor("5");
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentColumn(), col("View_RegraALIQUOTA2"));
    EXPECT_TRUE(grid->isEditing());
    // The first editor's value is already in the field while the second editor is open, so moving
    // on within the row does not hold it back.
    EXPECT_EQ(rules.fieldByName("ALIQUOTA").asFloat(), 5.0);
}

TEST_F(GridTest, EditableFlagIsHonoured) {
    widgets::GridColumn* nome = col("View_RegraNOME");
    nome->setEditable(false);
    focusCell(0, "View_RegraNOME");
    EXPECT_FALSE(grid->model()->flags(cell(0, "View_RegraNOME")) & Qt::ItemIsEditable);
    // Opening an editor from code is refused just as typing is.
    EXPECT_FALSE(grid->showEditor());
    key(Qt::Key_X);  // typing opens no editor
    EXPECT_FALSE(grid->isEditing());
    EXPECT_EQ(rules.state(), DatasetState::Browse);
    nome->setEditable(true);
    key(Qt::Key_X);  // now typing starts the editor with the key
    ASSERT_TRUE(grid->isEditing());
    // The key that opened the editor is not lost: it becomes the editor's first character, in
    // lower case because Shift was not held.
    EXPECT_EQ(qobject_cast<QLineEdit*>(grid->editor())->text(), QString("x"));
    // A read-only field is never editable, whatever the column says.
    grid->postEditor();
    // The typed "x" has been written to the field by now, so the edit is undone before the field
    // is made read-only.
    rules.cancel();
    rules.fieldByName("NOME").readOnly = true;
    EXPECT_FALSE(grid->model()->flags(cell(0, "View_RegraNOME")) & Qt::ItemIsEditable);
    rules.fieldByName("NOME").readOnly = false;
}

TEST_F(GridTest, CheckBoxClickIsAppliedAtOnce) {
    int changes = 0;
    widgets::GridColumn* mark = col("View_RegraSELECIONADO");
    // Runs after the new mark is in the field, which is why it can post straight away. The dataset
    // is thus back in Browse after each change.
    mark->onEditValueChanged = [&] {
        ++changes;
        rules.post();  // a mark only: stored in the row at once
    };
    widgets::GridView* fixed = grid->fixedView();
    const QPoint at = fixed->visualRect(cell(6, "View_RegraSELECIONADO")).center();
    // Row 6 is not current yet, so this one click has to select the row and toggle the mark; no
    // second click is needed.
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(rules.valueAt(6, rules.fieldIndex("SELECIONADO")).toString(), "1");
    EXPECT_EQ(grid->model()->data(cell(6, "View_RegraSELECIONADO"), Qt::CheckStateRole).toInt(), Qt::Checked);
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(rules.valueAt(6, rules.fieldIndex("SELECIONADO")).toString(), "0");
    focusCell(6, "View_RegraSELECIONADO");
    key(Qt::Key_Space);
    EXPECT_EQ(rules.valueAt(6, rules.fieldIndex("SELECIONADO")).toString(), "1");
    // Two clicks and one Space, so three changes, each announced once: the mark goes to "1", "0"
    // and "1" again.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(rules.state(), DatasetState::Browse);
    // A column that is not editable ignores clicks.
    mark->setEditable(false);
    QTest::mouseClick(fixed->viewport(), Qt::LeftButton, {}, at);
    // The mark keeps the "1" set by Space, where a click that was applied would have made it "0".
    EXPECT_EQ(rules.valueAt(6, rules.fieldIndex("SELECIONADO")).toString(), "1");
}

TEST_F(GridTest, EmptyMarkShowsUnticked) {
    rules.edit();
    // Clearing makes the field null, which needs the dataset in Edit first. Null must count as
    // unticked, not as a third state, so the first Space gives "1".
    rules.fieldByName("SELECIONADO").clear();
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraSELECIONADO"), Qt::CheckStateRole).toInt(), Qt::Unchecked);
    focusCell(0, "View_RegraSELECIONADO");
    key(Qt::Key_Space);
    EXPECT_EQ(rules.fieldByName("SELECIONADO").asString(), "1");
}

TEST_F(GridTest, LookupEditorShowsListColumnsAndStoresTheKey) {
    widgets::GridColumn* nivel = col("View_RegraDESCRICAO_NIVEL");
    int popups = 0, closeUps = 0;
    std::string validatedWith;
    // Closing and reopening the list while the popup opens takes its rows away for a moment. The
    // combo box has to find its key again afterwards.
    nivel->onInitPopup = [&] {
        ++popups;
        levels.close();  // the list is reloaded each time it opens
        levels.open();
    };
    nivel->onCloseUp = [&] { ++closeUps; };
    // Called with the new key before it reaches the field, so throwing here leaves the old value
    // in place.
    nivel->onValidate = [&](db::Variant& v) {
        // The list is positioned on the chosen entry.
        validatedWith = levels.fieldByName("DESCRICAO").asString();
        if (v.toInt() == 4) throw app::Abort();  // this one is refused silently
    };
    focusCell(0, "View_RegraDESCRICAO_NIVEL");
    ASSERT_TRUE(grid->showEditor());
    auto* combo = qobject_cast<widgets::LookupComboBox*>(grid->editor());
    ASSERT_NE(combo, nullptr);
    // The editor starts from the key held in the row, not from the shown text.
    EXPECT_EQ(combo->keyValue().toInt(), 1);
    QTableView* list = combo->listView();
    ASSERT_EQ(list->model()->columnCount(), 2);
    EXPECT_EQ(list->model()->headerData(0, Qt::Horizontal).toString(), QString("Descrição"));
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), QString("Nível"));
    // Sorted by level although the list dataset is ordered by name.
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QString("Município"));
    EXPECT_EQ(list->model()->index(5, 0).data().toString(), QString("Geral"));
    EXPECT_EQ(list->columnWidth(0), 200);

    combo->showPopup();
    EXPECT_EQ(popups, 1);
    EXPECT_EQ(combo->keyValue().toInt(), 1);  // kept across the reload
    // The list is sorted by level from 1, so shown row n holds level n + 1: row 4 is level 5, and
    // row 3, used further down, is level 4.
    combo->chooseShownRow(4);                 // "Estado e CNAE", level 5
    combo->hidePopup();
    EXPECT_EQ(closeUps, 1);
    EXPECT_EQ(validatedWith, "Estado e CNAE");
    // The key is stored as soon as the entry is chosen, without postEditor, and the dataset is
    // left in Edit.
    EXPECT_EQ(rules.fieldByName("NIVEL").asInteger(), 5);
    EXPECT_EQ(rules.state(), DatasetState::Edit);

    combo->chooseShownRow(3);  // level 4: refused
    // The field still holds the 5 from the earlier choice, not the 1 the row began with.
    EXPECT_EQ(rules.fieldByName("NIVEL").asInteger(), 5);
    EXPECT_EQ(combo->keyValue().toInt(), 5);  // the editor shows the row again
    grid->postEditor();
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraDESCRICAO_NIVEL"), Qt::DisplayRole).toString(),
              QString("Estado e CNAE"));
    // The refusal came as app::Abort, so it must not show up among the reported errors.
    EXPECT_TRUE(reported.empty());
}

TEST_F(GridTest, SearchButtonRunsTheHookAndTheEditorShowsItsResult) {
    widgets::GridColumn* uf = col("View_RegraUF");
    // The hook writes to the field, not to the editor. It starts an edit if none is running,
    // because setting a value needs one, and the editor must then read its text again from the
    // field.
    uf->onButtonClick = [&] {
        if (!rules.editing()) rules.edit();
        rules.fieldByName("UF").setValue(db::Variant("PR"));
    };
    focusCell(1, "View_RegraUF");
    ASSERT_TRUE(grid->showEditor());
    auto* editor = qobject_cast<widgets::CellLineEdit*>(grid->editor());
    ASSERT_NE(editor, nullptr);
    auto* button = editor->findChild<QToolButton*>("searchButton");
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(editor->text(), QString("PR"));
    EXPECT_EQ(rules.fieldByName("UF").asString(), "PR");
    // A failing search is reported, and the editor stays usable.
    uf->onButtonClick = [] { throw std::runtime_error("ORA-00942: tabela não existe"); };
    // The exception is thrown while Qt delivers the click, so the grid has to catch it there and
    // report it. The open editor must not be closed by it.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(reported, std::vector<std::string>{"ORA-00942: tabela não existe"});
    EXPECT_TRUE(grid->isEditing());
}

TEST_F(GridTest, ReadOnlySearchCellCannotBeTyped) {
    // A second column on NOME, whose text cannot be typed but which has a button.
    grid->addColumn(valores, "View_RegraNOME_BUSCA", "Busca", "NOME", widgets::EditorKind::ReadOnlyButtonText, 90);
    focusCell(0, "View_RegraNOME_BUSCA");
    // The editor opens although the text is read-only, since the button lives inside it.
    ASSERT_TRUE(grid->showEditor());
    auto* editor = qobject_cast<widgets::CellLineEdit*>(grid->editor());
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isReadOnly());
    EXPECT_NE(editor->button(), nullptr);
    QTest::keyClicks(editor, "abc");
    grid->postEditor();
    // Posting the editor after the ignored keys leaves the field as it was.
    EXPECT_EQ(rules.fieldByName("NOME").asString(), "Regra 1");
}

TEST_F(GridTest, RowsAreNeverDeletedOrAddedFromTheGrid) {
    focusCell(3, "View_RegraNOME");
    // Neither key may change the record count. The Browse state below also rules out a new record
    // that was begun and not posted.
    key(Qt::Key_Delete, Qt::ControlModifier);
    key(Qt::Key_Insert);
    EXPECT_EQ(rules.recordCount(), 40);
    EXPECT_EQ(grid->model()->rowCount(), 40);
    EXPECT_EQ(rules.state(), DatasetState::Browse);
}

TEST_F(GridTest, AppendedRowBecomesCurrent) {
    rules.append();
    // The new record counts as a row before it is posted: 41 rows, the current one at index 40.
    // Cancelling takes it away again.
    EXPECT_EQ(grid->model()->rowCount(), 41);
    EXPECT_EQ(grid->currentRow(), 40);
    grid->focusColumn(col("View_RegraDESCRICAO_NIVEL"));
    EXPECT_EQ(grid->currentColumn(), col("View_RegraDESCRICAO_NIVEL"));
    // The level column lies in the fixed band, so focusing it by code moves the keyboard focus to
    // that view.
    EXPECT_TRUE(grid->fixedView()->hasFocus());
    rules.cancel();
    EXPECT_EQ(grid->model()->rowCount(), 40);
}

}  // namespace
