// In-place editors of the grid (created by the grid's delegate).
#pragma once

#include <QLineEdit>

class QToolButton;

namespace widgets {

// A line edit with optional capitals and an optional search button at its
// right (objectName "searchButton"); a read-only one can only be searched.
class CellLineEdit : public QLineEdit {
    Q_OBJECT
public:
    CellLineEdit(bool capitals, bool withButton, bool readOnly, QWidget* parent);
    QToolButton* button() const { return button_; }

signals:
    void buttonClicked();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QToolButton* button_ = nullptr;
};

// A date (or date and time) typed as "dd/mm/yyyy[ hh:nn:ss]", with a
// calendar button. Blank is no date.
class DateLineEdit : public CellLineEdit {
    Q_OBJECT
public:
    DateLineEdit(bool withTime, QWidget* parent);
    // The typed text, or empty when no digit was typed; a date typed without
    // its time (a date-and-time editor) is the date alone.
    QString dateText() const;
    void setDateText(const QString& text);

private:
    void pickFromCalendar();
    bool withTime_;
};

}  // namespace widgets
