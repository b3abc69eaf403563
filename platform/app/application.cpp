#include "platform/app/application.h"

#include "platform/app/formatting.h"

#include <QApplication>
#include <QLocale>

#include <algorithm>
#include <clocale>
#include <stdexcept>

namespace app {

namespace {
Application* gInstance = nullptr;
}

Application::Application(const std::string& appName) {
    if (gInstance) throw std::logic_error("The module's application object already exists");
    if (QCoreApplication* running = QCoreApplication::instance()) {
        if (!qobject_cast<QApplication*>(running))
            throw std::logic_error("The running Qt application cannot show widgets");
    } else {
        // QApplication keeps references to argc and argv for its whole life,
        // so they live in this object, which outlives it.
        arg0_ = appName;
        argv_[0] = arg0_.data();
        ownQtApp_ = std::make_unique<QApplication>(argc_, argv_);
        // QApplication set the C library's locale from the environment; the
        // engine reads and writes numbers with the C library and expects '.'.
        // Qt-level formatting uses our own settings, so nothing is lost.
        std::setlocale(LC_NUMERIC, "C");
    }
    // The module speaks Portuguese: a machine with no language set (the C locale)
    // gets Brazilian separators rather than the C library's.
    const QLocale locale;
    applyLocaleFormats(locale.language() == QLocale::C ? QLocale(QLocale::Portuguese, QLocale::Brazil) : locale);
    gInstance = this;
}

Application::~Application() {
    destroyAll();
    handler_ = nullptr;
    gInstance = nullptr;
    ownQtApp_.reset();
}

Application* Application::instance() { return gInstance; }

void Application::adoptObject(QObject* obj) {
    if (!obj) throw std::invalid_argument("Application::adopt: null object");
    if (!owns(obj)) owned_.emplace_back(obj);
}

void Application::destroy(QObject* obj) {
    auto it = std::find_if(owned_.begin(), owned_.end(),
                           [obj](const QPointer<QObject>& p) { return p.data() == obj; });
    if (it == owned_.end() || !obj) return;
    owned_.erase(it);
    delete obj;
}

void Application::destroyAll() {
    // One at a time from the back: freeing an object may free or adopt others.
    while (!owned_.empty()) {
        QPointer<QObject> last = owned_.back();
        owned_.pop_back();
        delete last.data();
    }
}

bool Application::owns(const QObject* obj) const {
    return obj && std::any_of(owned_.begin(), owned_.end(),
                              [obj](const QPointer<QObject>& p) { return p.data() == obj; });
}

int Application::ownedCount() const {
    return int(std::count_if(owned_.begin(), owned_.end(),
                             [](const QPointer<QObject>& p) { return !p.isNull(); }));
}

void processMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace app
