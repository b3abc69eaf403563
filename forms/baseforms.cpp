/*
 * Builds the windows that carry a toolbar strip on top and a client area below, and gives them
 * their shared keyboard, focus and closing behaviour. Each constructor level adds its parts to
 * what its base has already built, and the creation handler runs after the last of them. A key
 * press is turned into a character by keyChar() and offered to the virtual FormKeyPress, which
 * swallows it by clearing the character it got by reference. Title clicks from both kinds of grid
 * end in one routine that sorts and reopens the query.
 */
#include "forms/baseforms.h"

#include "forms/dbgrid.h"
#include "forms/keypreview.h"
#include "forms/statement.h"

#include "platform/app/application.h"
#include "platform/app/guard.h"
#include "platform/app/services.h"
#include "platform/widgets/datagrid.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace forms {

// The editor is posted before the focus moves, while the grid still counts as the active control
// and its editor is still open.
void takeFocusFromActiveControl(QWidget* window) {
    QWidget* active = activeControl(window);
    if (auto* grid = enclosing<widgets::DataGrid>(active); grid && grid->isEditing()) grid->postEditor();
    window->setFocus(Qt::OtherFocusReason);
}

// Only a text of exactly one UTF-16 unit counts as a character: "a" gives 'a', while F5, which
// types nothing, gives the null character. Enter and Esc are mapped by key code, so both Enter
// keys look the same to the handlers.
QChar keyChar(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return QChar(u'\r');
        case Qt::Key_Escape: return QChar(0x1b);
        default: return event.text().size() == 1 ? event.text().at(0) : QChar();
    }
}

namespace {

// Text boxes of several lines keep Enter for a line break.
bool isMemo(QWidget* w) { return enclosing<QPlainTextEdit>(w) || enclosing<QTextEdit>(w); }

}  // namespace

}  // namespace forms

using forms::enclosing;

// ------------------------------------------------------------------ TF_Global_Form5

TF_Global_Form5::TF_Global_Form5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("F_Global_Form5"));
    setWindowTitle(QStringLiteral("<Inserir um Título>"));
    // Naming the hints one by one leaves out the minimise and maximise buttons; descendants widen
    // this set.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    Panel_ToolBar = new forms::ToolBarPanel(QStringLiteral("ToolBar1"), 30, this);
    // These three point at parts the panel made itself; they are kept as members so that
    // descendants can reach them by name.
    Bevel_Panel = Panel_ToolBar->bevel();
    Panel_TopToolBar = Panel_ToolBar->topStrip();
    ToolBar1 = Panel_ToolBar->row();
    Panel_Separator_1 = forms::makeSeparator(ToolBar1, QStringLiteral("Panel_Separator_1"), 1);
    ToolBar1->addTool(Panel_Separator_1);

    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("ClientArea"));
    clientLayout_ = new QVBoxLayout(clientArea_);
    clientLayout_->setContentsMargins(0, 0, 0, 0);
    clientLayout_->setSpacing(0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    // The stretch factor gives the client area the height that is left over, so the strip does not
    // grow with the window.
    layout->addWidget(clientArea_, 1);
}

TF_Global_Form5::~TF_Global_Form5() = default;

// The comparison ignores case, and when two datasets share a name the one registered first is
// found.
db::Dataset* TF_Global_Form5::dataset(const QString& name) const {
    for (db::Dataset* d : datasets_)
        if (QString::fromStdString(d->name()).compare(name, Qt::CaseInsensitive) == 0) return d;
    return nullptr;
}

// Only the pointer is kept. The dataset must not be null and must live as long as dataset() may be
// called, since the lookup reads the names through these pointers.
void TF_Global_Form5::registerDataset(db::Dataset* dataset) { datasets_.push_back(dataset); }

void TF_Global_Form5::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring happens on the first show only, so a form that was hidden and shown again stays
    // where the user left it.
    if (centred_) return;
    centred_ = true;
    // Centred on the screen, not over whatever window happens to be active.
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // The frame includes the title bar, and move() also places the frame's corner. With 1920x1040
    // available from (0, 0), a frame of 800x600 goes to (560, 220).
    QRect frame = frameGeometry();
    frame.moveCenter(avail.center());
    move(frame.topLeft());
}

// ------------------------------------------------------------------ TF_Single_Form5

TF_Single_Form5::TF_Single_Form5(QWidget* parent) : TF_Single_Form5(parent, DeferCreate{}) { FormCreate(this); }

// Does not call FormCreate: a virtual call made from a constructor reaches only the class under
// construction, so a descendant's override would be missed.
TF_Single_Form5::TF_Single_Form5(QWidget* parent, DeferCreate) : TF_Global_Form5(parent) { build(); }

// Not virtual, and each class has its own: it runs after the base is complete, so the object name
// and settings made here replace those of the base.
void TF_Single_Form5::build() {
    setObjectName(QStringLiteral("F_Single_Form5"));
    // Replaces the base's flags altogether: an ordinary window instead of a dialog, now with a
    // minimise button.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);

    B_Sair = forms::makeSpeedButton(ToolBar1, QStringLiteral("B_Sair"), QStringLiteral("&Sair"),
                                    QStringLiteral("Fechar a tela"), forms::ToolIcon::Sair, QSize(65, 26));
    ToolBar1->addTool(B_Sair);

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    Sair1 = new QAction(QStringLiteral("&Sair"), this);
    Sair1->setObjectName(QStringLiteral("Sair1"));
    Sair1->setShortcut(QKeySequence(Qt::Key_Escape));
    Sair1->setShortcutContext(Qt::WindowShortcut);
    PopupMenu3->addAction(Sair1);
    addAction(Sair1);  // so Esc works anywhere in the form
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the form's own coordinates, while popup() wants screen coordinates.
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu3->popup(mapToGlobal(pos)); });

    // The lambdas call the virtual handlers, so a descendant changes what a button does by
    // overriding and need not connect again.
    app::connect(B_Sair, &QToolButton::clicked, this, [this] { B_SairClick(B_Sair); });
    app::connect(Sair1, &QAction::triggered, this, [this] { Sair1Click(Sair1); });
    // Returns true when the key is swallowed. Keys that type no single character never reach
    // FormKeyPress; for the others the answer is whether the handler cleared the character.
    keyPreview_ = new forms::KeyPreview(this, [this](QKeyEvent& e) {
        QChar key = forms::keyChar(e);
        if (key.isNull()) return false;
        FormKeyPress(this, key);
        return key.isNull();
    });
}

// By now the descendant's part is gone, so this class's own FormDestroy is named outright. A
// descendant's cleanup belongs in its own destructor. The guard is there because an exception
// leaving a destructor would end the program.
TF_Single_Form5::~TF_Single_Form5() {
    app::guard([this] { TF_Single_Form5::FormDestroy(this); });
}

void TF_Single_Form5::B_SairClick(QObject*) { close(); }

// Goes through the button, so that the menu, Esc and the button share B_SairClick. As click() does
// nothing on a disabled button, disabling B_Sair also stops Esc from closing the form.
void TF_Single_Form5::Sair1Click(QObject*) { B_Sair->click(); }

void TF_Single_Form5::FormCreate(QObject*) { app::processMessages(); }

// Leaving Key as it is lets the control receive the Enter as well. The tests go from the special
// controls to the general case, and with no active control the focus still moves on.
void TF_Single_Form5::FormKeyPress(QObject*, QChar& Key) {
    if (Key != QChar(u'\r')) return;
    QWidget* active = forms::activeControl(this);
    if (auto* grid = enclosing<forms::DBGrid>(active)) {
        // The grid sees the key too.
        grid->selectNextColumn();
        return;
    }
    if (active && (forms::isMemo(active) || enclosing<widgets::DataGrid>(active))) return;
    // Cleared before the focus moves, so that the same Enter is not handled again by a control.
    Key = QChar();
    focusNextChild();
}

void TF_Single_Form5::FormShow(QObject*) {}

void TF_Single_Form5::FormDestroy(QObject*) {}

void TF_Single_Form5::showEvent(QShowEvent* event) {
    TF_Global_Form5::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimised window, and
    // does not count. FormShow therefore runs on each show the program asks for, after the base
    // has placed the window.
    if (!event->spontaneous()) app::guard([this] { FormShow(this); });
}

void TF_Single_Form5::keyPressEvent(QKeyEvent* event) {
    // A control that took Esc before the menu shortcut could see it still closes through Sair1.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Returning here keeps the key from QDialog, whose own answer to Esc is reject(), which
        // would bypass Sair1Click and B_SairClick.
        Sair1->trigger();
        return;
    }
    TF_Global_Form5::keyPressEvent(event);
}

// ------------------------------------------------------------------ TF_Consult_Form5

TF_Consult_Form5::TF_Consult_Form5(QWidget* parent) : TF_Consult_Form5(parent, DeferCreate{}) { FormCreate(this); }

TF_Consult_Form5::TF_Consult_Form5(QWidget* parent, DeferCreate d) : TF_Single_Form5(parent, d) { build(); }

void TF_Consult_Form5::build() {
    setObjectName(QStringLiteral("F_Consult_Form5"));
    // Adds to the flags already set, so the minimise and close buttons of the base stay.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    B_Sair->setToolTip(QStringLiteral("Fechar a janela"));
    B_Sair->setStatusTip(QStringLiteral("Fechar a janela"));

    const QSize size(70, 26);
    ToolButton1 = forms::makeDivider(ToolBar1, QStringLiteral("ToolButton1"), 8);
    B_Localiza = forms::makeSpeedButton(ToolBar1, QStringLiteral("B_Localiza"), QStringLiteral("&Localizar"),
                                        QStringLiteral("Localiza um registro"), forms::ToolIcon::Localizar,
                                        QSize(80, 26));
    b_detalhe = forms::makeSpeedButton(ToolBar1, QStringLiteral("b_detalhe"), QStringLiteral("&Detalhes"),
                                       QStringLiteral("Exibir detalhes do item selecionado"),
                                       forms::ToolIcon::Detalhes, size);
    b_imprime = forms::makeSpeedButton(ToolBar1, QStringLiteral("b_imprime"), QStringLiteral("&Imprime"),
                                       QStringLiteral("Imprimir os dados da consulta"), forms::ToolIcon::Imprime,
                                       size);
    b_grafico = forms::makeSpeedButton(ToolBar1, QStringLiteral("b_grafico"), QStringLiteral("&Gráfico"),
                                       QStringLiteral("Exibir o gráfico da consulta"), forms::ToolIcon::Grafico,
                                       size);
    // Hidden by default; a descendant that has a chart shows it.
    b_grafico->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{ToolButton1, B_Localiza, b_detalhe, b_imprime, b_grafico})
        ToolBar1->addTool(w);

    // Only the search button is connected here. The detail, print and chart buttons are left for
    // descendants to wire.
    app::connect(B_Localiza, &QToolButton::clicked, this, [this] { B_LocalizaClick(B_Localiza); });
}

// Members are destroyed before QWidget deletes its children. Left to the parent, the dialog would
// outlive printer_ and hold a dangling pointer. Deleting a null pointer does nothing, so a form
// that never printed needs no test.
TF_Consult_Form5::~TF_Consult_Form5() {
    // The dialog points at the printer: it goes first, the printer after it.
    delete printDialog_;
}

// The printer must exist before the dialog that takes its pointer. Later calls return the same
// dialog with the same printer.
QPrintDialog* TF_Consult_Form5::PrintDialog1() {
    if (!printDialog_) {
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printDialog_ = new QPrintDialog(printer_.get(), this);
        printDialog_->setObjectName(QStringLiteral("PrintDialog1"));
    }
    return printDialog_;
}

void TF_Consult_Form5::B_LocalizaClick(QObject*) { forms::takeFocusFromActiveControl(this); }

void TF_Consult_Form5::CliqueTitulo(widgets::GridColumn* Column) {
    if (!Column || !Column->grid()) return;
    // The cast also gives null when the grid has no dataset, so that case ends here too.
    if (auto* query = dynamic_cast<db::Query*>(Column->grid()->dataset()))
        sortQueryByColumn(*query, Column->fieldName().toStdString());
}

void TF_Consult_Form5::CliqueTitulo(forms::DBGrid* Grid, int Column) {
    if (!Grid) return;
    const QString field = Grid->fieldName(Column);
    // An empty name means a column out of range or a closed dataset; there is nothing to sort by.
    if (field.isEmpty()) return;
    if (auto* query = dynamic_cast<db::Query*>(Grid->dataset())) sortQueryByColumn(*query, field.toStdString());
}

void TF_Consult_Form5::sortQueryByColumn(db::Query& query, const std::string& fieldName) {
    // Lives to the end of the function, so it covers both the rewriting and the reopening, which
    // may take long.
    app::HourglassCursor hourglass;
    forms::orderByColumn(query, fieldName);
    query.open();
}

// ------------------------------------------------------------------ TFilter5

TFilter5::TFilter5(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Filter5"));
    setWindowTitle(QStringLiteral("Filter5"));

    // This dialog derives straight from QDialog, not from the forms above, so it builds its own
    // strip.
    Panel_ToolBar = new forms::ToolBarPanel(QStringLiteral("ToolBar1"), 30, this);
    Bevel_Panel = Panel_ToolBar->bevel();
    Panel_TopToolBar = Panel_ToolBar->topStrip();
    ToolBar1 = Panel_ToolBar->row();
    SpeedButton2 = forms::makeSpeedButton(ToolBar1, QStringLiteral("SpeedButton2"), QStringLiteral("&OK"), {},
                                          forms::ToolIcon::Ok, QSize(76, 25));
    SpeedButton1 = forms::makeSpeedButton(ToolBar1, QStringLiteral("SpeedButton1"), QStringLiteral("&Cancela"), {},
                                          forms::ToolIcon::Cancela, QSize(76, 25));
    ToolBar1->addTool(SpeedButton2);
    ToolBar1->addTool(SpeedButton1);

    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("ClientArea"));
    clientLayout_ = new QVBoxLayout(clientArea_);
    clientLayout_->setContentsMargins(8, 8, 8, 8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    layout->addWidget(clientArea_, 1);

    app::connect(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(SpeedButton2); });
    app::connect(SpeedButton1, &QToolButton::clicked, this, [this] { SpeedButton1Click(SpeedButton1); });
    // Same agreement as in TF_Single_Form5: true swallows the key. Esc passes through FormKeyPress
    // untouched, which leaves it to QDialog to reject.
    new forms::KeyPreview(this, [this](QKeyEvent& e) {
        QChar key = forms::keyChar(e);
        if (key.isNull()) return false;
        FormKeyPress(this, key);
        return key.isNull();
    });
}

TFilter5::~TFilter5() = default;

// The focus goes first, so a pending edit is written before exec() returns to the caller.
void TFilter5::SpeedButton2Click(QObject*) {
    forms::takeFocusFromActiveControl(this);
    accept();
}

// An open grid edit is posted here as well; what tells the caller to disregard the input is the
// dialog's result.
void TFilter5::SpeedButton1Click(QObject*) {
    forms::takeFocusFromActiveControl(this);
    reject();
}

// Unlike the screens' handler, this one makes no exception for text boxes of several lines, and it
// leaves Enter alone when no control is active.
void TFilter5::FormKeyPress(QObject*, QChar& Key) {
    if (Key != QChar(u'\r')) return;
    QWidget* active = forms::activeControl(this);
    if (!active) return;
    if (auto* grid = enclosing<forms::DBGrid>(active)) {
        grid->selectNextColumn();
        return;
    }
    // Cleared before the attempt, so Enter is swallowed even when moving the focus throws.
    Key = QChar();
    // Moving on is a courtesy; a control that refuses to let go keeps the focus.
    try {
        focusNextChild();
    } catch (...) {
    }
}
