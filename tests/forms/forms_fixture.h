// The forms over a fresh suite database on each driver: SQLite (a copied
// file) and PostgreSQL (a private database of the server named by
// IBSCBS_PG_CONNINFO). "Data_Base" is attached to the test's connection, as
// the module's data module is after DBSync. Message boxes are answered by a
// scripted responder; modal dialogs are driven by whenModal.
#pragma once

#include "platform/app/application.h"
#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "platform/db/query.h"
#include "tests/support/suitetest.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace formstest {

using Values = std::vector<std::pair<std::string, db::Variant>>;

// Runs action on the first modal dialog of type T that is up from now on, once
// the event loop runs. When none comes within a few seconds the test fails
// and whatever modal dialog is up is closed, so no test hangs.
template <class T>
void whenModal(std::function<void(T*)> action) {
    auto* timer = new QTimer(qApp);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action, clock] {
        auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
        // As a person does: once the dialog is up and has the focus (on a
        // desktop that takes a round trip through the window manager).
        if (w && w->isVisible() && (w->isActiveWindow() || QGuiApplication::platformName() == "offscreen")) {
            timer->stop();
            timer->deleteLater();
            action(w);
            return;
        }
        if (clock->elapsed() > 8000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "the expected modal dialog " << T::staticMetaObject.className() << " did not come up";
            if (QWidget* other = QApplication::activeModalWidget()) other->close();
        }
    });
    timer->start();
}

// Types text into a widget key by key, accented letters included.
void typeText(QWidget* widget, const QString& text);

class FormsTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override;
    void TearDown() override;

    bool isPostgres() const { return GetParam() == "postgres"; }
    db::Connection& connection() { return db::Session::connectionOf(handle); }

    int64_t exec(const std::string& sql, const Values& values = {});
    db::Variant scalar(const std::string& sql, const Values& values = {});
    int64_t count(const std::string& table) {
        return scalar("select count(*) from " + table).toInt();
    }

    // Replaces the reset of the accounting package with one that counts its calls.
    void countResets();
    int resets();

    std::unique_ptr<app::Application> application;
    std::unique_ptr<app::MessageResponder> responder;
    std::unique_ptr<testsupport::SuiteDatabase> suite;
    db::Handle* handle = nullptr;
    std::unique_ptr<db::Database> database;
    std::shared_ptr<int> sqliteResets = std::make_shared<int>(0);
};

std::string driverName(const ::testing::TestParamInfo<std::string>& info);

#define FORMS_TEST_P_BOTH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::Values("sqlite", "postgres"), formstest::driverName)

}  // namespace formstest
