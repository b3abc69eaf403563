// Showing a screen the way the host expects: modeless returns at once; modal
// first checks that the server clock and the local clock differ by no more
// than three hours, then runs the screen until it closes.
#pragma once

#include "platform/db/variant.h"

class QWidget;

namespace taxparams {

// Maximum difference between the server clock and the local clock, in seconds.
inline constexpr int64_t kMaxClockDifference = 3 * 60 * 60;

// True when the two clocks are close enough to open a modal screen. Both are
// compared at whole seconds, as the server's clock has no finer precision.
bool clocksAgree(db::DateTime server, db::DateTime local);

// Shows w modally (application-modal) and returns when it is closed (hidden by
// code, as closing does) or destroyed; minimising it does not end the wait.
void runModal(QWidget* w);

}  // namespace taxparams
