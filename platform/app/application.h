// The module's application object.
//
// One per module, created at load and destroyed at unload. It
//  - makes sure a QApplication exists: a Qt host's own is reused; when the
//    host has none, one is created (with argc/argv kept alive here) and
//    destroyed with this object, after everything it owns; the C library's
//    numeric locale is then put back to "C" (QApplication takes it from the
//    environment, and the engine's number texts use '.');
//  - owns the module-wide objects created at load (adopt) and the forms made
//    by its factory (createForm). Owned objects are not Qt children of
//    anything: they are freed by destroy(), or at destruction in reverse
//    order of adoption. An owned object freed elsewhere is simply forgotten;
//  - holds the module's exception event: the handler that the guard
//    (guard.h) calls for every exception an event handler lets escape.
//
// GUI thread only. Creating a second Application while one exists throws
// std::logic_error.
#pragma once

#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QApplication;

namespace app {

using ExceptionHandler = std::function<void(const std::exception&)>;

class Application {
public:
    // Reuses the running QApplication or creates one named appName.
    // Throws std::logic_error when the running Qt application has no widgets
    // (a QCoreApplication or QGuiApplication host).
    explicit Application(const std::string& appName = "taxparams");
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // The live application object, or nullptr.
    static Application* instance();

    // True when this object created the QApplication (and so destroys it).
    bool ownsQtApplication() const { return ownQtApp_ != nullptr; }

    // ---- ownership
    // Takes ownership of obj (not null); returns it for chaining.
    template <class T>
    T* adopt(T* obj) {
        adoptObject(obj);
        return obj;
    }
    // Frees an owned object now. Objects not owned here are left alone.
    void destroy(QObject* obj);
    // Frees every owned object, last adopted first.
    void destroyAll();
    bool owns(const QObject* obj) const;
    int ownedCount() const;

    // Form factory: constructs T(args...) and takes ownership of it. A caller
    // that frees the form itself (a one-use dialog) may do so at any time.
    template <class T, class... Args>
    T* createForm(Args&&... args) {
        return adopt(new T(std::forward<Args>(args)...));
    }

    // ---- exception event
    void setExceptionHandler(ExceptionHandler handler) { handler_ = std::move(handler); }
    void removeExceptionHandler() { handler_ = nullptr; }
    const ExceptionHandler& exceptionHandler() const { return handler_; }

private:
    void adoptObject(QObject* obj);

    int argc_ = 1;
    std::string arg0_;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> ownQtApp_;
    std::vector<QPointer<QObject>> owned_;
    ExceptionHandler handler_;
};

// Runs pending Qt events (posted events, repaints, timers that are due) and
// returns; used by long loops so that the wait panel repaints.
void processMessages();

}  // namespace app
