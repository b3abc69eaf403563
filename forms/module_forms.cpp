#include "forms/module_forms.h"

#include "forms/erro.h"
#include "forms/pesquisaglobal.h"
#include "forms/pesquisaglobal2.h"
#include "forms/pesquisaglobal5.h"
#include "forms/pesquisaglobal5report.h"

#include "app/application.h"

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
    if (F_Erro) application.setExceptionHandler(F_Erro->exceptionHandler());
}

void freeModuleForms(app::Application& application) {
    freeReference(application, F_PesquisaGlobal);
    freeReference(application, F_PesquisaGlobal2);
    freeReference(application, F_PesquisaGlobal5);
    freeReference(application, F_Erro);
}

}  // namespace forms
