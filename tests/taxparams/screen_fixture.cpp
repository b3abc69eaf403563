/*
 * Drives the parameter screen through real mouse and key events and checks the result from a
 * second database connection. SetUp loads the module, prepares a suite database, hands one
 * connection to the module and keeps the other for scalar() and exec(), then opens the screen. The
 * cell helpers build on openCell, which focuses a column and opens its editor. Failures reach the
 * errors list by two routes: the message responder, and a timer that reads and closes the modal
 * error dialog. TearDown undoes all this in a fixed order.
 */
#include "tests/taxparams/screen_fixture.h"

#include "forms/erro.h"
#include "host/module.h"
#include "tests/support/pgtest.h"
#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/celleditors.h"
#include "platform/widgets/gridview.h"
#include "platform/widgets/lookupcombo.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace screentest {

namespace {

// The error dialog is modal: read what it says and close it, as the user would.
void closeErrorDialogs(std::vector<Reported>& errors) {
    // The cast gives null both when nothing modal is open and when the modal window is of another
    // kind, so other dialogs are left alone. One call closes one dialog; a further one waits for
    // the next tick.
    auto* dialog = qobject_cast<TF_Erro*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* memo = dialog->findChild<QPlainTextEdit*>("Memo1");
    errors.push_back({dialog->mensagemTecnica(), memo ? memo->toPlainText().toStdString() : std::string()});
    dialog->close();
}

}  // namespace

void ScreenTest::SetUp() {
    // The macro returns from SetUp when it skips or fails, so moduleLoaded stays false and
    // TearDown does nothing.
    if (GetParam() == "postgres") IBSCBS_REQUIRE_POSTGRES();
    host::moduleLoad();
    moduleLoaded = true;
    suite = std::make_unique<testsupport::SuiteDatabase>(GetParam());
    handle = suite->open();
    otherHandle = suite->open();
    // The rules go in before the screen opens, so its first read already finds them.
    suitedb::generateDemoRules(db::Session::connectionOf(otherHandle), kRulesPerTax);
    other = std::make_unique<db::Database>("Outra_Base");
    other->attach(otherHandle);
    exec("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)");

    DBSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    responder = std::make_unique<app::MessageResponder>();
    responder->onShow = [this](const app::ShownMessage& m) {
        if (m.kind == app::MessageKind::Error) errors.push_back({m.text.toStdString(), m.text.toStdString()});
    };
    // A modal dialog runs its own event loop inside the call that opened it, so the test is stuck
    // until someone closes it; the timer still fires in that loop. The object name is how TearDown
    // finds the timer again.
    auto* watcher = new QTimer(qApp);
    watcher->setObjectName("errorDialogWatcher");
    QObject::connect(watcher, &QTimer::timeout, [this] { closeErrorDialogs(errors); });
    watcher->start(10);

    Ex_F_ParametrosIBS_CBS_IS(0, 0, 0);
    screen_ = F_ParametrosIBS_CBS_IS;
    ASSERT_TRUE(screen_);
    ASSERT_TRUE(screen_->isVisible());
    QApplication::setActiveWindow(screen_);
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen_));
}

void ScreenTest::TearDown() {
    if (!moduleLoaded) return;
    // The screen pointer is a QPointer, so it is null if the test already closed the screen, and
    // the delete then does nothing. The watcher's callback uses this fixture and its timer belongs
    // to the application, so it goes before the module is unloaded. The second database object is
    // released before the suite, whose destructor closes the connections under it.
    delete screen_.data();
    responder.reset();
    delete qApp->findChild<QTimer*>("errorDialogWatcher");
    LibExit(0, 0, 0);
    host::moduleUnload();
    other.reset();
    suite.reset();
}

db::Query& ScreenTest::ds(const char* name) {
    auto* q = dynamic_cast<db::Query*>(screen().dataset(name));
    // A missing dataset and one that is not a Query both end up null here and throw.
    if (!q) throw std::runtime_error(std::string("the screen has no dataset ") + name);
    return *q;
}

QToolButton* ScreenTest::button(const char* name) {
    auto* b = screen().findChild<QToolButton*>(name);
    if (!b) throw std::runtime_error(std::string("the screen has no button ") + name);
    return b;
}

void ScreenTest::click(const char* name) {
    QToolButton* b = button(name);
    // This records a failure but does not stop the test; a disabled button simply ignores the
    // click that follows.
    EXPECT_TRUE(b->isEnabled()) << name << " is disabled";
    QTest::mouseClick(b, Qt::LeftButton);
}

bool ScreenTest::enabled(const char* name) { return button(name)->isEnabled(); }

void ScreenTest::showTab(const char* tabName) {
    auto* tabs = screen().findChild<QTabWidget*>("PgC_Parametros");
    tabs->setCurrentWidget(screen().findChild<QWidget*>(tabName));
}

widgets::DataGrid* ScreenTest::grid(const char* name) { return screen().findChild<widgets::DataGrid*>(name); }

void ScreenTest::clickMark(const char* gridName, int row) {
    widgets::DataGrid* g = grid(gridName);
    widgets::GridColumn* mark = g->columnByFieldName("SELECIONADO");
    widgets::GridView* view = g->viewFor(mark);
    const QModelIndex cell = g->model()->index(row, g->modelColumnOf(mark));
    // The click is aimed at viewport coordinates, so the row has to be scrolled into sight before
    // its rectangle is taken. Rows count from 0.
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
}

QWidget* ScreenTest::openCell(const char* gridName, const char* column) {
    widgets::DataGrid* g = grid(gridName);
    widgets::GridColumn* c = g->columnByName(column);
    if (!c) throw std::runtime_error(std::string("no column ") + column);
    // A dialog that was open (an error, a search) may have taken the focus away.
    if (QApplication::activeWindow() != screen_) QApplication::setActiveWindow(screen_);
    g->focusColumn(c);
    QApplication::processEvents();
    QTest::keyClick(g->viewFor(c), Qt::Key_F2);
    QApplication::processEvents();
    // Callers cast this to the editor type they expect, so a missing editor and one of the wrong
    // kind fail in the same check.
    return g->editor();
}

void ScreenTest::typeInCell(const char* gridName, const char* column, const QString& text) {
    auto* line = qobject_cast<QLineEdit*>(openCell(gridName, column));
    // A failed ASSERT leaves only this function; enterInCell carries on after it, which is why it
    // checks for an editor before sending Tab.
    ASSERT_NE(line, nullptr) << column << " opened no text editor";
    line->selectAll();
    // The old text is removed by a key of its own, so that an empty new text, which types nothing,
    // still clears the cell.
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

void ScreenTest::enterInCell(const char* gridName, const char* column, const QString& text) {
    typeInCell(gridName, column, text);
    if (QWidget* e = grid(gridName)->editor()) QTest::keyClick(e, Qt::Key_Tab);
    QApplication::processEvents();
}

void ScreenTest::chooseInCell(const char* gridName, const char* column, const QString& text) {
    auto* combo = qobject_cast<widgets::LookupComboBox*>(openCell(gridName, column));
    ASSERT_NE(combo, nullptr) << column << " opened no drop-down";
    chooseInCombo(combo, text);
}

void ScreenTest::chooseInCombo(widgets::LookupComboBox* combo, const QString& text) {
    QTest::keyClick(combo, Qt::Key_F4);
    QTableView* list = combo->listView();
    // The window system shows a popup when it gets to it (later on a loaded machine).
    ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 3000)) << combo->objectName().toStdString() << ": the list did not open";
    // Stays at -1 when no entry matches, which the check below reports. With equal texts the last
    // one wins: matches in rows 2 and 5 give 5.
    int row = -1;
    for (int r = 0; r < list->model()->rowCount(); ++r)
        if (list->model()->index(r, 0).data().toString() == text) row = r;
    ASSERT_GE(row, 0) << combo->objectName().toStdString() << ": no entry " << text.toStdString();
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QApplication::processEvents();
}

bool ScreenTest::searchInCell(const char* gridName, const char* column, const QString& searchText, SearchBy by) {
    auto* editor = qobject_cast<widgets::CellLineEdit*>(openCell(gridName, column));
    if (!editor || !editor->button()) {
        ADD_FAILURE() << column << " has no search button";
        return false;
    }
    bool opened = false;
    // The search dialog is modal, so the click or key that opens it does not return until the
    // dialog closes. The answer is therefore queued beforehand and runs inside the dialog's own
    // event loop. It gives up, leaving opened false, when the active modal window is missing or is
    // a different one.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != "F_PesquisaGlobal5") return;
        opened = true;
        // As a person does: the dialog comes up (on a desktop it takes the
        // focus, and the grid closes the cell's editor), then the text is typed.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
        auto* box = dialog->findChild<QLineEdit*>("Word_Search");
        box->clear();
        QTest::keyClicks(box, searchText);
        QTest::keyClick(box, Qt::Key_Return);
        // A dialog still visible after the search has a result list waiting, so a second Return
        // takes its current row.
        if (dialog->isVisible()) QTest::keyClick(dialog->findChild<QWidget*>("DBGrid1"), Qt::Key_Return);
    });
    switch (by) {
        case SearchBy::Button: QTest::mouseClick(editor->button(), Qt::LeftButton); break;
        case SearchBy::F3: QTest::keyClick(editor, Qt::Key_F3); break;
        case SearchBy::CtrlEnter: QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier); break;
    }
    // If no dialog came up, the queued answer can still run here, while the local variables it
    // refers to exist.
    QApplication::processEvents();
    return opened;
}

QString ScreenTest::cellText(const char* gridName, const char* column) {
    widgets::DataGrid* g = grid(gridName);
    // The dataset numbers records from 1 and the model numbers rows from 0, so record 1 is read
    // from row 0.
    return g->model()->displayText(g->dataset()->recNo() - 1, g->modelColumnOf(g->columnByName(column)));
}

QString ScreenTest::currentColumn(const char* gridName) {
    widgets::GridColumn* c = grid(gridName)->currentColumn();
    return c ? c->objectName() : QString();
}

db::Variant ScreenTest::scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values) {
    db::Query q;
    q.setDatabase(other.get());
    q.setSqlText(sql);
    for (const auto& [n, v] : values) q.paramByName(n).setValue(v);
    q.open();
    // Only the first field of the first row is returned, and a result without rows gives a default
    // Variant. The query uses the second connection, so a test checks the database itself and not
    // the screen's dataset.
    return q.isEmpty() ? db::Variant() : q.field(0).value();
}

int64_t ScreenTest::exec(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values) {
    return other->execute(sql, values);
}

std::vector<QString> ScreenTest::shown(app::MessageKind kind) const {
    std::vector<QString> out;
    for (const auto& m : responder->shown())
        if (m.kind == kind) out.push_back(m.text);
    return out;
}

}  // namespace screentest
