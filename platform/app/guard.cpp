#include "platform/app/guard.h"

#include "platform/app/application.h"
#include "platform/app/messages.h"

#include <QString>

#include <stdexcept>

namespace app {

namespace {

void showPlainError(const QString& text) noexcept {
    try {
        showMessage(MessageKind::Error, text);
    } catch (...) {
        // The last resort failed too; there is nobody left to tell.
    }
}

}  // namespace

void reportException(const std::exception& e) noexcept {
    Application* a = Application::instance();
    if (!a || !a->exceptionHandler()) {
        showPlainError(QString::fromUtf8(e.what()));
        return;
    }
    try {
        // A copy: the handler may replace or remove itself while it runs.
        ExceptionHandler handler = a->exceptionHandler();
        handler(e);
    } catch (const Abort&) {
    } catch (const std::exception& inner) {
        // The handler could not report the failure; the user still learns of
        // it, and of why the report failed.
        showPlainError(QString::fromUtf8(e.what()) + "\n\n" + QString::fromUtf8(inner.what()));
    } catch (...) {
        showPlainError(QString::fromUtf8(e.what()));
    }
}

void reportUnknownException() noexcept {
    reportException(std::runtime_error("Erro desconhecido."));
}

}  // namespace app
