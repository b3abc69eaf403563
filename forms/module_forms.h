// The module-wide forms: created at load, reused for every search and every
// error report, freed by LibExit.
#pragma once

namespace app {
class Application;
}

namespace forms {

// Creates, in this order and owned by the application object, F_PesquisaGlobal,
// F_PesquisaGlobal2, F_PesquisaGlobal5, F_PesquisaGlobal5Report and F_Erro.
// A failure propagates; the forms made before it stay owned and referenced.
void createModuleForms(app::Application& application);

// Makes F_Erro->Translate the application's exception handler. While no
// F_Erro exists (before load, after LibExit) a failure goes on to the plain
// error box of the application guard.
void installErrorHandler(app::Application& application);

// Frees F_PesquisaGlobal, F_PesquisaGlobal2, F_PesquisaGlobal5 and F_Erro in
// this order, each reference cleared before its form goes. The report search
// dialog stays with the application object until it is destroyed.
void freeModuleForms(app::Application& application);

}  // namespace forms
