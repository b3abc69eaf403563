// Key preview: a window sees each key typed anywhere in it before the
// control that has the focus does.
//
// The preview watches the application's key presses and hands those meant
// for its window's focus widget (or for the window itself when nothing in it
// has the focus) to the handler, once per key. A handler that returns true
// swallows the key. Keys of other windows (message boxes, popup lists,
// menus) are not seen. The preview is a child of its window and ends with it.
// GUI thread only.
#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace forms {

class KeyPreview : public QObject {
public:
    using Handler = std::function<bool(QKeyEvent& event)>;

    KeyPreview(QWidget* window, Handler handler);
    ~KeyPreview() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    Handler handler_;
};

// The widget that the user is typing into, for a window: its focus widget,
// or nullptr when no control of the window has the focus.
QWidget* activeControl(QWidget* window);

// The nearest widget of type T among w and its parents, up to the window.
template <class T>
T* enclosing(QWidget* w) {
    for (; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* t = qobject_cast<T*>(w)) return t;
    return nullptr;
}

}  // namespace forms
