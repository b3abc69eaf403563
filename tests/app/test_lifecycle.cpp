// The application object and the QApplication, in a process that starts
// without one: created when the host has none and destroyed with it; a
// host's own reused and left alive; a host without widgets refused.
#include "platform/app/application.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>

namespace {

class Lifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ASSERT_EQ(QCoreApplication::instance(), nullptr);
    }
};

TEST_F(Lifecycle, CreatesAQApplicationWhenTheHostHasNoneAndDestroysIt) {
    // QApplication takes the C library's locale from the environment.
    setenv("LC_ALL", "C.UTF-8", 1);
    {
        app::Application application("modulo");
        // The engine's numbers keep '.' whatever the environment says.
        EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
        EXPECT_TRUE(application.ownsQtApplication());
        ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        // argv stays valid for the QApplication's whole life.
        EXPECT_EQ(QCoreApplication::arguments(), QStringList{"modulo"});
    }
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST_F(Lifecycle, ReusesAndKeepsTheHostsQApplication) {
    int argc = 1;
    char name[] = "host";
    char* argv[] = {name, nullptr};
    {
        QApplication host(argc, argv);
        {
            app::Application application;
            EXPECT_FALSE(application.ownsQtApplication());
        }
        EXPECT_EQ(QCoreApplication::instance(), &host);
    }
}

TEST_F(Lifecycle, RefusesAHostWithoutWidgets) {
    int argc = 1;
    char name[] = "console-host";
    char* argv[] = {name, nullptr};
    QCoreApplication host(argc, argv);
    EXPECT_THROW(app::Application application, std::logic_error);
    EXPECT_EQ(app::Application::instance(), nullptr);
}

}  // namespace
