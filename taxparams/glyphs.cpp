/*
 * Paints the button pictures from vector shapes and makes the flat buttons that carry them. glifo
 * has pintar draw each size afresh through desenhar, then derives the disabled picture from the
 * finished one with acinzentar, so a shape is described only once. Coordinates are in units of a
 * 16 by 16 grid whatever the pixmap's size. botaoRapido takes a ready icon and does not depend on
 * the drawing.
 */
#include "taxparams/glyphs.h"

#include <QToolButton>

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace taxparams {

namespace {

// Draws on a 16 by 16 grid; the painter is already scaled to the pixmap.
void desenhar(QPainter& p, Glifo g) {
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are painted in order, later ones over earlier ones, and pen and brush stay set until
    // changed; moving a step can alter both what is covered and its colours.
    switch (g) {
        case Glifo::Novo: {
            p.setPen(QPen(QColor(20, 110, 30), 1.2));
            p.setBrush(QColor(60, 170, 70));
            p.drawRoundedRect(QRectF(6, 2, 4, 12), 1, 1);
            p.drawRoundedRect(QRectF(2, 6, 12, 4), 1, 1);
            p.setPen(Qt::NoPen);
            p.drawRect(QRectF(6.6, 6.6, 2.8, 2.8));
            break;
        }
        case Glifo::Modifica: {
            QPainterPath corpo;
            corpo.moveTo(3, 11);
            corpo.lineTo(11, 3);
            corpo.lineTo(13, 5);
            corpo.lineTo(5, 13);
            corpo.closeSubpath();
            p.setPen(QPen(QColor(120, 80, 10), 1));
            p.setBrush(QColor(240, 190, 60));
            p.drawPath(corpo);
            // The tip shares the edge from (3, 11) to (5, 13) with the body, so both paths must
            // move together.
            QPainterPath ponta;
            ponta.moveTo(3, 11);
            ponta.lineTo(5, 13);
            ponta.lineTo(2, 14);
            ponta.closeSubpath();
            p.setBrush(QColor(60, 60, 60));
            p.drawPath(ponta);
            p.setBrush(QColor(220, 90, 90));
            p.drawRect(QRectF(10.2, 2.2, 2.2, 2.2).translated(0.6, 0.6));
            break;
        }
        case Glifo::Exclui: {
            p.setPen(QPen(QColor(150, 20, 20), 1.2));
            p.setBrush(QColor(215, 50, 50));
            p.drawRoundedRect(QRectF(2, 6, 12, 4), 1, 1);
            break;
        }
        case Glifo::Grava: {
            p.setPen(QPen(QColor(20, 50, 110), 1));
            p.setBrush(QColor(50, 100, 190));
            p.drawRoundedRect(QRectF(2, 2, 12, 12), 1.5, 1.5);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4.5, 2.5, 7, 4.5));
            p.setBrush(QColor(210, 210, 210));
            p.drawRect(QRectF(4.5, 9.5, 7, 4));
            // Without a pen the slot gets no outline; it takes the colour of the body, as if cut
            // through the white plate.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(50, 100, 190));
            p.drawRect(QRectF(9, 3.2, 1.6, 3));
            break;
        }
        case Glifo::Cancela: {
            QPainterPath seta;
            seta.moveTo(12.5, 12.5);
            seta.cubicTo(14, 7, 10, 4, 5.5, 5.5);
            p.setPen(QPen(QColor(170, 40, 30), 2.2, Qt::SolidLine, Qt::RoundCap));
            // drawPath fills even an open curve, as if its ends were joined, so a brush here would
            // turn the arc into a solid shape.
            p.setBrush(Qt::NoBrush);
            p.drawPath(seta);
            QPainterPath ponta;
            // The arc ends at (5.5, 5.5), inside this triangle, which hides the round cap of the
            // line.
            ponta.moveTo(2, 5.5);
            ponta.lineTo(7, 1.8);
            ponta.lineTo(7, 9.2);
            ponta.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(170, 40, 30));
            p.drawPath(ponta);
            break;
        }
        case Glifo::Pesquisa: {
            p.setPen(QPen(QColor(60, 60, 60), 1.6));
            p.setBrush(QColor(210, 230, 250));
            p.drawEllipse(QRectF(2, 2, 8.5, 8.5));
            p.setPen(QPen(QColor(60, 60, 60), 2.6, Qt::SolidLine, Qt::RoundCap));
            // The lens has its centre at 6.25 and a radius of 4.25, so its edge crosses the
            // diagonal near 9.26; starting at 9.6 lets the handle meet the rim without entering
            // the glass.
            p.drawLine(QPointF(9.6, 9.6), QPointF(13.8, 13.8));
            break;
        }
    }
}

QPixmap pintar(Glifo g, int lado) {
    QPixmap pm(lado, lado);
    // A new pixmap has undefined contents, so it must be cleared before painting.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // At 32 pixels the factor is 2: the shapes are drawn larger, not a small picture stretched,
    // and edges stay sharp.
    p.scale(lado / 16.0, lado / 16.0);
    desenhar(p, g);
    return pm;
}

QPixmap acinzentar(const QPixmap& original) {
    // ARGB32 keeps the colours not multiplied by alpha, and one QRgb per pixel, which the loop
    // below relies on.
    QImage img = original.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* px = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            // Squeezes the greys into a light band, black to 150 and white to 235. Halving alpha
            // fades the picture further and leaves transparent pixels transparent.
            const int g = 150 + qGray(px[x]) / 3;
            px[x] = qRgba(g, g, g, qAlpha(px[x]) / 2);
        }
    }
    return QPixmap::fromImage(img);
}

}  // namespace

QIcon glifo(Glifo g) {
    QIcon icon;
    for (int lado : {16, 32}) {
        const QPixmap pm = pintar(g, lado);
        // The disabled picture is supplied for each size, so Qt need not derive one of its own.
        icon.addPixmap(pm, QIcon::Normal);
        icon.addPixmap(acinzentar(pm), QIcon::Disabled);
    }
    return icon;
}

QToolButton* botaoRapido(QWidget* parent, const QString& nome, const QString& dica, const QIcon& icone, QSize tamanho) {
    auto* b = new QToolButton(parent);
    b->setObjectName(nome);
    b->setToolTip(dica);
    b->setIcon(icone);
    b->setFixedSize(tamanho);
    b->setAutoRaise(true);
    // A press takes no focus from the cell or field being typed in, so it does not by itself end
    // the typing there.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

}  // namespace taxparams
