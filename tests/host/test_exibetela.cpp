// The modal wait of the screen and its clock check, on their own.
#include "taxparams/exibetela.h"

#include <QApplication>
#include <QHideEvent>
#include <QTimer>
#include <QWidget>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

namespace {

using db::DateTime;

TEST(ClockCheck, ThreeHoursEitherWayAtWholeSeconds) {
    const DateTime local = DateTime::fromParts(2026, 3, 10, 12, 0, 0);
    constexpr int64_t h3 = taxparams::kMaxClockDifference;
    struct Case {
        int64_t serverMinusLocalMs;
        bool agree;
    };
    const Case cases[] = {
        {0, true},
        {h3 * 1000, true},             // exactly three hours ahead
        {-h3 * 1000, true},            // exactly three hours behind
        {h3 * 1000 + 999, true},       // the same whole second of the server
        {-h3 * 1000 + 1, true},
        {-h3 * 1000 - 1, false},       // the server's second before: 3 h 1 s behind
        {(h3 + 1) * 1000, false},      // one second more
        {-(h3 + 1) * 1000, false},
        {(h3 - 1) * 1000, true},
        {24 * 3600 * 1000LL, false},
    };
    for (const auto& c : cases) {
        // Both clocks are compared at whole seconds (the server has no finer precision).
        const DateTime server{local.msecs + c.serverMinusLocalMs};
        EXPECT_EQ(taxparams::clocksAgree(server, local), c.agree) << c.serverMinusLocalMs;
    }
}

// The window system hides a minimised window: the modal wait goes on, and
// only a real close ends it.
TEST(RunModal, MinimisingDoesNotEndTheWait) {
    QWidget screen;
    bool stillWaitingAfterHide = false;
    bool closed = false;
    QTimer::singleShot(20, [&] {
        QHideEvent hide;
        QSpontaneKeyEvent::setSpontaneous(&hide);
        qApp->notify(&screen, &hide);  // as the window system delivers it (sendEvent would clear the flag)
        QTimer::singleShot(50, [&] {
            stillWaitingAfterHide = !closed;
            screen.close();
        });
    });
    taxparams::runModal(&screen);
    closed = true;
    EXPECT_TRUE(stillWaitingAfterHide) << "the wait ended on a hide from the window system";
    EXPECT_FALSE(screen.isVisible());
}

TEST(RunModal, DestroyingTheWindowEndsTheWait) {
    auto* screen = new QWidget;
    QTimer::singleShot(20, [&] { delete screen; });
    taxparams::runModal(screen);
    SUCCEED();
}

}  // namespace

int main(int argc, char** argv) {
    // On a display the windows are real; without one they are offscreen.
    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
