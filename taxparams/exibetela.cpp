#include "taxparams/exibetela.h"

#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace taxparams {

bool clocksAgree(db::DateTime server, db::DateTime local) {
    const int64_t s = server.msecs / 1000, l = local.msecs / 1000;
    const int64_t diff = s > l ? s - l : l - s;
    return diff <= kMaxClockDifference;
}

namespace {
// Ends the loop when the watched window is closed (closing hides it) or
// destroyed. A hide that comes from the window system (minimising, moving the
// window to another desktop) is no close: the screen and its edits stay.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget* w, QEventLoop& loop) : loop_(loop) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Hide && !e->spontaneous()) loop_.quit();
        return false;
    }

private:
    QEventLoop& loop_;
};
}  // namespace

void runModal(QWidget* w) {
    QPointer<QWidget> guard(w);
    QEventLoop loop;
    HideWatcher watcher(w, loop);
    QObject::connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
    w->setWindowModality(Qt::ApplicationModal);
    w->show();
    if (guard && w->isVisible()) loop.exec(QEventLoop::DialogExec);
    if (guard) w->removeEventFilter(&watcher);
}

}  // namespace taxparams
