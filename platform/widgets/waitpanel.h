// A wait panel: a framed box with a text, shown centred over its parent
// while a long action runs. The parent (required) owns it. The panel keeps
// itself centred when the parent is resized. GUI thread only.
#pragma once

#include <QFrame>

class QLabel;

namespace widgets {

class WaitPanel : public QFrame {
    Q_OBJECT
public:
    explicit WaitPanel(QWidget* parent);

    // Sets the text, centres the panel, shows it above its siblings and
    // paints it at once (long loops do not return to the event loop).
    void showMessage(const QString& text);
    void setText(const QString& text);
    QString text() const;
    // Moves the panel to the centre of its parent's client area.
    void centre();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* label_;
};

}  // namespace widgets
