// Small services of the application: clipboard text and the wait cursor.
// GUI thread only; a QApplication must exist.
#pragma once

#include <QString>

namespace app {

// Replaces the clipboard's contents with plain text.
void setClipboardText(const QString& text);
QString clipboardText();

// Shows the hourglass while it lives: QApplication::setOverrideCursor on
// construction, restored on destruction (so also when an exception leaves
// the scope). Nested objects stack, as override cursors do.
class HourglassCursor {
public:
    HourglassCursor();
    ~HourglassCursor();
    HourglassCursor(const HourglassCursor&) = delete;
    HourglassCursor& operator=(const HourglassCursor&) = delete;
};

}  // namespace app
