// The real libtaxparams.so, loaded and driven as the ERP does: dlopen, session
// rows, DBSync, the screen, LibExit, dlclose. This process is a Qt host.
#include "platform/db/database.h"
#include "session/database_name.h"
#include "platform/db/format.h"
#include "platform/db/query.h"
#include "tests/support/pgtest.h"
#include "suitedb/suitedb.h"
#include "tests/support/suitetest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QHideEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace {

using ExportFn = void (*)(uintptr_t, uintptr_t, uintptr_t);

struct Module {
    void* lib = nullptr;
    ExportFn dbSync = nullptr, exScreen = nullptr, libExit = nullptr;
    Module() {
        lib = dlopen(TAXPARAMS_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) throw std::runtime_error(dlerror());
        dbSync = reinterpret_cast<ExportFn>(dlsym(lib, "DBSync"));
        exScreen = reinterpret_cast<ExportFn>(dlsym(lib, "Ex_F_ParametrosIBS_CBS_IS"));
        libExit = reinterpret_cast<ExportFn>(dlsym(lib, "LibExit"));
    }
    ~Module() {
        if (lib) dlclose(lib);
    }
};

QObject* dataModule() { return qApp->findChild<QObject*>("DataModule_Library", Qt::FindDirectChildrenOnly); }

std::vector<QWidget*> openScreens() {
    std::vector<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "F_ParametrosIBS_CBS_IS") out.push_back(w);
    return out;
}

class ModuleTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") IBSCBS_REQUIRE_POSTGRES();
        suite = std::make_unique<testsupport::SuiteDatabase>(GetParam());
        handle = suite->open();
        hostDb = std::make_unique<db::Database>("Host_Base");
        hostDb->attach(handle);
    }
    void TearDown() override {
        hostDb.reset();
        suite.reset();
    }
    // The host's side of the hand-over: one row per parameter, in order.
    void writeSessionRows(const std::vector<std::pair<std::string, std::string>>& params) {
        int pos = 0;
        for (const auto& [n, v] : params)
            hostDb->execute("insert into korva.korva_session (name, c_value, n_value) values (:n, :v, :p)",
                            {{"n", "*BDE*" + n}, {"v", v}, {"p", ++pos}});
    }
    void setClock(int64_t seconds) { suitedb::setClockOffset(db::Session::connectionOf(handle), seconds); }
    // Runs action while, once the modal loop runs, onModal sees the active modal widget.
    void whileModal(const std::function<void()>& action, const std::function<void(QWidget*)>& onModal) {
        bool seen = false;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                timer.stop();
                seen = true;
                onModal(w);
            }
        });
        timer.start();
        action();
        timer.stop();
        EXPECT_TRUE(seen) << "no modal window was shown";
    }

    std::unique_ptr<testsupport::SuiteDatabase> suite;
    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> hostDb;
};

INSTANTIATE_TEST_SUITE_P(Drivers, ModuleTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

TEST(ModuleLibrary, ExportsExactlyThreeFunctions) {
    FILE* p = popen("nm -D --defined-only " TAXPARAMS_MODULE_PATH, "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        std::string s(line);
        s.erase(s.find_last_not_of("\n") + 1);
        names.insert(s.substr(s.rfind(' ') + 1));
    }
    pclose(p);
    EXPECT_EQ(names, (std::set<std::string>{"DBSync", "Ex_F_ParametrosIBS_CBS_IS", "LibExit"}));
}

TEST_P(ModuleTest, DBSyncTakesTheSessionRowsAndTheLanguage) {
    struct Case { const char* value; int language; };
    const Case cases[] = {{"2", 2}, {"3", 3}, {"", 1}, {"dois", 1}, {"9", 1}};
    for (const auto& c : cases) {
        Module m;
        ASSERT_NE(dataModule(), nullptr);
        writeSessionRows({{"LANGUAGE", c.value}, {"DEFAULT COMPANY", "4"}});
        m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
        EXPECT_EQ(dataModule()->property("activeLanguage").toInt(), c.language) << "LANGUAGE=" << c.value;
        EXPECT_TRUE(dataModule()->property("databaseAttached").toBool());
        const QStringList params = dataModule()->property("databaseParams").toStringList();
        EXPECT_TRUE(params.contains("DEFAULT COMPANY=4"));
        EXPECT_FALSE(params.contains("OPEN MODE=READ/WRITE"));  // the design-time list is replaced
        // A second DBSync finds no rows: the list empties and the language falls back to 1.
        m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
        EXPECT_TRUE(dataModule()->property("databaseParams").toStringList().isEmpty());
        EXPECT_EQ(dataModule()->property("activeLanguage").toInt(), 1);
        m.libExit(0, 0, 0);
        EXPECT_EQ(dataModule(), nullptr);
    }
    EXPECT_EQ(hostDb->execute("update korva.korva_session set n_value = n_value where name like '*BDE*%'"), 0);
}

TEST_P(ModuleTest, ModalFlagIsOneByte) {
    Module m;
    writeSessionRows({{"LANGUAGE", "1"}});
    m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    // 0: modeless, returns at once with the screen open.
    m.exScreen(0, 0, 0);
    ASSERT_EQ(openScreens().size(), 1u);
    EXPECT_TRUE(openScreens()[0]->isVisible());
    EXPECT_EQ(openScreens()[0]->windowTitle(), QString::fromUtf8("Parâmetros IBS/CBS/IS"));
    openScreens()[0]->close();
    QApplication::processEvents();
    EXPECT_TRUE(openScreens().empty());  // a closed modeless screen is freed
    // 1 and 255: modal, the export returns when the screen closes, and it is freed.
    for (uintptr_t flag : {uintptr_t(1), uintptr_t(255)}) {
        whileModal([&] { m.exScreen(0, flag, 0); },
                   [](QWidget* w) {
                       EXPECT_EQ(w->objectName(), "F_ParametrosIBS_CBS_IS");
                       w->close();
                   });
        QApplication::processEvents();
        EXPECT_TRUE(openScreens().empty()) << "flag " << flag;
    }
    m.libExit(0, 0, 0);
}

// The seconds around three hours are a table test of the clock check
// (test_exibetela); here one server clock far off goes through the real export.
TEST_P(ModuleTest, ClockCheckThroughTheExport) {
    Module m;
    writeSessionRows({{"LANGUAGE", "1"}});
    m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    struct Case { int64_t offset; bool opens; };
    const Case cases[] = {{-4 * 3600, false}};
    for (const auto& c : cases) {
        setClock(c.offset);
        QString shown;
        whileModal([&] { m.exScreen(0, 1, 0); },
                   [&](QWidget* w) {
                       if (auto* box = qobject_cast<QMessageBox*>(w)) {
                           shown = box->text();
                           box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->accept();
                       } else {
                           shown = w->objectName();
                           w->close();
                       }
                   });
        if (c.opens) EXPECT_EQ(shown, "F_ParametrosIBS_CBS_IS") << c.offset;
        else EXPECT_EQ(shown, QString::fromUtf8("Data/hora do servidor é muito diferente do computador local.")) << c.offset;
        QApplication::processEvents();
        EXPECT_TRUE(openScreens().empty());
    }
    // Modeless skips the check.
    setClock(10 * 3600);
    m.exScreen(0, 0, 0);
    ASSERT_EQ(openScreens().size(), 1u);
    openScreens()[0]->close();
    QApplication::processEvents();
    m.libExit(0, 0, 0);
}

// The engine is shared with the host: the module formats with settings of its
// own and leaves the host's as they were, through load, DBSync and LibExit.
TEST_P(ModuleTest, HostsFormatSettingsSurviveTheModule) {
    db::FormatSettings& host = db::formatSettings();
    const db::FormatSettings before = host;
    host.decimalSeparator = '.';
    host.thousandSeparator = ' ';
    host.shortDateFormat = "yyyy-mm-dd";
    const auto unchanged = [&](const char* step) {
        EXPECT_EQ(host.decimalSeparator, '.') << step;
        EXPECT_EQ(host.thousandSeparator, ' ') << step;
        EXPECT_EQ(host.shortDateFormat, "yyyy-mm-dd") << step;
        EXPECT_EQ(db::formatNumber(1234.5, "#,0.00"), "1 234.50") << step;
    };
    {
        Module m;
        unchanged("load");
        writeSessionRows({{"LANGUAGE", "1"}});
        m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
        unchanged("DBSync");
        m.exScreen(0, 0, 0);  // the screen paints its rates with the module's separators
        ASSERT_EQ(openScreens().size(), 1u);
        openScreens()[0]->close();
        QApplication::processEvents();
        unchanged("screen");
        m.libExit(0, 0, 0);
        unchanged("LibExit");
    }
    unchanged("unload");
    host = before;
}

// Minimising hides a window through the window system: the modal screen and
// whatever the user typed stay; only closing it ends the export.
TEST_P(ModuleTest, MinimisingTheModalScreenKeepsItOpen) {
    Module m;
    writeSessionRows({{"LANGUAGE", "1"}});
    m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    bool openAfterMinimise = false;
    whileModal([&] { m.exScreen(0, 1, 0); },
               [&](QWidget* w) {
                   QHideEvent minimised;
                   QSpontaneKeyEvent::setSpontaneous(&minimised);
                   qApp->notify(w, &minimised);  // delivered as the window system does
                   QApplication::processEvents();
                   openAfterMinimise = openScreens().size() == 1 && QApplication::activeModalWidget() == w;
                   w->close();
               });
    EXPECT_TRUE(openAfterMinimise);
    QApplication::processEvents();
    EXPECT_TRUE(openScreens().empty());
    m.libExit(0, 0, 0);
}

// A host whose own database component already uses the module's database
// name: the data module cannot be made at load. Loading says so, and the
// exports refuse with that reason instead of running into a missing module.
TEST_P(ModuleTest, DataModuleThatCouldNotBeMadeIsAClearError) {
    db::Database hostsOwn(session::kDatabaseName);
    std::unique_ptr<Module> m;
    QString box;
    whileModal([&] { m = std::make_unique<Module>(); },
               [&](QWidget* w) {
                   if (auto* b = qobject_cast<QMessageBox*>(w)) box = b->text();
                   w->close();
               });
    EXPECT_TRUE(box.contains(session::kDatabaseName)) << box.toStdString();
    EXPECT_EQ(dataModule(), nullptr);
    writeSessionRows({{"LANGUAGE", "1"}});
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { m->dbSync(0, reinterpret_cast<uintptr_t>(handle), 0); },
             [&] { m->exScreen(0, 0, 0); }}) {
        try {
            call();
            ADD_FAILURE() << "the export ran without its data module";
        } catch (const std::exception& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("data module could not be created"), std::string::npos) << what;
            EXPECT_NE(what.find(session::kDatabaseName), std::string::npos) << what;
        }
    }
    EXPECT_TRUE(openScreens().empty());
    m->libExit(0, 0, 0);
}

TEST_P(ModuleTest, FailureInAHandlerReachesTheErrorDialog) {
    Module m;
    writeSessionRows({{"LANGUAGE", "1"}});
    m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    m.exScreen(0, 0, 0);
    ASSERT_EQ(openScreens().size(), 1u);
    QWidget* screen = openScreens()[0];
    auto* refresh = screen->findChild<QAbstractButton*>("B_Localiza");
    ASSERT_NE(refresh, nullptr);
    // The rule table goes away under the screen: refreshing fails inside the click handler.
    db::Session::connectionOf(handle).executeScript(GetParam() == "sqlite"
        ? "ALTER TABLE korva_fis__parametros_ibs RENAME TO parametros_ibs_fora"
        : "ALTER TABLE korva_fis.parametros_ibs RENAME TO parametros_ibs_fora");
    QString shown;
    whileModal([&] { refresh->click(); },
               [&](QWidget* w) {
                   shown = w->objectName();
                   if (auto* memo = w->findChild<QWidget*>("Memo1")) shown += ":" + memo->property("plainText").toString();
                   w->close();
               });
    RecordProperty("dialog", shown.toStdString());
    EXPECT_TRUE(shown.startsWith("F_Erro:")) << shown.toStdString();
    EXPECT_GT(shown.size(), int(std::string("F_Erro:").size()));  // a message for the user, not an empty box
    screen->close();
    QApplication::processEvents();
    m.libExit(0, 0, 0);
}

TEST_P(ModuleTest, ScreenWhoseServerTimeFailsIsFreed) {
    Module m;
    writeSessionRows({{"LANGUAGE", "1"}});  // no driver parameters: no own connection possible
    m.dbSync(0, reinterpret_cast<uintptr_t>(handle), 0);
    hostDb.reset();
    // The host closes its connection; the module's component is let go with it.
    db::Session::defaultSession().close(handle);
    EXPECT_THROW(m.exScreen(0, 0, 0), std::exception);
    EXPECT_TRUE(openScreens().empty());
    m.libExit(0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // On a display the windows are real; without one they are offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);  // a Qt host: the module reuses this application
    return RUN_ALL_TESTS();
}
