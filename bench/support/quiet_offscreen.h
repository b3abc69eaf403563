// Qt's offscreen platform warns about things a benchmark cannot change
// (window hints, a missing runtime folder); those stay out of the output,
// every other message passes.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace benchsupport {

inline void quietOffscreen() {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        const std::string dir = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains(QLatin1String("This plugin does not support")) ||
                message.contains(QLatin1String("propagateSizeHints")))
                return;
            if (previous) previous(type, context, message);
        });
}

}  // namespace benchsupport
