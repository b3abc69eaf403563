// The module library: load-time set-up, the three exports and tear-down.
//
// A host loads libtaxparams.so, calls DBSync once with its connection handle
// (after writing the session-parameter rows), Ex_F_ParametrosIBS_CBS_IS each
// time the user opens the screen, LibExit once when every screen is closed,
// and unloads. Each export takes three machine words in the host's argument
// positions; on 32-bit x86 they travel in EAX, EDX and ECX (regparm(3)).
#include "host/module.h"

#include "platform/app/application.h"
#include "platform/app/formatting.h"
#include "platform/app/guard.h"
#include "platform/db/database.h"
#include "platform/db/session.h"
#include "session/datamodule.h"
#include "session/routines.h"
#include "payment/boleto/UDeDadosParaJSON.h"
#include "soap/units.h"
#include "taxparams/U_ParametrosIBS_CBS_IS.h"
#include "forms/module_forms.h"

#include <QApplication>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

// In the library, loading and unloading run the set-up and tear-down; a test
// that compiles this file in (TAXPARAMS_IN_PROCESS) calls them itself.
#ifdef TAXPARAMS_IN_PROCESS
#define TAXPARAMS_ON_LOAD
#define TAXPARAMS_ON_UNLOAD
#else
#define TAXPARAMS_ON_LOAD __attribute__((constructor))
#define TAXPARAMS_ON_UNLOAD __attribute__((destructor))
#endif

namespace {

// The application object lives from load to unload.
app::Application* application = nullptr;

// Why loading left the module without a piece the exports need; empty when
// loading went well. The exports refuse to run with this text. (A function's
// static: the load step runs before this file's own static objects are made.)
std::string& loadFailure() {
    static std::string text;
    return text;
}

// Records a failure while loading and says so on the standard error stream,
// which a host always has (a message box needs a running Qt application).
void noteLoadFailure(const std::string& what, const std::exception& e) {
    if (loadFailure().empty()) loadFailure() = what + ": " + e.what();
    std::fprintf(stderr, "taxparams: %s: %s\n", what.c_str(), e.what());
}

// Frees an object held by a module-wide reference: copy, clear, free.
template <class T>
void freeReference(T*& ref) {
    T* obj = ref;
    ref = nullptr;
    if (obj) application->destroy(obj);
}

}  // namespace

namespace host {

TAXPARAMS_ON_LOAD void moduleLoad() {
    // The SOAP binding units register their port types and types first (once per load).
    soap::registerAllUnits();
    // The boleto maps are built after the web-service registrations and before
    // the module's own set-up.
    criarMapasBoleto();
    // A failure while loading is reported (the default box, and the standard
    // error stream) and loading goes on; the exports then refuse with its text.
    loadFailure().clear();
    try {
        application = new app::Application("taxparams");
    } catch (const std::exception& e) {
        application = nullptr;
        noteLoadFailure("the module could not create its application object", e);
        return;  // no widgets can exist without an application
    }
    const auto reported = [](const char* what, auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            noteLoadFailure(what, e);
            app::reportException(e);
        }
    };
    reported("the shared forms could not be created", [] { forms::createModuleForms(*application); });
    // Parented to the Qt application so that a host can find it by name.
    reported("the data module could not be created",
             [] { DataModule_Library = application->adopt(new TDataModule_Library(qApp)); });
    app::setShortDateFormat("dd/mm/yyyy");
}

TAXPARAMS_ON_UNLOAD void moduleUnload() {
    // Objects LibExit left (the report search dialog, modeless screens) go with
    // the application object, which also ends a QApplication it created.
    delete application;
    application = nullptr;
    DataModule_Library = nullptr;
    // The boleto maps go last, as they came first.
    liberarMapasBoleto();
}

app::Application* moduleApplication() { return application; }

}  // namespace host

namespace {

// The exports need the application object and the data module; a load that
// could not make them is reported again here, never run into.
void requireLoaded() {
    if (!application || !DataModule_Library)
        throw std::runtime_error("taxparams: " +
                                 (loadFailure().empty() ? std::string("the module is not loaded") : loadFailure()));
}

int languageFrom(const std::string& text) {
    try {
        size_t used = 0;
        const int v = std::stoi(text, &used);
        if (used == text.size() && v >= 1 && v <= 3) return v;
    } catch (const std::exception&) {
    }
    return 1;
}

}  // namespace

TAXPARAMS_EXPORT void DBSync(uintptr_t /*ignored*/, uintptr_t handleWord, uintptr_t /*ignored*/) {
    requireLoaded();
    // Every failure escaping an event handler goes to the error dialog from now on.
    forms::installErrorHandler(*application);
    db::Database& d = DataModule_Library->Database1;
    auto* handle = reinterpret_cast<db::Handle*>(handleWord);
    d.close();                                    // 3. close datasets, let go of the connection
    d.attach(handle);                             // 4. attach (no after-connect set-up)
    const std::string params = LeParametrosSessao();  // 5. read and consume the host's rows
    d.close();                                    // 6. the list changes only while detached
    d.setParamsText(params);                      // 7. replace the whole list
    d.attach(handle);                             // 8. attach again
    DataModule_Library->siLangDispatcher_Main.SetActiveLanguage(languageFrom(d.param("LANGUAGE")));  // 9.
}

TAXPARAMS_EXPORT void Ex_F_ParametrosIBS_CBS_IS(uintptr_t /*ignored*/, uintptr_t modalWord, uintptr_t /*unused*/) {
    requireLoaded();
    const bool modal = (modalWord & 0xFF) != 0;  // one byte: 0 modeless, anything else modal
    auto* screen = application->createForm<TF_ParametrosIBS_CBS_IS>();
    F_ParametrosIBS_CBS_IS = screen;
    try {
        screen->ExibeTela(modal);
    } catch (...) {
        // The screen that could not be shown is freed rather than left hidden.
        application->destroy(screen);
        throw;
    }
    if (modal) application->destroy(screen);
}

TAXPARAMS_EXPORT void LibExit(uintptr_t, uintptr_t, uintptr_t) {
    if (!application) return;
    forms::freeModuleForms(*application);  // the three search dialogs, then the error dialog
    freeReference(DataModule_Library);     // closes Database1; a host handle is only let go
    // The handler referred to the freed error dialog: the module leaves none behind.
    application->removeExceptionHandler();
}
