/*
 * Builds the flat buttons, gaps and button rows of a toolbar strip and places the strip's parts. A
 * ToolRow keeps its widgets left-aligned in a box layout that ends in a stretch, while
 * ToolBarPanel has no layout and recomputes its children's geometry at each resize.
 * makeSpeedButton starts from makeTextButton, adds the picture and then sizes the button again by
 * the same rule. Qt's parent-child tree owns the widgets made here.
 */
#include "forms/toolbar.h"

#include <QHBoxLayout>
#include <QResizeEvent>

namespace forms {

namespace {
constexpr int kPanelHeight = 37;
constexpr int kTopStrip = 5;
constexpr int kBevel = 3;
}  // namespace

void makeWhite(QWidget* widget) {
    QPalette pal = widget->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Button, Qt::white);
    widget->setPalette(pal);
    widget->setAutoFillBackground(true);
}

ToolRow::ToolRow(const QString& name, QWidget* parent) : QFrame(parent), layout_(new QHBoxLayout(this)) {
    setObjectName(name);
    makeWhite(this);
    layout_->setContentsMargins(0, 2, 0, 2);
    layout_->setSpacing(0);
    layout_->addStretch(1);
}

// The constructor's stretch stays the last item, so index count() - 1 is the place just before it:
// with two tools and the stretch, count() is 3 and the new widget goes in at index 2.
void ToolRow::addTool(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget, 0, Qt::AlignVCenter); }

void ToolRow::insertToolAfter(QWidget* after, QWidget* widget) {
    const int at = layout_->indexOf(after);
    if (at < 0) addTool(widget);
    else layout_->insertWidget(at + 1, widget, 0, Qt::AlignVCenter);
}

ToolBarPanel::ToolBarPanel(const QString& rowName, int rowHeight, QWidget* parent)
    : QFrame(parent), rowHeight_(rowHeight) {
    setObjectName(QStringLiteral("Panel_ToolBar"));
    setFrameShape(QFrame::NoFrame);
    makeWhite(this);
    setFixedHeight(kPanelHeight);

    top_ = new QFrame(this);
    top_->setObjectName(QStringLiteral("Panel_TopToolBar"));
    makeWhite(top_);

    row_ = new ToolRow(rowName, this);
    row_->setFixedHeight(rowHeight);

    bevel_ = new QFrame(this);
    bevel_->setObjectName(QStringLiteral("Bevel_Panel"));
    bevel_->setFrameShape(QFrame::HLine);
    bevel_->setFrameShadow(QFrame::Sunken);
    bevel_->setFixedHeight(kBevel);
}

void ToolBarPanel::resizeEvent(QResizeEvent* event) {
    // The strip, the row and the bottom line overlap as anchored panels do.
    const int w = event->size().width();
    const int h = event->size().height();
    top_->setGeometry(0, 0, w, kTopStrip);
    row_->setGeometry(0, kTopStrip, w, rowHeight_);
    bevel_->setGeometry(0, h - kBevel, w, kBevel);
    // In the 37-pixel panel a 30-pixel row covers y 5 to 34 and the bevel 34 to 36; raising the
    // bevel keeps its line above the white row on the pixel they share.
    bevel_->raise();
    QFrame::resizeEvent(event);
}

QToolButton* makeSpeedButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                             ToolIcon icon, QSize size) {
    auto* b = makeTextButton(parent, name, caption, size);
    // The size fixed by this call was measured from the text alone, so it is worked out again
    // below, once the icon and the style count in sizeHint().
    b->setIcon(toolIcon(icon));
    b->setIconSize(QSize(16, 16));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The designed size, unless the caption needs more room in the user's font.
    b->setFixedSize(size.expandedTo(QSize(b->sizeHint().width(), size.height())));
    if (!hint.isEmpty()) {
        b->setToolTip(hint);
        b->setStatusTip(hint);
    }
    return b;
}

QToolButton* makeTextButton(QWidget* parent, const QString& name, const QString& caption, QSize size) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Just the width can grow: a size of 60x25 with a hint 74 wide gives 74x25, whatever height
    // the hint asks for.
    b->setFixedSize(size.expandedTo(QSize(b->sizeHint().width(), size.height())));
    return b;
}

QFrame* makeDivider(QWidget* parent, const QString& name, int width) {
    auto* gap = new QFrame(parent);
    gap->setObjectName(name);
    gap->setFrameShape(QFrame::VLine);
    gap->setFrameShadow(QFrame::Sunken);
    gap->setFixedSize(width, 22);
    return gap;
}

QFrame* makeSeparator(QWidget* parent, const QString& name, int width) {
    auto* sep = new QFrame(parent);
    sep->setObjectName(name);
    makeWhite(sep);
    sep->setFixedWidth(width);
    return sep;
}

}  // namespace forms
