// Pictures of the forms, drawn with QPainter: toolbar button icons (normal
// and disabled states) and the error dialog's background and icon.
// GUI thread only; a QGuiApplication must exist.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace forms {

enum class ToolIcon {
    Sair,             // an open door with an arrow leaving
    Localizar,        // a magnifying glass
    Detalhes,         // a sheet with lines
    Imprime,          // a printer
    Grafico,          // a bar chart
    Ok,               // a green tick
    Cancela,          // a red cross
    Tabela,           // a small table
    SelecionarTodos,  // ticked boxes
    DesmarcarTodos,   // empty boxes
    InverterSelecao,  // two opposite arrows
    SalvarPdf,        // a sheet with a red band
};

// The icon at 16 by 16 pixels (and twice that for high-density screens),
// with a greyed picture for the disabled state.
QIcon toolIcon(ToolIcon kind);

// The error dialog's background (479 by 208) and its icon (53 by 57).
QPixmap errorBackground(int width, int height);
QPixmap errorIcon(int width, int height);

}  // namespace forms
