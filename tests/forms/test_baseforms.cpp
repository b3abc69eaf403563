// The base forms: their make-up, Enter and Esc, the search button's commit
// of a pending edit, title sorting, and the OK/Cancel dialog.
#include "tests/forms/forms_fixture.h"
#include "session/database_name.h"

#include "forms/baseforms.h"
#include "forms/dbgrid.h"
#include "forms/keypreview.h"

#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrintDialog>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A screen built on a base form the way the suite's screens are: its own
// controls below the strip, its own creation handler calling the inherited one.
template <class Base>
class Screen : public Base {
public:
    // Passes the base's DeferCreate tag and calls FormCreate itself as the last step: a virtual
    // call from a base constructor would not reach the override below, and the controls would not
    // exist yet.
    explicit Screen(db::Query* query = nullptr) : Base(nullptr, typename Base::DeferCreate{}) {
        auto* layout = this->clientLayout();
        // Qt's default tab order is the order of creation, so edit2 has to come right after edit1
        // for the Enter test.
        edit1 = new QLineEdit(this);
        edit1->setObjectName("edit1");
        edit2 = new QLineEdit(this);
        edit2->setObjectName("edit2");
        memo = new QPlainTextEdit(this);
        memo->setObjectName("memo");
        dbgrid = new forms::DBGrid(this);
        dbgrid->setObjectName("dbgrid");
        banded = new widgets::DataGrid(this);
        banded->setObjectName("banded");
        for (QWidget* w : std::initializer_list<QWidget*>{edit1, edit2, memo, dbgrid, banded}) layout->addWidget(w);
        // Both grids show the same query, so they share its current row. Without a query they stay
        // unbound.
        if (query) {
            dbgrid->setDataset(query);
            widgets::GridBand* band = banded->addBand(QString());
            banded->addColumn(band, "colUf", "UF", "UF");
            banded->addColumn(band, "colNome", "Nome", "NOME", widgets::EditorKind::Text, 160);
            banded->setDataset(query);
        }
        this->FormCreate(this);
    }
    // The query belongs to the fixture and outlives the form. The grids let go of it here, while
    // they are still whole; Qt deletes the child widgets later, in the base destructor.
    ~Screen() override {
        dbgrid->setDataset(nullptr);
        banded->setDataset(nullptr);
    }
    void FormCreate(QObject* sender) override {
        Base::FormCreate(sender);
        // Counted after the inherited handler returns, so a test can tell that creation ran
        // exactly once.
        ++created;
    }
    void FormShow(QObject* sender) override {
        Base::FormShow(sender);
        ++shown;
    }
    int created = 0;
    int shown = 0;
    QLineEdit* edit1;
    QLineEdit* edit2;
    QPlainTextEdit* memo;
    forms::DBGrid* dbgrid;
    widgets::DataGrid* banded;
};

// An OK/Cancel dialog with an edit box, a memo and a grid, created in the order Enter is expected
// to visit them. The grid starts unbound; a test that binds it also unbinds it.
class Dialog : public TFilter5 {
public:
    Dialog() {
        edit = new QLineEdit(this);
        edit->setObjectName("edit");
        memo = new QPlainTextEdit(this);
        memo->setObjectName("memo");
        grid = new forms::DBGrid(this);
        grid->setObjectName("grid");
        clientLayout()->addWidget(edit);
        clientLayout()->addWidget(memo);
        clientLayout()->addWidget(grid);
    }
    QLineEdit* edit;
    QPlainTextEdit* memo;
    forms::DBGrid* grid;
};

// Focus and key handling depend on the window being active, so the tests wait for that before
// sending keys. A failed wait is recorded as a fatal failure but returns from this helper alone,
// not from the test that called it.
void showActive(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
}

// Finds a descendant at any depth by type and object name. A missing one is recorded as a failure
// and comes back as null.
template <class T>
T* child(QWidget* parent, const char* name) {
    T* w = parent->findChild<T*>(name);
    EXPECT_TRUE(w) << name;
    return w;
}

// ------------------------------------------------------------------ make-up

class BaseFormsLayout : public ::testing::Test {
protected:
    // As a fixture member it exists before the forms made in a test body and outlives them.
    app::Application application;
};

// What a tool button should look like. An invalid size, QSize(), means that the size is not
// checked.
struct ButtonSpec {
    const char* name;
    const char* caption;
    const char* hint;
    QSize size;
    bool visible;
};

void expectButtons(QWidget* form, const std::vector<ButtonSpec>& specs) {
    for (const ButtonSpec& s : specs) {
        auto* b = child<QToolButton>(form, s.name);
        if (!b) continue;
        EXPECT_EQ(b->text(), QString(s.caption)) << s.name;
        EXPECT_EQ(b->toolTip(), QString(s.hint)) << s.name;
        // The designed size, wider only when the caption needs it.
        if (s.size.isValid()) {
            EXPECT_EQ(b->height(), s.size.height()) << s.name;
            // A designed width of 65 with a size hint of 72 would give 72; with a hint of 50 it
            // stays 65. The height never grows.
            EXPECT_EQ(b->width(), std::max(s.size.width(), b->sizeHint().width())) << s.name;
        }
        // Asks whether the button would show when the form does, so a button hidden on purpose is
        // told apart from one under a hidden parent outside the form.
        EXPECT_EQ(b->isVisibleTo(form), s.visible) << s.name;
        // Fails for a button without an icon unless its caption is &OK.
        EXPECT_FALSE(b->icon().isNull() && QString(s.caption) != "&OK") << s.name;
    }
}

// Checks the strip's stacking from top to bottom. The top band covers 0 to 5, the button row
// starts at 5, and the bevel starts at 34 and is 3 high, which closes the strip at 37. The row is
// 30 high and ends at 35, so it shares one pixel with the bevel.
void expectStrip(QWidget* form, const char* row) {
    auto* panel = child<QWidget>(form, "Panel_ToolBar");
    EXPECT_EQ(panel->height(), 37);
    EXPECT_EQ(panel->palette().color(QPalette::Window), QColor(Qt::white));
    EXPECT_EQ(child<QWidget>(form, "Panel_TopToolBar")->geometry(), QRect(0, 0, panel->width(), 5));
    EXPECT_EQ(child<QWidget>(form, row)->geometry(), QRect(0, 5, panel->width(), 30));
    EXPECT_EQ(child<QWidget>(form, "Bevel_Panel")->geometry(), QRect(0, 34, panel->width(), 3));
}

TEST_F(BaseFormsLayout, GlobalAndSingleForms) {
    TF_Global_Form5 global;
    global.resize(400, 300);
    global.show();
    EXPECT_EQ(global.windowTitle(), QString("<Inserir um Título>"));
    expectStrip(&global, "ToolBar1");
    EXPECT_EQ(child<QWidget>(&global, "Panel_Separator_1")->width(), 1);

    TF_Single_Form5 single;
    single.resize(400, 300);
    single.show();
    expectStrip(&single, "ToolBar1");
    expectButtons(&single, {{"B_Sair", "&Sair", "Fechar a tela", QSize(65, 26), true}});
    auto* menu = child<QMenu>(&single, "PopupMenu3");
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->objectName(), QString("Sair1"));
    EXPECT_EQ(menu->actions()[0]->text(), QString("&Sair"));
    // Esc is the shortcut of this menu action, which is the path the key test below relies on.
    EXPECT_EQ(menu->actions()[0]->shortcut(), QKeySequence(Qt::Key_Escape));
    EXPECT_TRUE(single.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(single.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(BaseFormsLayout, ConsultFormAddsItsButtonsInOrder) {
    TF_Consult_Form5 consult;
    consult.resize(700, 300);
    consult.show();
    EXPECT_TRUE(consult.windowFlags() & Qt::WindowMaximizeButtonHint);
    expectButtons(&consult, {{"B_Sair", "&Sair", "Fechar a janela", QSize(65, 26), true},
                             {"B_Localiza", "&Localizar", "Localiza um registro", QSize(), true},
                             {"b_detalhe", "&Detalhes", "Exibir detalhes do item selecionado", QSize(), true},
                             {"b_imprime", "&Imprime", "Imprimir os dados da consulta", QSize(), true},
                             {"b_grafico", "&Gráfico", "Exibir o gráfico da consulta", QSize(), false}});
    EXPECT_EQ(child<QWidget>(&consult, "ToolButton1")->width(), 8);
    // The left edges are collected in the expected order and must not decrease. b_grafico is left
    // out because it is hidden, so its position says nothing about the row.
    std::vector<int> x;
    for (const char* name : {"Panel_Separator_1", "B_Sair", "ToolButton1", "B_Localiza", "b_detalhe", "b_imprime"})
        x.push_back(child<QWidget>(&consult, name)->x());
    EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
    EXPECT_EQ(consult.PrintDialog1()->objectName(), QString("PrintDialog1"));
}

// The form's print dialog points at the form's printer: freeing the form while
// the dialog is open frees the dialog first (the sanitizer build catches a
// dialog left pointing at a freed printer).
TEST_F(BaseFormsLayout, PrintDialogGoesBeforeItsPrinter) {
    // Held by pointer so that the test decides when the form dies, with the dialog still open.
    auto consult = std::make_unique<TF_Consult_Form5>();
    consult->show();
    QPointer<QPrintDialog> dialog = consult->PrintDialog1();
    // open() returns at once, where exec() would block here until someone closed the dialog.
    dialog->open();
    QApplication::processEvents();
    ASSERT_NE(dialog->printer(), nullptr);
    EXPECT_TRUE(dialog->isVisible());
    consult.reset();
    // Lets events still queued run after the form is gone, which would expose a dialog that had
    // survived it. The QPointer turns null by itself when its dialog is destroyed.
    QApplication::processEvents();
    EXPECT_TRUE(dialog.isNull());
}

TEST_F(BaseFormsLayout, FilterDialog) {
    TFilter5 filter;
    filter.resize(300, 200);
    filter.show();
    EXPECT_EQ(filter.windowTitle(), QString("Filter5"));
    expectStrip(&filter, "ToolBar1");
    expectButtons(&filter, {{"SpeedButton2", "&OK", "", QSize(76, 25), true},
                            {"SpeedButton1", "&Cancela", "", QSize(76, 25), true}});
    // SpeedButton2 is the OK button and stands to the left, against the order of the numbers.
    EXPECT_LT(child<QWidget>(&filter, "SpeedButton2")->x(), child<QWidget>(&filter, "SpeedButton1")->x());
}

// ------------------------------------------------------------------ keys

class BaseFormsKeys : public formstest::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        // A skip or fatal failure in the inherited SetUp returns from that function only, so it
        // has to be asked for here before the database is used.
        if (IsSkipped() || HasFatalFailure()) return;
        query.setDatabaseName(session::kDatabaseName);
        // Each entry is one line of the statement. The two marks are plain SQL comments to the
        // server, but the title click looks for them to find the filter and order lines.
        query.setSql({"select uf, nome from korva_mat.estado", "/* Clausula WHERE */", "/* Clausula ORDER BY */",
                      "ORDER BY nome"});
        query.open();
    }
    void TearDown() override {
        // Closed before the inherited TearDown frees the database. The query object itself is a
        // member and lives on until the fixture is destroyed.
        query.close();
        FormsTest::TearDown();
    }
    db::Query query{"Qr_Estado"};
};

TEST_P(BaseFormsKeys, EnterInASingleForm) {
    Screen<TF_Single_Form5> form(&query);
    EXPECT_EQ(form.created, 1);
    showActive(&form);
    EXPECT_EQ(form.shown, 1);

    // An edit box: on to the next control, nothing typed.
    form.edit1->setFocus();
    // Return must move the focus without changing the text set here.
    form.edit1->setText("abc");
    QTest::keyClick(form.edit1, Qt::Key_Return);
    EXPECT_EQ(form.focusWidget(), form.edit2);
    EXPECT_EQ(form.edit1->text(), QString("abc"));

    // A memo keeps Enter as a line break.
    form.memo->setFocus();
    QTest::keyClicks(form.memo, "um");
    QTest::keyClick(form.memo, Qt::Key_Return);
    QTest::keyClicks(form.memo, "dois");
    EXPECT_EQ(form.memo->toPlainText(), QString("um\ndois"));
    EXPECT_EQ(form.focusWidget(), form.memo);

    // A data grid selects its next column, wrapping from the last to the first.
    form.dbgrid->setFocus();
    // The query has two fields, so the selection goes 0, 1 and back to 0 while the focus stays on
    // the grid.
    form.dbgrid->setSelectedIndex(0);
    QTest::keyClick(form.dbgrid, Qt::Key_Return);
    EXPECT_EQ(form.dbgrid->selectedIndex(), 1);
    QTest::keyClick(form.dbgrid, Qt::Key_Return);
    EXPECT_EQ(form.dbgrid->selectedIndex(), 0);
    EXPECT_EQ(form.focusWidget(), form.dbgrid);

    // The banded grid keeps Enter for itself (on to its next cell).
    form.banded->focusColumn(form.banded->columnByName("colUf"));
    // The focus may sit on a widget inside the banded grid, so the key goes to whatever really
    // holds it, after checking that it lies within the grid.
    QWidget* view = form.focusWidget();
    ASSERT_TRUE(form.banded->isAncestorOf(view));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_TRUE(form.banded->isAncestorOf(form.focusWidget()));
    EXPECT_EQ(form.banded->currentColumn(), form.banded->columnByName("colNome"));
}

TEST_P(BaseFormsKeys, EscapeClosesTheFormThroughSair1) {
    for (const char* where : {"edit1", "memo", "dbgrid"}) {
        // Esc closes the form, so each starting control gets a fresh one.
        Screen<TF_Single_Form5> form(&query);
        showActive(&form);
        // The spy shows that the form closed by way of the action, and once; visibility alone
        // could not tell this from some other handling of Esc.
        QSignalSpy sair(child<QAction>(&form, "Sair1"), &QAction::triggered);
        auto* target = child<QWidget>(&form, where);
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        EXPECT_EQ(sair.count(), 1) << where;
        EXPECT_FALSE(form.isVisible()) << where;
    }
}

TEST_P(BaseFormsKeys, SearchButtonWritesThePendingEditFirst) {
    Screen<TF_Consult_Form5> form(&query);
    showActive(&form);
    widgets::DataGrid* grid = form.banded;
    grid->focusColumn(grid->columnByName("colNome"));
    ASSERT_TRUE(grid->showEditor());
    auto* editor = qobject_cast<QLineEdit*>(grid->editor());
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, "Nome Novo");
    // recNo counts from 1 and valueAt from 0, hence the row - 1 below. The row is noted before the
    // click so that the check reads the record that was edited.
    const int row = query.recNo();
    // click() triggers the button without moving the focus, so the end of the edit and the cleared
    // active control must come from the form's own handling.
    child<QToolButton>(&form, "B_Localiza")->click();
    EXPECT_FALSE(grid->isEditing());
    EXPECT_EQ(forms::activeControl(&form), nullptr);
    EXPECT_EQ(QString::fromStdString(query.valueAt(row - 1, query.fieldIndex("NOME")).toString()),
              QString("Nome Novo"));
}

TEST_P(BaseFormsKeys, TitleClickRewritesTheOrderClause) {
    struct Case {
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const std::string select = "select uf, nome from korva_mat.estado";
    const Case cases[] = {
        // An order mark with one order line: the line is replaced.
        {{select, "/* Clausula WHERE */", "/* Clausula ORDER BY */", "ORDER BY nome"},
         {select, "/* Clausula WHERE */", "/* Clausula ORDER BY */", "ORDER BY \"UF\""}},
        // No order mark: the filter mark, the order mark and the order line are added.
        {{select}, {select, "/* Clausula WHERE */", "/* Clausula ORDER BY */", "ORDER BY \"UF\""}},
        // A filter line stays.
        {{select, "/* Clausula WHERE */", "WHERE uf <> 'SP'", "/* Clausula ORDER BY */", "ORDER BY nome desc"},
         {select, "/* Clausula WHERE */", "WHERE uf <> 'SP'", "/* Clausula ORDER BY */", "ORDER BY \"UF\""}},
    };
    Screen<TF_Consult_Form5> form(&query);
    for (const Case& c : cases) {
        // Each case starts from its own lines, so the rewrite done for the case before does not
        // carry over.
        query.close();
        query.setSql(c.before);
        query.open();
        form.CliqueTitulo(form.banded->columnByName("colUf"));
        // A copy taken after the click on the banded grid, because the next two clicks rewrite the
        // query again.
        std::vector<std::string> once = query.sql();
        // Through the plain grid, twice: the same ascending order.
        form.CliqueTitulo(form.dbgrid, form.dbgrid->columnOfField("UF"));
        // The second click must not turn the order to descending or add another order line.
        form.CliqueTitulo(form.dbgrid, form.dbgrid->columnOfField("UF"));
        const std::vector<std::string>& expected = c.after;
        EXPECT_EQ(once, expected);
        EXPECT_EQ(query.sql(), expected);
        // The click has to leave the query open, or there would be no rows to compare.
        ASSERT_TRUE(query.active());
        // Compares each row with the one before on the first column, UF. With no row or a single
        // one the loop does nothing.
        for (int r = 1; r < query.recordCount(); ++r)
            EXPECT_LE(query.valueAt(r - 1, 0).toString(), query.valueAt(r, 0).toString());
    }
}

TEST_P(BaseFormsKeys, FilterDialogKeysAndResults) {
    Dialog dialog;
    dialog.grid->setDataset(&query);
    showActive(&dialog);
    // Enter moves on from an edit box and from a memo alike.
    dialog.edit->setFocus();
    QTest::keyClick(dialog.edit, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), dialog.memo);
    // Here the memo gives Enter up and stays empty, whereas in the single form it takes the key as
    // a line break.
    QTest::keyClick(dialog.memo, Qt::Key_Return);
    EXPECT_TRUE(dialog.memo->toPlainText().isEmpty());
    EXPECT_EQ(dialog.focusWidget(), dialog.grid);
    // A data grid selects its next column instead.
    dialog.grid->setSelectedIndex(1);
    // From column 1, the last of two, the selection wraps to 0.
    QTest::keyClick(dialog.grid, Qt::Key_Return);
    EXPECT_EQ(dialog.grid->selectedIndex(), 0);
    EXPECT_EQ(dialog.focusWidget(), dialog.grid);
    // This dialog has no destructor that lets go of the query, so the test does it by hand.
    dialog.grid->setDataset(nullptr);

    for (const auto& [button, result] : {std::pair{"SpeedButton2", QDialog::Accepted},
                                         std::pair{"SpeedButton1", QDialog::Rejected}}) {
        Dialog d;
        // Has to be set up before exec(), which blocks until the dialog closes: the timer behind
        // it fires inside the dialog's own event loop. The button name is copied into the lambda
        // because it runs later.
        formstest::whenModal<TFilter5>([button = button](TFilter5* dlg) {
            child<QLineEdit>(dlg, "edit")->setFocus();
            child<QToolButton>(dlg, button)->click();
        });
        // exec() returns the result the clicked button set: Accepted for OK, Rejected for Cancel.
        EXPECT_EQ(d.exec(), result) << button;
    }
}

// Runs every test of this fixture once on SQLite and once on PostgreSQL. The layout tests above
// need no database and run once.
FORMS_TEST_P_BOTH(BaseFormsKeys);

}  // namespace
