/*
 * Paints the pictures in code, so no image files are loaded. Toolbar icons go from toolIcon
 * through drawIcon, which prepares a transparent pixmap and scales the painter, to paintIcon,
 * which draws in fixed 16-unit coordinates whatever the pixel size. The two error-dialog pictures
 * are separate functions that draw directly in pixels at the size the caller passes. Nothing is
 * cached, so each call paints again.
 */
#include "forms/icons.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace forms {

namespace {

const QColor kNavy(0x1f, 0x3a, 0x6e);
const QColor kBlue(0x2f, 0x6f, 0xc0);
const QColor kGreen(0x2e, 0x8b, 0x3e);
const QColor kRed(0xc6, 0x28, 0x28);
const QColor kGrey(0x5f, 0x63, 0x68);

// Draws one icon on a 16-unit canvas in the given colours.
void paintIcon(QPainter& p, ToolIcon kind, bool enabled) {
    // Swaps a colour for one grey when the icon is disabled. Fills given directly as Qt::white
    // bypass it and stay white in both states.
    auto c = [enabled](const QColor& col) { return enabled ? col : QColor(0xa0, 0xa0, 0xa0); };
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(c(kGrey), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    // There is no default branch: a new ToolIcon value without a case here would come out as an
    // empty transparent picture.
    switch (kind) {
        case ToolIcon::Sair: {
            p.setPen(pen);
            p.setBrush(c(QColor(0xd9, 0xb3, 0x82)));
            p.drawRect(QRectF(2.5, 1.5, 7, 13));
            p.setBrush(c(kGrey));
            p.drawEllipse(QPointF(8, 8.5), 0.7, 0.7);
            // Drawn after the door so that it lies on top: the door reaches x = 9.5 and the arrow
            // starts at 8.5.
            QPen arrow(c(kRed), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(arrow);
            p.drawLine(QPointF(8.5, 8), QPointF(14.5, 8));
            p.drawPolyline(QPolygonF({QPointF(12, 5.5), QPointF(14.5, 8), QPointF(12, 10.5)}));
            break;
        }
        case ToolIcon::Localizar: {
            p.setPen(QPen(c(kNavy), 1.6));
            p.setBrush(c(QColor(0xd6, 0xe8, 0xfa)));
            p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
            p.setPen(QPen(c(kNavy), 2.6, Qt::SolidLine, Qt::RoundCap));
            // The handle starts just outside the lens: (10, 10) is about 4.95 units from the
            // centre (6.5, 6.5), and the radius is 4.5.
            p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
            break;
        }
        case ToolIcon::Detalhes: {
            p.setPen(pen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(2.5, 1.5, 11, 13));
            p.setPen(QPen(c(kBlue), 1.2));
            for (double y : {4.5, 7.0, 9.5, 12.0}) p.drawLine(QPointF(4.5, y), QPointF(11.5, y));
            break;
        }
        case ToolIcon::Imprime: {
            p.setPen(pen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 1.5, 7, 5));
            p.setBrush(c(QColor(0x9a, 0xa4, 0xb0)));
            // The order gives the depth: the body covers the lower edge of the back sheet, and the
            // front sheet drawn next covers the lower part of the body.
            p.drawRoundedRect(QRectF(1.5, 5.5, 13, 6), 1.2, 1.2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 9.5, 7, 5));
            p.setPen(QPen(c(kGreen), 1.2));
            p.drawPoint(QPointF(12.5, 7.5));
            break;
        }
        case ToolIcon::Grafico: {
            p.setPen(Qt::NoPen);
            p.setBrush(c(kBlue));
            // Each bar's top and height add up to 14 (8 + 6, 4 + 10, 6 + 8), so the three stand
            // level just above the axis at 14.5.
            p.drawRect(QRectF(2.5, 8, 3, 6));
            p.setBrush(c(kGreen));
            p.drawRect(QRectF(6.5, 4, 3, 10));
            p.setBrush(c(kRed));
            p.drawRect(QRectF(10.5, 6, 3, 8));
            p.setPen(pen);
            p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
            break;
        }
        case ToolIcon::Ok: {
            p.setPen(QPen(c(kGreen), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(2.5, 8.5), QPointF(6.5, 12.5), QPointF(13.5, 3.5)}));
            break;
        }
        case ToolIcon::Cancela: {
            p.setPen(QPen(c(kRed), 2.4, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
            p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
            break;
        }
        case ToolIcon::Tabela: {
            p.setPen(pen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            // fillRect ignores the current pen, so the heading gets no outline of its own and sits
            // inside the frame, above the first row line at 6.5.
            p.fillRect(QRectF(2, 3, 12, 3), c(kBlue));
            for (double y : {6.5, 10.0}) p.drawLine(QPointF(1.5, y), QPointF(14.5, y));
            p.drawLine(QPointF(6.5, 2.5), QPointF(6.5, 13.5));
            break;
        }
        case ToolIcon::SelecionarTodos:
        case ToolIcon::DesmarcarTodos:
        case ToolIcon::InverterSelecao: {
            for (int i = 0; i < 2; ++i) {
                // The boxes start at 2.5 and 7.5 and are 7 wide, so the second overlaps the first
                // by 2 units and hides its corner.
                const QRectF box(2.5 + i * 5, 2.5 + i * 5, 7, 7);
                // Set again on each pass, because a tick leaves the green pen in place.
                p.setPen(pen);
                p.setBrush(Qt::white);
                p.drawRect(box);
                // Both boxes are ticked for SelecionarTodos, only the first for InverterSelecao
                // and neither for DesmarcarTodos.
                const bool ticked = kind == ToolIcon::SelecionarTodos || (kind == ToolIcon::InverterSelecao && i == 0);
                if (ticked) {
                    p.setPen(QPen(c(kGreen), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                    p.drawPolyline(QPolygonF({box.topLeft() + QPointF(1.5, 3.5), box.topLeft() + QPointF(3, 5.5),
                                              box.topLeft() + QPointF(5.8, 1.5)}));
                }
            }
            break;
        }
        case ToolIcon::SalvarPdf: {
            p.setPen(pen);
            p.setBrush(Qt::white);
            QPainterPath sheet;
            sheet.moveTo(3.5, 1.5);
            sheet.lineTo(10, 1.5);
            // This slanted edge cuts off the sheet's top right corner.
            sheet.lineTo(12.5, 4);
            sheet.lineTo(12.5, 14.5);
            sheet.lineTo(3.5, 14.5);
            sheet.closeSubpath();
            p.drawPath(sheet);
            // The band runs from 1.5 to 14.5, wider than the sheet's 3.5 to 12.5, so it sticks out
            // on both sides.
            p.fillRect(QRectF(1.5, 8, 13, 4.5), c(kRed));
            break;
        }
    }
}

QPixmap drawIcon(ToolIcon kind, int size, bool enabled) {
    QPixmap pm(size, size);
    // A new pixmap has undefined contents, so it must be filled before anything is painted.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // Pen widths scale along with the shapes: at 32 pixels the factor is 2, and a 1.2 pen becomes
    // 2.4 pixels wide. Dividing by 16.0 keeps fractions, so 24 would give 1.5 rather than 1.
    p.scale(size / 16.0, size / 16.0);
    paintIcon(p, kind, enabled);
    return pm;
}

}  // namespace

QIcon toolIcon(ToolIcon kind) {
    QIcon icon;
    // Each size is painted from the shapes rather than stretched from the other, so the larger one
    // stays sharp.
    for (int size : {16, 32}) {
        icon.addPixmap(drawIcon(kind, size, true), QIcon::Normal);
        icon.addPixmap(drawIcon(kind, size, false), QIcon::Disabled);
    }
    return icon;
}

// Width and height come from the caller, but the band and the circles' radii are fixed. The
// separator runs from 158 to width - 14, so the width has to be above 172.
QPixmap errorBackground(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::white);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A blue band on the left, fading into the white message area.
    const int band = 148;
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0x2a, 0x4f, 0x8f));
    g.setColorAt(1, QColor(0x14, 0x2b, 0x55));
    p.fillRect(0, 0, band, height, g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 28));
    p.drawEllipse(QPointF(band * 0.35, height * 0.8), 90, 90);
    p.setBrush(QColor(255, 255, 255, 18));
    // At height 208 this circle reaches x = 193.2, past the band's 148; translucent white leaves
    // no trace on the white area there.
    p.drawEllipse(QPointF(band * 0.9, height * 0.15), 60, 60);
    QLinearGradient edge(band - 6, 0, band, 0);
    edge.setColorAt(0, QColor(0, 0, 0, 0));
    edge.setColorAt(1, QColor(0, 0, 0, 40));
    p.fillRect(band - 6, 0, 6, height, edge);
    // A thin frame, as the window has no border of its own.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x14, 0x2b, 0x55), 1));
    // The half-pixel offset centres the 1-pixel pen on whole pixels; on integer coordinates
    // antialiasing would smear the frame over two.
    p.drawRect(QRectF(0.5, 0.5, width - 1, height - 1));
    // Separator over the button row.
    p.setPen(QPen(QColor(0xd0, 0xd6, 0xe0), 1));
    // At height 208 this is y = 163.5, between the dialog's memo, which ends at 161, and its
    // button, which starts at 169.
    p.drawLine(QPointF(band + 10, height - 44.5), QPointF(width - 14, height - 44.5));
    return pm;
}

QPixmap errorIcon(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A warning triangle with an exclamation mark.
    const double m = 2;
    QPainterPath tri;
    // For 53 by 57 the corners are (26.5, 4), (51, 49) and (2, 49), which leaves room at the edges
    // for the half of the 2-pixel pen that falls outside the path.
    tri.moveTo(width / 2.0, m + 2);
    tri.lineTo(width - m, height - m - 6);
    tri.lineTo(m, height - m - 6);
    tri.closeSubpath();
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, QColor(0xff, 0xd5, 0x4f));
    g.setColorAt(1, QColor(0xf5, 0x9e, 0x0b));
    p.setPen(QPen(QColor(0xb4, 0x6a, 0x00), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(tri);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3a, 0x2a, 0x00));
    const double cx = width / 2.0;
    QPainterPath bar;
    // The bar narrows from 6 pixels to 3.2. At height 57 it ends near y = 35.3, and the dot below
    // it spans about 38.2 to 43.8, clear of the base at 49.
    bar.moveTo(cx - 3, height * 0.33);
    bar.lineTo(cx + 3, height * 0.33);
    bar.lineTo(cx + 1.6, height * 0.62);
    bar.lineTo(cx - 1.6, height * 0.62);
    bar.closeSubpath();
    p.drawPath(bar);
    p.drawEllipse(QPointF(cx, height * 0.72), 2.8, 2.8);
    return pm;
}

}  // namespace forms
