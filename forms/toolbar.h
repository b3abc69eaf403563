// The white toolbar strip at the top of the forms and its flat buttons.
//
// ToolBarPanel is the strip (Panel_ToolBar): a white panel 37 pixels high
// holding a 5-pixel white band at the top (Panel_TopToolBar), the button row
// below it (a ToolRow, 30 pixels high) and an etched line along its bottom
// edge (Bevel_Panel). Widgets made here are children of the given parent.
#pragma once

#include "forms/icons.h"

#include <QFrame>
#include <QToolButton>

class QHBoxLayout;

namespace forms {

// A row of flat buttons, left-aligned, white.
class ToolRow : public QFrame {
    Q_OBJECT
public:
    ToolRow(const QString& name, QWidget* parent);
    // Appends a widget after the last one added.
    void addTool(QWidget* widget);
    // Inserts a widget after another one already in the row (at the end when absent).
    void insertToolAfter(QWidget* after, QWidget* widget);

private:
    QHBoxLayout* layout_;
};

class ToolBarPanel : public QFrame {
    Q_OBJECT
public:
    // rowName: the object name of the button row ("ToolBar1", "ToolBar2").
    ToolBarPanel(const QString& rowName, int rowHeight, QWidget* parent);

    QFrame* topStrip() const { return top_; }
    QFrame* bevel() const { return bevel_; }
    ToolRow* row() const { return row_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QFrame* top_;
    ToolRow* row_;
    QFrame* bevel_;
    int rowHeight_;
};

// A flat button that never takes the focus (pressing it leaves the focus where it was).
QToolButton* makeSpeedButton(QWidget* parent, const QString& name, const QString& caption, const QString& hint,
                             ToolIcon icon, QSize size);
// A button without a picture (dialog buttons such as "&OK").
QToolButton* makeTextButton(QWidget* parent, const QString& name, const QString& caption, QSize size);
// A toolbar divider: a vertical etched line in a gap of the given width.
QFrame* makeDivider(QWidget* parent, const QString& name, int width);
// A white separator panel of the given width.
QFrame* makeSeparator(QWidget* parent, const QString& name, int width);

// Paints a widget's background white (panels of the toolbar strip).
void makeWhite(QWidget* widget);

}  // namespace forms
