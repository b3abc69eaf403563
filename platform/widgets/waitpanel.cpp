/*
 * A filter on the parent's resize events calls centre(), which works out the panel's position
 * anew. showMessage() sets text and position before show(), so a hidden box first appears with the
 * new words in the right place.
 */
#include "platform/widgets/waitpanel.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <stdexcept>

namespace widgets {

WaitPanel::WaitPanel(QWidget* parent) : QFrame(parent), label_(new QLabel(this)) {
    // label_ is already a child here, so the base destructor frees it when this throws.
    if (!parent) throw std::invalid_argument("WaitPanel needs a parent to centre on");
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    label_->setObjectName(QStringLiteral("text"));
    label_->setAlignment(Qt::AlignCenter);
    label_->setWordWrap(true);
    QFont f = label_->font();
    f.setBold(true);
    label_->setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label_);
    resize(500, 100);
    hide();
    parent->installEventFilter(this);
}

void WaitPanel::showMessage(const QString& text) {
    setText(text);
    centre();
    show();
    raise();
    repaint();
}

void WaitPanel::setText(const QString& text) {
    label_->setText(text);
    if (isVisible()) label_->repaint();
}

QString WaitPanel::text() const { return label_->text(); }

void WaitPanel::centre() {
    const QWidget* p = parentWidget();
    // A parent 400 wide gives 200 - 250 = -50: a panel wider than its parent overhangs both sides
    // equally.
    move(p->width() / 2 - width() / 2, p->height() / 2 - height() / 2);
}

bool WaitPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) centre();
    return QFrame::eventFilter(watched, event);
}

}  // namespace widgets
