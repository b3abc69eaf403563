/*
 * Turns a message kind into a caption, an icon and buttons, and returns the user's answer.
 * showMessage() settles the caption first, then hands the box to the installed responder or,
 * without one, to a modal QMessageBox. Responders form a chain through previous_, with gResponder
 * pointing at the newest.
 */
#include "platform/app/messages.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace app {

namespace {

MessageResponder* gResponder = nullptr;

QMessageBox::Icon iconOf(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return QMessageBox::Information;
        case MessageKind::Warning:
        case MessageKind::Attention: return QMessageBox::Warning;
        case MessageKind::Error: return QMessageBox::Critical;
        case MessageKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// Buttons are added by hand to carry the Portuguese texts, so the answer comes from comparing
// clickedButton() with the button pointers, not from exec()'s result.
MessageAnswer showReal(MessageKind kind, const QString& caption, const QString& text, MessageAnswer defaultAnswer) {
    QMessageBox box(iconOf(kind), caption, text, QMessageBox::NoButton, QApplication::activeWindow());
    if (kind == MessageKind::Confirmation) {
        QPushButton* yes = box.addButton(QStringLiteral("Sim"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("Não"), QMessageBox::NoRole);
        box.setDefaultButton(defaultAnswer == MessageAnswer::No ? no : yes);
        // Escape or closing the window counts as "Não", even when "Sim" is the default button.
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? MessageAnswer::Yes : MessageAnswer::No;
    }
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
    return MessageAnswer::Ok;
}

}  // namespace

QString defaultCaption(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return QStringLiteral("Informação");
        case MessageKind::Warning: return QStringLiteral("Aviso");
        case MessageKind::Error: return QStringLiteral("Erro");
        case MessageKind::Confirmation: return QStringLiteral("Confirmação");
        case MessageKind::Attention: return QStringLiteral("Atenção");
    }
    return {};
}

MessageAnswer showMessage(MessageKind kind, const QString& text, const QString& caption, MessageAnswer defaultAnswer) {
    const QString title = caption.isEmpty() ? defaultCaption(kind) : caption;
    // The responder gets the final caption, so a record holds what the real box would show.
    // defaultAnswer is not passed on and has no effect on scripted answers.
    if (gResponder) return gResponder->respond(kind, title, text);
    return showReal(kind, title, text, defaultAnswer);
}

MessageResponder::MessageResponder() : previous_(gResponder) { gResponder = this; }

MessageResponder::~MessageResponder() {
    // Only the newest responder may put its predecessor back; otherwise a newer one still in use
    // would be switched off.
    if (gResponder == this) gResponder = previous_;
}

MessageAnswer MessageResponder::respond(MessageKind kind, const QString& caption, const QString& text) {
    MessageAnswer answer = MessageAnswer::Ok;
    if (kind == MessageKind::Confirmation) {
        answer = MessageAnswer::No;
        if (!answers_.empty()) {
            answer = answers_.front();
            answers_.pop_front();
        }
    }
    shown_.push_back({kind, caption, text, answer});
    // The answer has already left the queue and the box is recorded, so a confirmation raised
    // inside onShow takes the next queued answer.
    if (onShow) onShow(shown_.back());
    return answer;
}

}  // namespace app
