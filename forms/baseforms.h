// The base forms of the suite's screens.
//
//   TF_Global_Form5   a centred window with the white toolbar strip
//   TF_Single_Form5   + close button "&Sair", Esc closes, Enter moves on
//   TF_Consult_Form5  + search, detail, print and chart buttons, title sorting
//   TFilter5          a small OK/Cancel dialog with the same strip
//
// Components are protected members named as the components, and carry those
// names as object names. Handlers are public virtual methods that take the
// sender; an override calls the inherited handler where its screen needs it.
// Every handler wired here runs inside the application guard.
//
// Creation. A form's creation handler (FormCreate) runs at the end of its
// constructor. A descendant builds its own components first: it constructs
// its base with DeferCreate and calls FormCreate(this) at the end of its own
// constructor, so its override (which calls the inherited one) runs once, on
// a fully built form.
//
// Descendants put their controls in clientLayout(), below the strip.
// Forms are QDialogs: exec() shows one modally, show() modeless; closing a
// modeless form only hides it. GUI thread only.
#pragma once

#include "forms/toolbar.h"

#include "platform/db/query.h"

#include <QDialog>

#include <memory>
#include <vector>

class QMenu;
class QAction;
class QPrintDialog;
class QPrinter;
class QVBoxLayout;

namespace widgets {
class GridColumn;
}
namespace forms {
class DBGrid;
class KeyPreview;
}

class TF_Global_Form5 : public QDialog {
    Q_OBJECT
public:
    explicit TF_Global_Form5(QWidget* parent = nullptr);
    ~TF_Global_Form5() override;

    // The form's datasets by name (see registerDataset); nullptr when unknown.
    db::Dataset* dataset(const QString& name) const;

protected:
    void showEvent(QShowEvent* event) override;
    // The area below the toolbar strip.
    QVBoxLayout* clientLayout() const { return clientLayout_; }
    QWidget* clientArea() const { return clientArea_; }
    // Makes a dataset of the form reachable by its name.
    void registerDataset(db::Dataset* dataset);

    forms::ToolBarPanel* Panel_ToolBar;
    QFrame* Bevel_Panel;
    QFrame* Panel_TopToolBar;
    forms::ToolRow* ToolBar1;
    QFrame* Panel_Separator_1;

private:
    QWidget* clientArea_;
    QVBoxLayout* clientLayout_;
    std::vector<db::Dataset*> datasets_;
    bool centred_ = false;
};

class TF_Single_Form5 : public TF_Global_Form5 {
    Q_OBJECT
public:
    explicit TF_Single_Form5(QWidget* parent = nullptr);
    ~TF_Single_Form5() override;

    virtual void B_SairClick(QObject* Sender);
    virtual void Sair1Click(QObject* Sender);
    // Lets pending window messages run once, so the screen paints before a long creation goes on.
    virtual void FormCreate(QObject* Sender);
    // Enter moves to the next control, except in a memo and in a banded grid
    // (they keep it) and in a data grid (the next column is selected).
    // Setting Key to a null character swallows the key.
    virtual void FormKeyPress(QObject* Sender, QChar& Key);
    virtual void FormShow(QObject* Sender);
    virtual void FormDestroy(QObject* Sender);

protected:
    struct DeferCreate {};
    TF_Single_Form5(QWidget* parent, DeferCreate);
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    QToolButton* B_Sair;
    QMenu* PopupMenu3;
    QAction* Sair1;

private:
    void build();
    forms::KeyPreview* keyPreview_ = nullptr;
};

class TF_Consult_Form5 : public TF_Single_Form5 {
    Q_OBJECT
public:
    explicit TF_Consult_Form5(QWidget* parent = nullptr);
    ~TF_Consult_Form5() override;

    // Takes the focus away from the active control (the form keeps it), so a
    // pending edit is written to its field before a search starts.
    virtual void B_LocalizaClick(QObject* Sender);
    // Sorts the grid's query by the clicked column (ascending), rewriting the
    // order clause of its statement, and reopens it. A grid whose dataset is
    // not a query is left alone.
    virtual void CliqueTitulo(widgets::GridColumn* Column);
    virtual void CliqueTitulo(forms::DBGrid* Grid, int Column);

    // The print dialog of the form, made on first use (the base does not use it).
    QPrintDialog* PrintDialog1();

protected:
    TF_Consult_Form5(QWidget* parent, DeferCreate);
    void sortQueryByColumn(db::Query& query, const std::string& fieldName);

    QFrame* ToolButton1;
    QToolButton* B_Localiza;
    QToolButton* b_detalhe;
    QToolButton* b_imprime;
    QToolButton* b_grafico;

private:
    void build();
    std::unique_ptr<QPrinter> printer_;  // outlives printDialog_, which points at it
    QPrintDialog* printDialog_ = nullptr;
};

class TFilter5 : public QDialog {
    Q_OBJECT
public:
    explicit TFilter5(QWidget* parent = nullptr);
    ~TFilter5() override;

    // Takes the focus from the active control, then ends the dialog with OK.
    virtual void SpeedButton2Click(QObject* Sender);
    // Takes the focus from the active control, then ends the dialog with Cancel.
    virtual void SpeedButton1Click(QObject* Sender);
    // Enter moves on from any control but a data grid (which selects its next column).
    virtual void FormKeyPress(QObject* Sender, QChar& Key);

protected:
    QVBoxLayout* clientLayout() const { return clientLayout_; }
    QWidget* clientArea() const { return clientArea_; }

    forms::ToolBarPanel* Panel_ToolBar;
    QFrame* Bevel_Panel;
    QFrame* Panel_TopToolBar;
    forms::ToolRow* ToolBar1;
    QToolButton* SpeedButton2;
    QToolButton* SpeedButton1;

private:
    QWidget* clientArea_;
    QVBoxLayout* clientLayout_;
};

namespace forms {

// Takes the focus away from the window's active control, writing an open
// grid editor's value to its field first; the window keeps the focus.
void takeFocusFromActiveControl(QWidget* window);

// The character a key press types, as the forms' key handlers see it
// (Enter gives '\r', Esc '\x1b'); a null character for other keys.
QChar keyChar(const QKeyEvent& event);

}  // namespace forms
