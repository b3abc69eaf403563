#include "forms/module_forms.h"

#include "forms/erro.h"
#include "forms/pesquisaglobal.h"
#include "forms/pesquisaglobal2.h"
#include "forms/pesquisaglobal5.h"
#include "forms/pesquisaglobal5report.h"

#include "platform/app/application.h"

#include <stdexcept>

namespace forms {

namespace {

template <class T>
void freeReference(app::Application& application, T*& ref) {
    T* form = ref;
    ref = nullptr;
    if (form) application.destroy(form);
}

}  // namespace

void createModuleForms(app::Application& application) {
    F_PesquisaGlobal = application.createForm<TF_PesquisaGlobal>();
    F_PesquisaGlobal2 = application.createForm<TF_PesquisaGlobal2>();
    F_PesquisaGlobal5 = application.createForm<TF_PesquisaGlobal5>();
    F_PesquisaGlobal5Report = application.createForm<TF_PesquisaGlobal5Report>();
    F_Erro = application.createForm<TF_Erro>();
}

void installErrorHandler(app::Application& application) {
    // The handler looks the dialog up at each failure: once it is gone, the
    // failure goes on to the guard's plain error box instead of a freed form.
    application.setExceptionHandler([](const std::exception& e) {
        if (!F_Erro) throw std::runtime_error(e.what());
        F_Erro->Translate(nullptr, e);
    });
}

void freeModuleForms(app::Application& application) {
    freeReference(application, F_PesquisaGlobal);
    freeReference(application, F_PesquisaGlobal2);
    freeReference(application, F_PesquisaGlobal5);
    freeReference(application, F_Erro);
}

}  // namespace forms
