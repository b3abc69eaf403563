// Pictures of the screen's own buttons, drawn with QPainter at 16 by 16
// pixels (and twice that for high-density screens), with a greyed picture
// for the disabled state. GUI thread only; a QGuiApplication must exist.
#pragma once

#include <QIcon>
#include <QSize>

class QToolButton;
class QWidget;

namespace taxparams {

enum class Glifo {
    Novo,       // a green plus
    Modifica,   // a pencil
    Exclui,     // a red minus
    Grava,      // a diskette
    Cancela,    // an arrow turning back
    Pesquisa,   // a magnifying glass
};

QIcon glifo(Glifo g);

// A flat button with a picture and a hint, of a fixed size; like the speed
// buttons of the suite, pressing one leaves the focus where it was.
QToolButton* botaoRapido(QWidget* parent, const QString& nome, const QString& dica, const QIcon& icone, QSize tamanho);

}  // namespace taxparams
