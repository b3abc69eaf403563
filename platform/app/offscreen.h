// Qt's offscreen platform (no display: benchmarks, screenshots) warns about
// things nobody can change there: window hints it cannot pass on, and the
// missing runtime folder it falls back from. quietOffscreen() gives it that
// folder and drops those warnings; every other message passes. Call it before
// the QApplication is made.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

inline void quietOffscreen() {
    if (!std::getenv("XDG_RUNTIME_DIR")) {
        // Qt falls back to the same private folder, with a warning.
        const std::string dir = "/tmp/runtime-" + std::to_string(getuid());
        mkdir(dir.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    static QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
            if (previous) previous(type, context, message);
        });
}

}  // namespace app
