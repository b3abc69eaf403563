// Message boxes: every box of the module goes through showMessage().
//
// Kinds and their buttons (Portuguese texts):
//   Information, Warning, Error, Attention -> "OK"
//   Confirmation                           -> "Sim", "Não"
// The Attention box is captioned "Atenção" and carries a warning icon.
// Default captions: "Informação", "Aviso", "Erro", "Confirmação", "Atenção";
// a caption given by the caller replaces them.
//
// In production a real QMessageBox is shown modally over the active window.
// While a MessageResponder exists, no box is shown: the newest responder
// records each box and answers it from its queue. GUI thread only.
#pragma once

#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace app {

enum class MessageKind { Information, Warning, Error, Confirmation, Attention };
enum class MessageAnswer { Ok, Yes, No };

// defaultAnswer: the button a confirmation's Enter takes ("Sim" unless told).
MessageAnswer showMessage(MessageKind kind, const QString& text, const QString& caption = {},
                          MessageAnswer defaultAnswer = MessageAnswer::Yes);

inline void showInformation(const QString& text) { showMessage(MessageKind::Information, text); }
inline void showWarning(const QString& text) { showMessage(MessageKind::Warning, text); }
inline void showError(const QString& text) { showMessage(MessageKind::Error, text); }
inline void showAttention(const QString& text) { showMessage(MessageKind::Attention, text); }
// True when the user answered "Sim".
inline bool confirm(const QString& text, MessageAnswer defaultAnswer = MessageAnswer::Yes) {
    return showMessage(MessageKind::Confirmation, text, {}, defaultAnswer) == MessageAnswer::Yes;
}

QString defaultCaption(MessageKind kind);

struct ShownMessage {
    MessageKind kind;
    QString caption;
    QString text;
    MessageAnswer answer;
};

// A scripted user for tests. Installed on construction, removed on
// destruction (the previous responder, if any, comes back). A confirmation
// takes the next queued answer ("Não" when the queue is empty); a box with
// only "OK" is answered "OK" and takes nothing from the queue.
class MessageResponder {
public:
    MessageResponder();
    ~MessageResponder();
    MessageResponder(const MessageResponder&) = delete;
    MessageResponder& operator=(const MessageResponder&) = delete;

    void enqueue(MessageAnswer answer) { answers_.push_back(answer); }
    int pendingAnswers() const { return int(answers_.size()); }
    const std::vector<ShownMessage>& shown() const { return shown_; }
    void clear() { shown_.clear(); }

    // Runs while a box is "open", after it was recorded (for instance to
    // check what the screen shows behind the box).
    std::function<void(const ShownMessage&)> onShow;

private:
    friend MessageAnswer showMessage(MessageKind, const QString&, const QString&, MessageAnswer);
    MessageAnswer respond(MessageKind kind, const QString& caption, const QString& text);

    std::deque<MessageAnswer> answers_;
    std::vector<ShownMessage> shown_;
    MessageResponder* previous_ = nullptr;
};

}  // namespace app
