#include "platform/widgets/celleditors.h"

#include <algorithm>

#include "platform/db/variant.h"

#include <QCalendarWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace widgets {

CellLineEdit::CellLineEdit(bool capitals, bool withButton, bool readOnly, QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setReadOnly(readOnly);
    if (capitals) {
        connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
            const QString upper = t.toUpper();
            if (upper == t) return;
            const int pos = cursorPosition();
            setText(upper);
            setCursorPosition(pos);
        });
    }
    if (withButton) {
        button_ = new QToolButton(this);
        button_->setObjectName(QStringLiteral("searchButton"));
        button_->setText(QStringLiteral("…"));
        button_->setCursor(Qt::ArrowCursor);
        // The button must not take the focus: the editor closes when it loses it.
        button_->setFocusPolicy(Qt::NoFocus);
        connect(button_, &QToolButton::clicked, this, &CellLineEdit::buttonClicked);
    }
}

void CellLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    if (!button_) return;
    const int w = std::min(height(), 22);
    button_->setGeometry(width() - w, 0, w, height());
    setTextMargins(0, 0, w, 0);
}

DateLineEdit::DateLineEdit(bool withTime, QWidget* parent)
    : CellLineEdit(false, true, false, parent), withTime_(withTime) {
    // Every digit is optional, so that Tab and Enter leave an empty cell (no
    // date) or a date without its time (midnight); a date typed in part does
    // not read and is refused when written.
    setInputMask(withTime ? QStringLiteral("00/00/0000 00:00:00;_") : QStringLiteral("00/00/0000;_"));
    button()->setText(QStringLiteral("▾"));
    connect(this, &CellLineEdit::buttonClicked, this, &DateLineEdit::pickFromCalendar);
}

QString DateLineEdit::dateText() const {
    const auto hasDigit = [](const QString& s) { return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isDigit(); }); };
    const QString t = text().trimmed();
    if (!hasDigit(t)) return {};
    // A date typed without its time is that day at midnight.
    const qsizetype space = t.indexOf(QLatin1Char(' '));
    if (withTime_ && space > 0 && !hasDigit(t.mid(space + 1))) return t.left(space);
    return t;
}

void DateLineEdit::setDateText(const QString& text) {
    if (text.isEmpty()) {
        clear();
        return;
    }
    // A date without time in a date-and-time editor reads as midnight.
    setText(withTime_ && text.size() <= 10 ? text + QStringLiteral(" 00:00:00") : text.left(withTime_ ? 19 : 10));
}

void DateLineEdit::pickFromCalendar() {
    auto* popup = new QWidget(this, Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto* calendar = new QCalendarWidget(popup);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(calendar);
    db::DateTime current;
    if (db::DateTime::parse(dateText().toStdString(), current)) {
        int y, m, d, h, n, s, ms;
        current.toParts(y, m, d, h, n, s, ms);
        calendar->setSelectedDate(QDate(y, m, d));
    }
    connect(calendar, &QCalendarWidget::activated, this, [this, popup](QDate date) {
        const QString time = withTime_ && dateText().size() > 10 ? dateText().mid(11) : QStringLiteral("00:00:00");
        const QString day = date.toString(QStringLiteral("dd/MM/yyyy"));
        setText(withTime_ ? day + QLatin1Char(' ') + time : day);
        popup->close();
        setFocus();
    });
    popup->move(mapToGlobal(QPoint(0, height())));
    popup->show();
    calendar->setFocus();
}

}  // namespace widgets
