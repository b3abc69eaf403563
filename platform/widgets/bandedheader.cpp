/*
 * Paints the grid header in two passes. Qt's own painting calls paintSection, which draws column
 * captions in the lower part of each section; paintEvent then adds the band cells in the strip
 * above. Both passes draw through paintCell, and bandRowHeight sets the split for sizing, painting
 * and mouse presses alike, so these stay in step.
 */
#include "platform/widgets/bandedheader.h"

#include "platform/widgets/datagrid.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>
#include <QStyleOptionHeader>

namespace widgets {

BandedHeader::BandedHeader(DataGrid* grid, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), grid_(grid) {
    setSectionsClickable(true);
    setSectionsMovable(false);
    setHighlightSections(false);
    setDefaultAlignment(Qt::AlignCenter);
    setSectionResizeMode(QHeaderView::Interactive);
    setMinimumSectionSize(8);
    // A band caption follows the visible part of its band: repaint the whole
    // row after sideways scrolling, which otherwise only shifts the pixels.
    if (auto* view = qobject_cast<QAbstractItemView*>(parent))
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, viewport(), [this] { viewport()->update(); });
}

int BandedHeader::rowHeight() const { return fontMetrics().height() + 8; }

// One captioned band is enough to give every band a row. With a font height of 16 the header is 48
// pixels high, or 24 when this returns 0.
int BandedHeader::bandRowHeight() const {
    for (const GridBand* b : grid_->bands())
        if (!b->caption().isEmpty()) return rowHeight();
    return 0;
}

QSize BandedHeader::sizeHint() const {
    QSize s = QHeaderView::sizeHint();
    s.setHeight(bandRowHeight() + rowHeight());
    return s;
}

void BandedHeader::paintCell(QPainter* painter, const QRect& rect, const QString& text, const QColor& color,
                             const QFont& font, const QRect& textArea) const {
    QStyleOptionHeader opt;
    opt.initFrom(this);
    opt.rect = rect;
    opt.state |= QStyle::State_Raised;
    opt.orientation = Qt::Horizontal;
    style()->drawControl(QStyle::CE_HeaderSection, &opt, painter, this);
    // An invalid colour leaves the style's own background. The fill stops one pixel short on the
    // right and bottom, where the grid lines go.
    if (color.isValid()) painter->fillRect(rect.adjusted(0, 0, -1, -1), color);
    // Grid lines of our own, so coloured cells keep their borders.
    painter->save();
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setFont(font);
    // A band scrolled fully out of view passes an empty textArea, which is invalid, so the text
    // falls back to the whole cell.
    const QRect textRect = (textArea.isValid() ? textArea : rect).adjusted(2, 0, -2, 0);
    painter->drawText(textRect, Qt::AlignCenter, QFontMetrics(font).elidedText(text, Qt::ElideRight, textRect.width()));
    painter->restore();
}

void BandedHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    const GridColumn* column = grid_->columnAt(logicalIndex);
    if (!column || !rect.isValid()) return;
    const GridBand* band = column->band();
    const QRect lower = rect.adjusted(0, bandRowHeight(), 0, 0);
    paintCell(painter, lower, column->caption(), band->headerColor(), band->headerFont().value_or(font()));
}

void BandedHeader::paintEvent(QPaintEvent* event) {
    // The base class must finish first: it opens its own painter on the viewport, and only one may
    // be active there at a time.
    QHeaderView::paintEvent(event);
    const int bandHeight = bandRowHeight();
    if (bandHeight == 0) return;
    QPainter painter(viewport());
    for (const GridBand* band : grid_->bands()) {
        // The reversed start values let the first visible column set both edges. Columns at -30
        // (100 wide) and 70 (50 wide) give a cell from -30 to 120, with the caption centred over
        // the part from 0 on.
        int left = INT_MAX, right = INT_MIN;
        for (const GridColumn* c : band->columns()) {
            const int logical = grid_->modelColumnOf(c);
            if (logical < 0 || isSectionHidden(logical)) continue;
            const int x = sectionViewportPosition(logical);
            left = std::min(left, x);
            right = std::max(right, x + sectionSize(logical));
        }
        // Still true of the start values when a band has no visible column, so nothing is drawn
        // for it.
        if (left >= right) continue;
        // A band wider than the view keeps its caption over the part that shows.
        const QRect cell(left, 0, right - left, bandHeight);
        paintCell(&painter, cell, band->caption(), band->headerColor(), band->headerFont().value_or(font()),
                  cell.intersected(viewport()->rect()));
    }
}

void BandedHeader::mousePressEvent(QMouseEvent* event) {
    // The base class never sees a press in the band row, so neither a click nor a resize drag can
    // start there.
    if (event->position().y() < bandRowHeight()) {
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void BandedHeader::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on a column border would size the column to its
    // contents, which means reading every row.
    event->accept();
}

}  // namespace widgets
