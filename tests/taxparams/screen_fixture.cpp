#include "screen_fixture.h"

#include "forms/erro.h"
#include "host/module.h"
#include "pgtest.h"
#include "suitedb/suitedb.h"
#include "widgets/datagrid.h"
#include "widgets/datasetmodel.h"
#include "widgets/gridview.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace screentest {

namespace {

// The error dialog is modal: read what it says and close it, as the user would.
void closeErrorDialogs(std::vector<Reported>& errors) {
    auto* dialog = qobject_cast<TF_Erro*>(QApplication::activeModalWidget());
    if (!dialog) return;
    auto* memo = dialog->findChild<QPlainTextEdit*>("Memo1");
    errors.push_back({dialog->mensagemTecnica(), memo ? memo->toPlainText().toStdString() : std::string()});
    dialog->close();
}

}  // namespace

void ScreenTest::SetUp() {
    if (GetParam() == "postgres" && !testsupport::postgresAvailable()) {
        if (testsupport::serverRequired()) FAIL() << "IBSCBS_PG_CONNINFO is not set";
        GTEST_SKIP() << "no PostgreSQL server configured";
    }
    host::moduleLoad();
    suite = std::make_unique<testsupport::SuiteDatabase>(GetParam());
    handle = suite->open();
    otherHandle = suite->open();
    suitedb::generateDemoRules(db::Session::connectionOf(otherHandle), kRulesPerTax);
    other = std::make_unique<db::Database>("Outra_Base");
    other->attach(otherHandle);
    exec("insert into korva.korva_session (name, c_value, n_value) values ('*BDE*LANGUAGE', '1', 1)");

    DBSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    responder = std::make_unique<app::MessageResponder>();
    responder->onShow = [this](const app::ShownMessage& m) {
        if (m.kind == app::MessageKind::Error) errors.push_back({m.text.toStdString(), m.text.toStdString()});
    };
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
    view->scrollTo(cell);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
}

db::Variant ScreenTest::scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values) {
    db::Query q;
    q.setDatabase(other.get());
    q.setSqlText(sql);
    for (const auto& [n, v] : values) q.paramByName(n).setValue(v);
    q.open();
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
