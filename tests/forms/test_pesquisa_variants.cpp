// The other search dialogs, where they differ from TF_PesquisaGlobal5:
// TF_PesquisaGlobal2, TF_PesquisaGlobal (caller's statement, toggling sort)
// and TF_PesquisaGlobal5Report (record, multiple selection, active state).
#include "tests/forms/forms_fixture.h"

#include "forms/dbgrid.h"
#include "forms/pesquisaglobal.h"
#include "forms/pesquisaglobal2.h"
#include "forms/pesquisaglobal5report.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/gridview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

using formstest::whenModal;

// The quoted aliases become the field names, accents and case included. Grid lookups, the WHERE
// and ORDER BY lines and text() all go by these exact spellings, so an alias and its uses must
// change together.
const std::string kCidadesSP =
    "select codigo \"Código\", descricao \"Município\", uf \"UF\" from korva_fin.cidade where uf = 'SP'";

// Searches the whole widget tree below parent by object name and type. ASSERT_* needs a void
// function, so a missing widget is recorded as a failure under its name and null goes back to the
// caller.
template <class T>
T* child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

// Finds the column by field name, not by caption, and clicks its title with a real mouse event, so
// the header's own click handling runs. The ASSERT ends this helper only; the calling test goes
// on.
void clickTitle(forms::DBGrid* grid, const QString& field) {
    QHeaderView* header = grid->horizontalHeader();
    const int col = grid->columnOfField(field);
    ASSERT_GE(col, 0);
    // sectionViewportPosition already allows for horizontal scrolling, so the point is in the
    // coordinates of the viewport that gets the click. It lies 4 pixels inside the left edge of
    // the section, at half the header's height.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(col) + 4, header->height() / 2));
}

// Replaces the box's content and starts the search with Return. Focus is set first because a
// finished search leaves it in the grid, and everything is selected so that the new text
// overwrites the last search instead of being added to it.
void enterSearch(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->selectAll();
    formstest::typeText(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

// Row counts from 0 here, while setRecNo and recNo count from 1: record 3 of the query is row 2
// for this function.
QString text(db::Query& q, int row, const char* field) {
    return QString::fromStdString(q.valueAt(row, q.fieldIndex(field)).toString());
}

// ------------------------------------------------------------------ TF_PesquisaGlobal2

class Pesquisa2Test : public formstest::FormsTest {};

// Opens the dialog on a statement with a "ROWID" field, searches for one city and accepts it with
// Return in the grid. The result is field 2 of that row, the name, and the query is closed again
// afterwards.
TEST_P(Pesquisa2Test, DiffersFromTheFifthGeneration) {
    auto* d = application->createForm<TF_PesquisaGlobal2>();
    const std::string sql = "select id_cidade \"ROWID\", descricao \"Município\" from korva_fin.cidade where uf = 'SP'";
    int afterSearch = 0;
    // Open blocks in the modal loop, so the steps to run inside the dialog must be registered
    // before it is called. Locals captured by reference stay alive because Open returns before the
    // test ends.
    whenModal<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2* dlg) {
        // Before any search the caller's statement sits inside a subselect, and two comment lines
        // mark where the WHERE and ORDER BY text will be put. A search or a sort adds its line
        // after its marker.
        EXPECT_EQ(dlg->Query.sql(), (std::vector<std::string>{"SELECT * FROM (", sql, ")", "/* Clausula WHERE */",
                                                              "/* Clausula ORDER BY */"}));
        auto* ops = child<QComboBox>(dlg, "ComboBox2");
        EXPECT_EQ(ops->itemText(0), QString("Contendo"));
        EXPECT_EQ(ops->itemText(2), QString("Finalizado"));
        EXPECT_EQ(ops->currentText(), QString("Iniciado"));
        auto* button = child<QToolButton>(dlg, "B_Pesquisa");
        EXPECT_EQ(button->text(), QString("&Pesquisar"));
        EXPECT_TRUE(button->isEnabled());  // also with an empty search box
        // "ROWID" is shown and offered.
        EXPECT_TRUE(child<forms::DBGrid>(dlg, "DBGrid1")->isFieldVisible("ROWID"));
        EXPECT_GE(child<QComboBox>(dlg, "ComboBox1")->findText("ROWID"), 0);
        // One row found is not accepted.
        enterSearch(child<QLineEdit>(dlg, "Word_Search"), "campinas");
        // Taken while the dialog is up, because the query is no longer active once Open has
        // returned.
        afterSearch = dlg->Query.recordCount();
        EXPECT_TRUE(dlg->isVisible());
        // The search moved the focus to the grid, so the Return that follows accepts the current
        // row rather than searching again.
        EXPECT_EQ(dlg->focusWidget(), child<forms::DBGrid>(dlg, "DBGrid1"));
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    });
    const db::Variant v = d->Open(sql, 2, 2, 2, pgWordSearch);
    EXPECT_EQ(afterSearch, 1);
    EXPECT_EQ(v.toString(), "Campinas");
    EXPECT_FALSE(d->Query.active());
}

// A second click on the same title leaves the order ascending, unlike TF_PesquisaGlobal, where it
// turns to descending. Closing the dialog without accepting a row gives a null result.
TEST_P(Pesquisa2Test, TitleClickSortsAscendingAndKeepsTheFilter) {
    auto* d = application->createForm<TF_PesquisaGlobal2>();
    whenModal<TF_PesquisaGlobal2>([&](TF_PesquisaGlobal2* dlg) {
        auto* grid = child<forms::DBGrid>(dlg, "DBGrid1");
        enterSearch(child<QLineEdit>(dlg, "Word_Search"), "Santa");
        clickTitle(grid, "Código");
        clickTitle(grid, "Código");
        const auto& lines = dlg->Query.sql();
        // The five opening lines grew by one WHERE line and one ORDER BY line. The filter follows
        // its marker at index 4, which moves the order marker to 5 and the order itself to 6. The
        // second click replaced the ORDER BY line; a further one would make eight.
        ASSERT_EQ(lines.size(), 7u);
        EXPECT_EQ(lines[4], "WHERE Upper(\"Município\") LIKE :VALOR_PESQUISA");
        EXPECT_EQ(lines[6], "ORDER BY \"Código\"");
        EXPECT_EQ(dlg->Query.recordCount(), 22);
        // Compared as numbers, since text() gives strings and those would compare character by
        // character.
        EXPECT_LT(text(dlg->Query, 0, "Código").toInt(), text(dlg->Query, 1, "Código").toInt());
        dlg->close();
    });
    EXPECT_TRUE(d->Open(kCidadesSP, 1, 2, 2, pgWordSearch).isNull());
}

FORMS_TEST_P_BOTH(Pesquisa2Test);

// ------------------------------------------------------------------ TF_PesquisaGlobal

class PesquisaTest : public formstest::FormsTest {
protected:
    // A skip or a fatal failure in the base SetUp returns from that function only, so it has to be
    // checked here before the form is created. In that case d stays null and the test body is not
    // run.
    void SetUp() override {
        FormsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        d = application->createForm<TF_PesquisaGlobal>();
        // This dialog takes its statement straight from Query. It holds the :WordSearch parameter
        // that a search binds, and an ORDER BY of its own that a title click replaces.
        d->Query.setSql({"select codigo \"Código\", descricao \"Município\" from korva_fin.cidade",
                         "where uf = 'SP' and upper(descricao) like :WordSearch", "order by descricao"});
        // Result fields count from 1, so this is "Código", the value that Open returns.
        d->ResultField = 1;
        // Shows the search panel, Panel1; with false it stays hidden, as the refused sort test
        // checks.
        d->WordSearch = true;
    }
    TF_PesquisaGlobal* d = nullptr;
};

// Runs four searches in one open dialog, each time comparing the bound pattern and the row count,
// then accepts a row and reads its fields through GetResults.
TEST_P(PesquisaTest, SearchModesBindTheTypedTextAndOpenReturnsTheRow) {
    struct Mode {
        const char* radio;
        const char* typed;
        const char* bound;
    };
    // The typed text is trimmed and put in upper case, and the radio button decides where the
    // percent signs go: " campinas " with RB_Iniciado becomes "CAMPINAS%". The apostrophe in
    // "d'oeste" arrives unchanged because the text is bound as a parameter and not pasted into the
    // statement. Empty text gives "%%", which matches every name.
    const Mode modes[] = {
        {"RB_Conteudo", "", "%%"},
        {"RB_Iniciado", " campinas ", "CAMPINAS%"},
        {"RB_Finalizado", "d'oeste", "%D'OESTE"},
        {"RB_Conteudo", "paulo", "%PAULO%"},
    };
    // Counts with a statement of its own, so the expected number does not come from the query
    // under test.
    auto rowsFor = [this](const char* bound) {
        return int(scalar("select count(*) from korva_fin.cidade where uf = 'SP' and upper(descricao) like :p",
                          {{"p", bound}})
                       .toInt());
    };
    // Fixed counts pin the test data. Without them a pattern that matched nothing on both sides
    // would still compare equal, as 0 to 0.
    EXPECT_EQ(rowsFor("%%"), 645);
    EXPECT_EQ(rowsFor("CAMPINAS%"), 1);
    EXPECT_EQ(rowsFor("%D'OESTE"), 7);
    whenModal<TF_PesquisaGlobal>([&](TF_PesquisaGlobal* dlg) {
        auto* box = child<QLineEdit>(dlg, "Word_Search");
        EXPECT_TRUE(box->text().isEmpty());  // the initial "%" is cleared on show
        EXPECT_EQ(dlg->focusWidget(), box);
        EXPECT_TRUE(child<QWidget>(dlg, "Panel1")->isVisible());
        EXPECT_EQ(dlg->Query.recordCount(), 645);
        for (const Mode& m : modes) {
            child<QRadioButton>(dlg, m.radio)->click();
            enterSearch(box, m.typed);
            EXPECT_EQ(dlg->Query.paramByName("WordSearch").value().toString(), m.bound) << m.typed;
            EXPECT_EQ(dlg->Query.recordCount(), rowsFor(m.bound)) << m.typed;
            EXPECT_EQ(dlg->focusWidget(), child<forms::DBGrid>(dlg, "DBGrid1")) << m.typed;
            EXPECT_TRUE(dlg->isVisible());
        }
        // The last mode left "%PAULO%" bound and the statement still orders by descricao, so
        // record 2 is the second such name in that order.
        dlg->Query.setRecNo(2);
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    });
    const db::Variant v = d->Open();
    EXPECT_EQ(v.toInt(), 3550308);  // the second of those named "... Paulo ...", in order of name
    // GetResults counts fields from 1 and still answers after the query has been closed. The
    // statement has two fields, so 3 is past the end and 0 is before the start; both give null.
    EXPECT_EQ(d->GetResults(1).toInt(), 3550308);
    EXPECT_EQ(d->GetResults(2).toString(), "São Paulo");
    EXPECT_TRUE(d->GetResults(3).isNull());
    EXPECT_TRUE(d->GetResults(0).isNull());
    EXPECT_FALSE(d->Query.active());
}

// Searches once and then clicks the same title three times. The order goes ascending, descending,
// ascending, while the search parameter and the row count stay as the search left them.
TEST_P(PesquisaTest, TitleClicksToggleTheDirectionAndKeepTheFilter) {
    std::vector<std::string> first, second, third;
    QString topAsc, topDesc;
    whenModal<TF_PesquisaGlobal>([&](TF_PesquisaGlobal* dlg) {
        auto* grid = child<forms::DBGrid>(dlg, "DBGrid1");
        enterSearch(child<QLineEdit>(dlg, "Word_Search"), "santa");
        clickTitle(grid, "Município");
        first = dlg->Query.sql();
        topAsc = text(dlg->Query, 0, "Município");
        clickTitle(grid, "Município");
        second = dlg->Query.sql();
        topDesc = text(dlg->Query, 0, "Município");
        clickTitle(grid, "Município");
        third = dlg->Query.sql();
        // The sort rewrites the statement and opens it again, so the value bound by the search has
        // to be carried over; otherwise the rows would no longer match the text in the box.
        EXPECT_EQ(dlg->Query.paramByName("WordSearch").value().toString(), "%SANTA%");
        EXPECT_EQ(dlg->Query.recordCount(),
                  scalar("select count(*) from korva_fin.cidade where uf = 'SP' and upper(descricao) like :p",
                         {{"p", "%SANTA%"}})
                      .toInt());
        dlg->close();
    });
    EXPECT_TRUE(d->Open().isNull());
    // The sort folds the caller's lines into a single string: the first two are joined by a line
    // break and a space, and the original "order by descricao" is dropped. That is why each
    // expected vector has one element.
    const std::string head = "select codigo \"Código\", descricao \"Município\" from korva_fin.cidade\r\n"
                             " where uf = 'SP' and upper(descricao) like :WordSearch";
    EXPECT_EQ(first, std::vector<std::string>{head + " order by \"Município\" ASC /* ORDER ASC */"});
    EXPECT_EQ(second, std::vector<std::string>{head + " order by \"Município\" DESC /* ORDER DESC */"});
    // The third click must give the very text of the first. If the old ORDER BY were not removed
    // each time, the clauses would pile up.
    EXPECT_EQ(third, first);
    const formstest::Values santa = {{"p", "%SANTA%"}};
    // The database works out the lowest and highest name itself, so the comparison follows its own
    // collation rather than the byte order of C++ strings.
    EXPECT_EQ(topAsc.toStdString(),
              scalar("select min(descricao) from korva_fin.cidade where uf = 'SP' and upper(descricao) like :p", santa)
                  .toString());
    EXPECT_EQ(topDesc.toStdString(),
              scalar("select max(descricao) from korva_fin.cidade where uf = 'SP' and upper(descricao) like :p", santa)
                  .toString());
    EXPECT_NE(topAsc, topDesc);
}

TEST_P(PesquisaTest, RefusedSortReportsErroNoFiltroAndRestores) {
    // A literal holding the word "where" is no clause: the sort works.
    const std::string statement = "select codigo \"Código\", 'nowhere' \"Origem\" from korva_fin.cidade where uf = 'AC'";
    // Replaces the statement from SetUp. This one has no parameter and no ORDER BY, so the sort
    // has to append its clause, and the search panel is switched off to match.
    d->Query.setSql({statement});
    d->WordSearch = false;
    std::vector<std::string> sorted, after;
    int rows = 0;
    // The table has a different name on each database. On PostgreSQL, RENAME TO takes a bare name
    // and the table stays in its schema, so the way back starts from "korva_fin.cidade_fora" and
    // ends at "cidade".
    const std::string table = isPostgres() ? "korva_fin.cidade" : "korva_fin__cidade";
    const std::string away = isPostgres() ? "korva_fin.cidade_fora" : "cidade_fora";
    whenModal<TF_PesquisaGlobal>([&](TF_PesquisaGlobal* dlg) {
        EXPECT_FALSE(child<QWidget>(dlg, "Panel1")->isVisible());
        auto* grid = child<forms::DBGrid>(dlg, "DBGrid1");
        clickTitle(grid, "Origem");
        sorted = dlg->Query.sql();
        // The table goes away under the dialog: the next sort cannot open and
        // the statement as it was comes back (the table too, while the box is up).
        connection().executeScript("ALTER TABLE " + table + " RENAME TO cidade_fora");
        // Runs while the error box is up, which is after the sort failed and before the former
        // statement is opened again. It must be set before the click, or the restored statement
        // would find no table either.
        responder->onShow = [&](const app::ShownMessage&) {
            connection().executeScript("ALTER TABLE " + away + " RENAME TO " + (isPostgres() ? "cidade" : table));
        };
        clickTitle(grid, "Código");
        after = dlg->Query.sql();
        rows = dlg->Query.recordCount();
        dlg->close();
    });
    d->Open();
    EXPECT_EQ(sorted, std::vector<std::string>{statement + " order by \"Origem\" ASC /* ORDER ASC */"});
    ASSERT_EQ(responder->shown().size(), 1u) << responder->shown().back().text.toStdString();
    EXPECT_EQ(responder->shown()[0].kind, app::MessageKind::Error);
    EXPECT_EQ(responder->shown()[0].text, QString("Erro no filtro!"));
    // The statement that comes back is the one with the earlier sort on "Origem", not the caller's
    // original, and the 22 rows show that it is open again.
    EXPECT_EQ(after, sorted);
    EXPECT_EQ(rows, 22);
}

FORMS_TEST_P_BOTH(PesquisaTest);

// ------------------------------------------------------------------ TF_PesquisaGlobal5Report

class Pesquisa5ReportTest : public formstest::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        d = application->createForm<TF_PesquisaGlobal5Report>();
    }
    widgets::DataGrid* grid(QWidget* dlg) { return child<widgets::DataGrid>(dlg, "cxGrid1"); }
    // Clicks the tick of a row, as the user does.
    void tick(QWidget* dlg, int row) {
        widgets::DataGrid* g = grid(dlg);
        widgets::GridColumn* c = g->columnByName("grdColunSelecionado");
        // The rectangle and the click must use the same view, the one that shows this column,
        // because visualRect gives coordinates in that view's viewport. The row has to be scrolled
        // into sight for the click to reach it.
        widgets::GridView* view = g->viewFor(c);
        const QRect r = view->visualRect(g->model()->index(row, g->modelColumnOf(c)));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
    // The condition goes into the statement as it stands, so it is meant for the literal
    // conditions written in these tests.
    int64_t cities(const std::string& where) {
        return scalar("select count(*) from korva_fin.cidade where " + where).toInt();
    }
    TF_PesquisaGlobal5Report* d = nullptr;
};

// "ATIVO" is computed from the code: Campinas, 3509502, gets 1 and São Paulo, 3550308, gets 0. The
// test repeats the limit 3520000 in its count and in its colour check, so all three must change
// together.
const std::string kAtivas =
    "select codigo \"Código\", descricao \"Município\", case when codigo < 3520000 then 1 else 0 end \"ATIVO\" "
    "from korva_fin.cidade where uf = 'SP'";

// Steps through the four states of the two check boxes and notes the row count after each: active
// only, both, inactive only and neither. The counts are compared once the dialog has closed.
TEST_P(Pesquisa5ReportTest, ActiveStateFiltersAndPaintsInactiveRowsRed) {
    d->parametrosPesquisa.Sql = kAtivas;
    const int64_t active = cities("uf = 'SP' and codigo < 3520000");
    std::vector<int> rows;
    std::vector<std::string> lines;
    whenModal<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report* dlg) {
        QTest::qWait(20);  // the first search runs once the dialog's loop does
        EXPECT_TRUE(child<QWidget>(dlg, "pnlAtivo")->isVisible());
        EXPECT_FALSE(child<QWidget>(dlg, "pnlMultiplasSelecao")->isVisible());
        EXPECT_EQ(child<QComboBox>(dlg, "ComboBox1")->findText("ATIVO"), -1);
        // Kept before any check box is touched, so it shows the statement of the first search,
        // with active rows only.
        lines = dlg->Query.sql();
        rows.push_back(dlg->Query.recordCount());
        child<QCheckBox>(dlg, "chkInativos")->click();  // both: every row
        rows.push_back(dlg->Query.recordCount());
        widgets::DataGrid* g = grid(dlg);
        widgets::GridColumn* name = g->columnByName("grdColuna2");
        EXPECT_EQ(name->fieldName(), QString("Município"));
        for (int r = 0; r < dlg->Query.recordCount() && r < 400; ++r) {
            // The current row wears the selection colours whatever its state, so it is left out
            // here and checked after the loop.
            if (r == g->currentRow()) continue;
            const bool inactive = text(dlg->Query, r, "Código").toInt() >= 3520000;
            EXPECT_EQ(g->cellStyle(r, name).text, inactive ? QColor(Qt::red) : QColor(Qt::black)) << r;
        }
        const widgets::CellStyle selected = g->cellStyle(g->currentRow(), name);
        EXPECT_EQ(selected.text, QColor(Qt::white));
        EXPECT_EQ(selected.background, QColor(0, 0, 128));
        child<QCheckBox>(dlg, "chkAtivos")->click();  // inactive only
        rows.push_back(dlg->Query.recordCount());
        // With both boxes off there would be nothing to show, so the dialog gives a message and
        // does not search. The rows of the last search remain, which is why the last two counts
        // are the same.
        child<QCheckBox>(dlg, "chkInativos")->click();  // neither: refused
        rows.push_back(dlg->Query.recordCount());
        dlg->close();
    });
    EXPECT_FALSE(d->Open().has_value());
    // The first search has run without any typed text, so the LIKE line is already there. The
    // condition on the active state is a line of its own, joined with AND before the order marker.
    EXPECT_EQ(lines, (std::vector<std::string>{"SELECT T.*  FROM (", kAtivas, ") T ", "/* Clausula WHERE */",
                                               "WHERE Upper(\"Município\") LIKE :VALOR_PESQUISA",
                                               "AND \"ATIVO\" = 1", "/* Clausula ORDER BY */"}));
    EXPECT_EQ(rows, (std::vector<int>{int(active), 645, int(645 - active), int(645 - active)}));
    ASSERT_EQ(responder->shown().size(), 1u);
    EXPECT_EQ(responder->shown()[0].kind, app::MessageKind::Information);
    EXPECT_EQ(responder->shown()[0].text, QString("Informe uma das situações, \"Ativo\" ou \"Inativo\" !"));
    // The record is back to its defaults.
    EXPECT_TRUE(d->parametrosPesquisa.Sql.empty());
    // Open leaves the record reset, so a caller has to fill it in again, Sql included, before
    // opening the dialog another time.
    EXPECT_EQ(d->parametrosPesquisa.ResultField.toInt(), 1);
    EXPECT_EQ(d->parametrosPesquisa.Style, pgWordSearch);
}

// Selects all, inverts, then ticks single rows with the mouse, and expects one string for each row
// still ticked when OK is pressed.
TEST_P(Pesquisa5ReportTest, MultipleSelectionReturnsTheTickedRows) {
    // "SEL" is a constant in the statement with no table column behind it. Ticks change it only in
    // the rows held by the query.
    d->parametrosPesquisa.Sql =
        "select 0 \"SEL\", codigo \"Código\", descricao \"Município\" from korva_fin.cidade where uf = 'AC'";
    d->parametrosPesquisa.utilizaMultiplasSelecao = true;
    // Gives "Código" for each ticked row, although "SEL" stands before it in the statement.
    d->parametrosPesquisa.ResultField = 1;
    std::vector<QString> expected;
    whenModal<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report* dlg) {
        QTest::qWait(20);
        EXPECT_TRUE(child<QWidget>(dlg, "pnlMultiplasSelecao")->isVisible());
        EXPECT_FALSE(child<QWidget>(dlg, "pnlAtivo")->isVisible());
        widgets::DataGrid* g = grid(dlg);
        widgets::GridColumn* sel = g->columnByName("grdColunSelecionado");
        EXPECT_TRUE(sel->isVisible());
        EXPECT_TRUE(sel->caption().isEmpty());
        EXPECT_EQ(sel->fieldName(), QString("SEL"));
        EXPECT_EQ(child<QComboBox>(dlg, "ComboBox1")->findText("SEL"), -1);
        ASSERT_EQ(dlg->Query.recordCount(), 22);
        // Marking all rows must leave the user on the same record, so the position is set away
        // from the first one before the button is pressed.
        dlg->Query.setRecNo(4);
        child<QToolButton>(dlg, "b_SelecionarTodos")->click();
        EXPECT_EQ(dlg->Query.recNo(), 4);
        for (int r = 0; r < 22; ++r) EXPECT_EQ(text(dlg->Query, r, "SEL"), QString("1"));
        // With every row at 1, inverting brings all of them to 0, which also gives the clicks
        // below an empty selection to start from.
        child<QToolButton>(dlg, "b_InverterSelecao")->click();
        for (int r = 0; r < 22; ++r) EXPECT_EQ(text(dlg->Query, r, "SEL"), QString("0"));
        // The second click on row 7 takes its tick away again, so rows 1 and 5 are left.
        tick(dlg, 1);
        tick(dlg, 5);
        tick(dlg, 7);
        tick(dlg, 7);
        // Read before OK is pressed, while the query still holds the rows.
        expected = {text(dlg->Query, 1, "Código"), text(dlg->Query, 5, "Código")};
        child<QToolButton>(dlg, "B_OK")->click();
    });
    const std::optional<QStringList> list = d->Open();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, QStringList(expected.begin(), expected.end()));
    // Nothing was written to the database.
    EXPECT_EQ(scalar("select count(*) from korva_fin.cidade where uf = 'AC'").toInt(), 22);
}

// A search that finds exactly one row accepts it by itself: nothing here presses OK or Return in
// the grid, unlike in TF_PesquisaGlobal2, where the dialog stays open.
TEST_P(Pesquisa5ReportTest, OneRowFoundReturnsAllItsFields) {
    d->parametrosPesquisa.Sql =
        "select 0 \"SEL\", codigo \"Código\", descricao \"Município\" from korva_fin.cidade where uf = 'SP'";
    d->parametrosPesquisa.utilizaMultiplasSelecao = true;
    d->parametrosPesquisa.DefaultOperator = 1;
    whenModal<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report* dlg) {
        QTest::qWait(20);
        enterSearch(child<QLineEdit>(dlg, "Word_Search"), "Campinas");
    });
    const std::optional<QStringList> list = d->Open();
    ASSERT_TRUE(list.has_value());
    // All fields come back in the order of the statement, not just the result field. "SEL" is
    // among them and still "0", since the row was never ticked.
    EXPECT_EQ(*list, (QStringList{"0", "3509502", "Campinas"}));
}

// Return in the grid accepts the current row, and the list holds all its fields instead of one
// value per ticked row.
TEST_P(Pesquisa5ReportTest, WithoutMultipleSelectionTheCurrentRowComesBack) {
    d->parametrosPesquisa.Sql = "select codigo \"Código\", descricao \"Município\" from korva_fin.cidade "
                                "where uf = 'RR' order by codigo";
    d->parametrosPesquisa.EscondeCheckAtivoInativo = true;
    QStringList expected;
    whenModal<TF_PesquisaGlobal5Report>([&](TF_PesquisaGlobal5Report* dlg) {
        QTest::qWait(20);
        EXPECT_FALSE(child<QWidget>(dlg, "pnlAtivo")->isVisible());
        widgets::DataGrid* g = grid(dlg);
        EXPECT_FALSE(g->columnByName("grdColunSelecionado")->isVisible());
        // The data columns are filled from the left with the statement's fields. With two fields
        // the third column stays hidden, and so does the tick column when multiple selection is
        // off.
        EXPECT_EQ(g->columnByName("grdColuna1")->fieldName(), QString("Código"));
        EXPECT_TRUE(g->columnByName("grdColuna2")->isVisible());
        EXPECT_FALSE(g->columnByName("grdColuna3")->isVisible());
        dlg->Query.setRecNo(3);
        // Row 2 is the record 3 chosen just above; the values are read before Return closes the
        // dialog.
        expected = {text(dlg->Query, 2, "Código"), text(dlg->Query, 2, "Município")};
        g->setFocus();
        QTest::keyClick(dlg->focusWidget(), Qt::Key_Return);
    });
    const std::optional<QStringList> list = d->Open();
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(expected.size(), 2);
    EXPECT_EQ(*list, expected);
}

FORMS_TEST_P_BOTH(Pesquisa5ReportTest);

}  // namespace
