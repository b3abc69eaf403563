/*
 * Passes clipboard text to and from Qt, and pairs each push on Qt's override cursor stack with one
 * pop at scope end.
 */
#include "platform/app/services.h"

#include <QApplication>
#include <QClipboard>

namespace app {

void setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

QString clipboardText() { return QGuiApplication::clipboard()->text(); }

HourglassCursor::HourglassCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

HourglassCursor::~HourglassCursor() { QApplication::restoreOverrideCursor(); }

}  // namespace app
