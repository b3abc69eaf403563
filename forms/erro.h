// The error dialog and the module's exception translation.
//
// Translate is the module's handler of unhandled exceptions: it asks the
// database for the user message of a failure (korva.pkg_erro.mensagem_erro)
// and shows it in a small borderless dialog, keeping the raw text as
// technical information the user can copy. A failure of the online
// accounting (its message carries CTB_ONLINE) opens the accounting
// inconsistency report instead, and the recorded inconsistencies are reset
// afterwards whatever happens.
//
// When the translation itself fails (no connection, the function missing or
// raising), the dialog shows the raw message, so the report of the failure
// is never lost; the technical information then also names the translation
// failure.
//
// One instance, F_Erro, is created at load and reused. GUI thread only.
#pragma once

#include "platform/app/application.h"

#include <QDialog>

#include <exception>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QToolButton;

class TF_Erro : public QDialog {
    Q_OBJECT
public:
    explicit TF_Erro(QWidget* parent = nullptr);
    ~TF_Erro() override;

    // The application's exception event. Sender is not used. Failures of
    // the accounting path (recording, creating or reading the report, the
    // reset) propagate to the caller after the reset has run.
    void Translate(QObject* Sender, const std::exception& E);

    void SpeedButton1Click(QObject* Sender);
    void Copiarinformaestcnicas1Click(QObject* Sender);

    // The clipboard text of "Copiar informações técnicas" for the report on screen.
    QString informacoesTecnicas() const;
    const std::string& mensagemTecnica() const { return sMensagemTecnica; }

protected:
    QLabel* Image1;
    QToolButton* SpeedButton1;
    QLabel* Image2;
    QPlainTextEdit* Memo1;
    QMenu* PopupMenu1;
    QAction* Copiarinformaestcnicas1;
    QAction* Fechar1;

private:
    void processarInconsistenciaContabil();
    void mostrarMensagem(const std::string& raw);

    std::string sMensagemTecnica;
    std::string falhaTraducao_;  // why the database could not translate the message, if it could not
};

// The module-wide instance (null before load and after LibExit).
extern TF_Erro* F_Erro;
