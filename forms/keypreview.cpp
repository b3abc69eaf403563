#include "forms/keypreview.h"

#include "platform/app/guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace forms {

KeyPreview::KeyPreview(QWidget* window, Handler handler)
    : QObject(window), window_(window), handler_(std::move(handler)) {
    qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview() { qApp->removeEventFilter(this); }

QWidget* activeControl(QWidget* window) {
    QWidget* f = window->focusWidget();
    return f && f != window && f->window() == window ? f : nullptr;
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (w->window() != window_) return false;
    // A key a control ignores travels on to its parents; the preview takes
    // it only on its way to the control it was typed into.
    QWidget* target = activeControl(window_);
    if (w != (target ? target : window_)) return false;
    bool swallow = false;
    // A handler stopped by a failure or a silent abort still took its key.
    if (!app::guard([&] { swallow = handler_(*static_cast<QKeyEvent*>(event)); })) return true;
    return swallow;
}

}  // namespace forms
