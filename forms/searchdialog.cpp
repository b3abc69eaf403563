/*
 * Runs modal dialogs that show a query's rows, narrow them by one column and let the user accept a
 * row. The base dialog builds the toolbar, menu and key handling, and the column search adds the
 * search panel on top. Buttons, menu entries and keys all end in the same few click handlers,
 * which derived dialogs can override. A search reads the panel, has the filter in the text of the
 * shared Query rewritten, reopens it and, depending on the traits, accepts a single hit. The
 * column list must be filled before a search, because a column name that is not in it ends the
 * search at once.
 */
#include "forms/searchdialog.h"
#include "session/database_name.h"

#include "forms/dbgrid.h"
#include "forms/keypreview.h"

#include "platform/app/abort.h"
#include "platform/app/guard.h"
#include "platform/app/services.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace forms {

// Leaves searchAlwaysEnabled false and acceptSingleRow true, so the button follows the search box
// and a single hit closes the dialog.
SearchTraits localizarTraits() {
    SearchTraits t;
    // The chosen text goes unchanged to Predicado, which throws on a text it doesn't know, so both
    // lists must agree. The order counts too: selectOperator takes a 1-based position, so 3
    // selects "Contendo".
    t.comparisons = {QStringLiteral("Iniciado"), QStringLiteral("Finalizado"), QStringLiteral("Contendo"),
                     QStringLiteral("="),        QStringLiteral("<"),          QStringLiteral("<="),
                     QStringLiteral(">"),        QStringLiteral(">="),         QStringLiteral("<>")};
    t.searchButtonName = QStringLiteral("B_Localiza");
    t.searchButtonCaption = QStringLiteral("&Localizar");
    return t;
}

// Wrapping the caller's statement as a subquery keeps its own WHERE and ORDER BY apart from the
// ones added here. The two marks reserve the places where applyColumnFilter and orderByColumn
// later put their lines.
void ColumnSearchDialog::openLayout(const std::string& sql, const std::string& orderField) {
    Query.close();
    Query.setSql({"SELECT * FROM (", sql, ")", kMarcaWhere, kMarcaOrderBy});
    const std::string order = trimmed(orderField);
    // A blank order field adds no clause, but the order mark is already there, so a later title
    // click still finds its place.
    if (!order.empty()) Query.addLine("ORDER BY " + quoteIdentifier(order));
    Query.open();
}

// An empty name leaves the current order alone. Otherwise only the lines from the order mark on
// are replaced, and the query is opened again to show the new order.
void ColumnSearchDialog::sortByTitle(const QString& fieldName) {
    if (fieldName.isEmpty()) return;
    app::HourglassCursor hourglass;
    orderByColumn(Query, fieldName.toStdString());
    Query.open();
}

// Blocks in exec() until the dialog closes. The column number is checked only after a row was
// accepted, so a wrong one goes unnoticed when the user cancels.
db::Variant ColumnSearchDialog::acceptedValue(int resultField) {
    // OK can be pressed with no rows in the grid, because B_OKClick doesn't look at the query, so
    // an empty result must be caught here before a field is read.
    if (exec() != QDialog::Accepted || !Query.active() || Query.isEmpty()) return db::Variant();
    if (resultField < 1 || resultField > Query.fieldCount())
        throw std::invalid_argument("ResultField " + std::to_string(resultField) + " fora da lista de campos");
    // Callers count columns from 1 and the dataset from 0: resultField 1 reads field(0).
    return Query.field(resultField - 1).value();
}

// Keeps the dataset's field order, so field i becomes entry i + 1 for the 1-based defaultField of
// fillColumns.
std::vector<SearchColumn> columnsOf(db::Dataset& dataset) {
    std::vector<SearchColumn> columns;
    for (int i = 0; i < dataset.fieldCount(); ++i) columns.push_back({dataset.field(i).name(), dataset.field(i).type()});
    return columns;
}

// ------------------------------------------------------------------ SearchDialog

SearchDialog::SearchDialog(QWidget* parent, const QString& name, const QString& caption, QSize clientSize)
    : QDialog(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    resize(clientSize);
    Query.setDatabaseName(session::kDatabaseName);

    Panel_ToolBar = new ToolBarPanel(QStringLiteral("ToolBar2"), 30, this);
    Panel_TopToolBar = Panel_ToolBar->topStrip();
    Bevel_Panel = Panel_ToolBar->bevel();
    ToolBar2 = Panel_ToolBar->row();
    B_OK = makeSpeedButton(ToolBar2, QStringLiteral("B_OK"), QStringLiteral("&OK"), {}, ToolIcon::Ok, QSize(60, 26));
    B_Cancela = makeSpeedButton(ToolBar2, QStringLiteral("B_Cancela"), QStringLiteral("&Cancela"), {},
                                ToolIcon::Cancela, QSize(76, 26));
    ToolButton2 = makeDivider(ToolBar2, QStringLiteral("ToolButton2"), 8);
    Panel2 = makeSeparator(ToolBar2, QStringLiteral("Panel2"), 1);
    B_Tabela = makeSpeedButton(ToolBar2, QStringLiteral("B_Tabela"), QStringLiteral("&Tabela"), {}, ToolIcon::Tabela,
                               QSize(70, 26));
    B_Tabela->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{B_OK, B_Cancela, ToolButton2, Panel2, B_Tabela})
        ToolBar2->addTool(w);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel_ToolBar);
    // The inner layout takes all the height left under the toolbar. Derived dialogs add their
    // panels and grid to it through body(), and they appear from top to bottom in the order they
    // were added.
    body_ = new QVBoxLayout;
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(0);
    layout->addLayout(body_, 1);

    // The shortcuts are listed in the menu; the keys themselves are handled by previewKey.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    Pesquisar1 = PopupMenu1->addAction(QStringLiteral("&Localizar"));
    Pesquisar1->setObjectName(QStringLiteral("Pesquisar1"));
    Pesquisar1->setShortcut(QKeySequence(Qt::Key_F3));
    N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    OK1 = PopupMenu1->addAction(QStringLiteral("OK"));
    OK1->setObjectName(QStringLiteral("OK1"));
    OK1->setShortcut(QKeySequence(Qt::Key_Return));
    Cancela1 = PopupMenu1->addAction(QStringLiteral("Cancela"));
    Cancela1->setObjectName(QStringLiteral("Cancela1"));
    Cancela1->setShortcut(QKeySequence(Qt::Key_Escape));
    for (QAction* a : {Pesquisar1, OK1, Cancela1}) a->setShortcutContext(Qt::WidgetShortcut);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu1->popup(mapToGlobal(pos)); });

    app::connect(B_OK, &QToolButton::clicked, this, [this] { B_OKClick(B_OK); });
    app::connect(B_Cancela, &QToolButton::clicked, this, [this] { B_CancelaClick(B_Cancela); });
    app::connect(OK1, &QAction::triggered, this, [this] { B_OKClick(OK1); });
    app::connect(Cancela1, &QAction::triggered, this, [this] { B_CancelaClick(Cancela1); });
    app::connect(Pesquisar1, &QAction::triggered, this, [this] { Pesquisar1Click(Pesquisar1); });
    new KeyPreview(this, [this](QKeyEvent& e) { return previewKey(e); });
}

SearchDialog::~SearchDialog() = default;

// Panel2 is the fixed anchor: the button lands between it and B_Tabela, though both were added to
// the row earlier.
void SearchDialog::addSearchButton(QToolButton* button) { ToolBar2->insertToolAfter(Panel2, button); }

// Closes with Accepted whatever the query holds. The OK button, Enter, a double click in the grid
// and a single search hit all come through here, so an override affects them all.
void SearchDialog::B_OKClick(QObject*) { done(QDialog::Accepted); }

void SearchDialog::B_CancelaClick(QObject*) { done(QDialog::Rejected); }

// Returns true for the keys it handles and false for the rest. Combinations with Ctrl or Alt are
// left alone, so Alt+Enter, for example, does not accept the row.
bool SearchDialog::previewKey(QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
    switch (event.key()) {
        case Qt::Key_Escape: Cancela1->trigger(); return true;
        case Qt::Key_F3:
            // F3 counts as handled even while searching is disabled by applyStyle, so it does not
            // reach the focused control.
            if (Pesquisar1->isEnabled()) Pesquisar1->trigger();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            // Enter has two meanings, told apart by the focus: in the search box it starts the
            // search, elsewhere it accepts the current row.
            QWidget* active = activeControl(this);
            if (active && isSearchBox(active)) searchBoxEnter();
            else if (OK1->isEnabled()) OK1->trigger();
            return true;
        }
        default: return false;
    }
}

// ------------------------------------------------------------------ ColumnSearchDialog

ColumnSearchDialog::ColumnSearchDialog(QWidget* parent, const QString& name, const QString& caption,
                                       QSize clientSize, const SearchTraits& traits)
    : SearchDialog(parent, name, caption, clientSize), traits_(traits) {
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(54);
    ComboBox1 = new QComboBox(Panel1);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(false);
    ComboBox1->setMinimumWidth(150);
    ComboBox1->setMaxVisibleItems(20);
    ComboBox2 = new QComboBox(Panel1);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(false);
    ComboBox2->addItems(traits.comparisons);
    ComboBox2->setMinimumWidth(90);
    Word_Search = new QLineEdit(Panel1);
    Word_Search->setObjectName(QStringLiteral("Word_Search"));
    RadioMaiuscula = new QRadioButton(QStringLiteral("&Maiúsculas"), Panel1);
    RadioMaiuscula->setObjectName(QStringLiteral("RadioMaiuscula"));
    // The radio buttons exclude each other because they share the parent Panel1. This one, checked
    // at the start, makes searches ignore case by putting both the column and the typed value in
    // upper case.
    RadioMaiuscula->setChecked(true);
    RadioMinuscula = new QRadioButton(QStringLiteral("Mi&núsculas"), Panel1);
    RadioMinuscula->setObjectName(QStringLiteral("RadioMinuscula"));
    RadioIdentico = new QRadioButton(QStringLiteral("&Idêntico"), Panel1);
    RadioIdentico->setObjectName(QStringLiteral("RadioIdentico"));

    auto* grid = new QGridLayout(Panel1);
    grid->setContentsMargins(6, 4, 6, 2);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(2);
    grid->addWidget(ComboBox1, 0, 0);
    grid->addWidget(ComboBox2, 0, 1);
    grid->addWidget(Word_Search, 0, 2);
    auto* radios = new QHBoxLayout;
    radios->setSpacing(14);
    radios->addWidget(RadioMaiuscula);
    radios->addWidget(RadioMinuscula);
    radios->addWidget(RadioIdentico);
    radios->addStretch(1);
    grid->addLayout(radios, 1, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    body()->addWidget(Panel1);

    searchButton_ = makeSpeedButton(ToolBar2, traits.searchButtonName, traits.searchButtonCaption,
                                    traits.searchButtonName == QLatin1String("B_Localiza")
                                        ? QStringLiteral("Localiza um registro")
                                        : QString(),
                                    ToolIcon::Localizar, QSize(84, 26));
    // The search box starts empty, so a variant without searchAlwaysEnabled starts with the button
    // off until the textChanged handler below turns it on.
    searchButton_->setEnabled(traits.searchAlwaysEnabled);
    addSearchButton(searchButton_);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Localizar1 = PopupMenu2->addAction(QStringLiteral("Localizar"));
    Localizar1->setObjectName(QStringLiteral("Localizar1"));
    Localizar1->setShortcut(QKeySequence(Qt::Key_Return));
    Localizar1->setShortcutContext(Qt::WidgetShortcut);
    Word_Search->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Word_Search, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu2->popup(Word_Search->mapToGlobal(pos)); });

    // The handler uses the member traits_ because it outlives the constructor, while the traits
    // argument may be gone by the time the user types.
    connect(Word_Search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!traits_.searchAlwaysEnabled) searchButton_->setEnabled(!text.isEmpty());
    });
    app::connect(searchButton_, &QToolButton::clicked, this, [this] { B_LocalizaClick(searchButton_); });
    app::connect(Localizar1, &QAction::triggered, this, [this] { searchBoxEnter(); });
}

// The dialog is reused, so each part is set for both styles and nothing stays from the previous
// use. Tag is read again in showEvent to choose where the focus goes.
void ColumnSearchDialog::applyStyle(pgStyle style) {
    const bool word = style == pgWordSearch;
    searchButton_->setVisible(word);
    Panel1->setVisible(word);
    // With the action disabled, F3 can't start a search from a panel that is hidden.
    Pesquisar1->setEnabled(word);
    Tag = word ? 1 : 0;
    if (!traits_.searchAlwaysEnabled) searchButton_->setEnabled(!Word_Search->text().isEmpty());
}

// Keeps a copy of the columns, as a search later needs the type as well as the name shown in the
// box. With 5 columns, defaultField 2 selects index 1, while 0 or 6 selects index 0. An empty list
// selects nothing.
void ColumnSearchDialog::fillColumns(const std::vector<SearchColumn>& columns, int defaultField) {
    columns_ = columns;
    ComboBox1->clear();
    for (const SearchColumn& c : columns) ComboBox1->addItem(QString::fromStdString(c.name));
    const int n = ComboBox1->count();
    if (n > 0) ComboBox1->setCurrentIndex(defaultField >= 1 && defaultField <= n ? defaultField - 1 : 0);
}

void ColumnSearchDialog::selectOperator(int defaultOperator) {
    const int n = ComboBox2->count();
    ComboBox2->setCurrentIndex(defaultOperator >= 1 && defaultOperator <= n ? defaultOperator - 1 : 0);
}

bool ColumnSearchDialog::isSearchBox(QWidget* widget) const { return widget == Word_Search; }

// A search can end normally, by accepting a single row or by an Abort. The Abort is thrown on
// after the focus has moved, so the caller still sees that the action stopped.
void ColumnSearchDialog::searchBoxEnter() {
    // After the search the user goes on in the grid, also when several rows stopped it silently.
    try {
        B_LocalizaClick(Localizar1);
    } catch (const app::Abort&) {
        if (isVisible()) focusGrid();
        throw;
    }
    // After a single hit the dialog is already closed by B_OKClick, so there is no grid to focus.
    if (isVisible()) focusGrid();
}

void ColumnSearchDialog::Pesquisar1Click(QObject* Sender) { B_LocalizaClick(Sender); }

// Builds the filter from the panel, reopens the query and then decides by the number of rows.
// Sender is only passed on to B_OKClick.
void ColumnSearchDialog::B_LocalizaClick(QObject* Sender) {
    const QString chosen = ComboBox1->currentText();
    // The column is found by its name, not its position. If two columns share a name, the first
    // one supplies the type.
    auto column = std::find_if(columns_.begin(), columns_.end(),
                               [&](const SearchColumn& c) { return QString::fromStdString(c.name) == chosen; });
    if (column == columns_.end()) return;

    // Must come before the filter is applied: an override may replace the statement, and a filter
    // written earlier would be lost.
    beforeSearch();
    {
        app::HourglassCursor hourglass;
        ColumnFilter filter;
        filter.fieldName = column->name;
        filter.fieldType = column->type;
        filter.operador = ComboBox2->currentText().toStdString();
        filter.typed = Word_Search->text().toStdString();
        // Upper case is the fallback when neither of the other two buttons is checked.
        filter.mode = RadioMinuscula->isChecked()  ? CaseMode::Lower
                      : RadioIdentico->isChecked() ? CaseMode::AsTyped
                                                   : CaseMode::Upper;
        filter.extraConditions = extraConditions();
        applyColumnFilter(Query, filter);
        Query.open();
    }
    if (!traits_.acceptSingleRow) return;
    // One row is accepted, and two or more put the cursor on the first row and abort. With no rows
    // neither branch runs, so the dialog stays open with an empty grid and the user can try
    // another value.
    const int rows = Query.recordCount();
    if (rows == 1) {
        B_OKClick(Sender);
    } else if (rows >= 2) {
        Query.first();
        app::abortSilently();
    }
}

void ColumnSearchDialog::showEvent(QShowEvent* event) {
    SearchDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored. Skipping them keeps the focus and the text selection where the user left them.
    if (event->spontaneous()) return;
    // Selecting the old text lets the first key typed replace what a previous use left in the box.
    if (Tag == 1 && Panel1->isVisible()) {
        Word_Search->setFocus(Qt::OtherFocusReason);
        Word_Search->selectAll();
    } else {
        focusGrid();
    }
}

// The grid belongs to the dialog through its parent, so the returned pointer is for use only and
// must not be deleted by the caller.
DBGrid* SearchDialog::addResultGrid(std::function<void(int column)> onTitleClick) {
    auto* grid = new DBGrid(this);
    grid->setObjectName(QStringLiteral("DBGrid1"));
    grid->setDataset(&Query);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports the menu position relative to its viewport, so it is mapped from
    // there; mapping from the grid would shift the menu by the header and frame.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint& pos) { PopupMenu1->popup(grid->viewport()->mapToGlobal(pos)); });
    body()->addWidget(grid, 1);
    app::connect(grid, &DBGrid::titleClick, this, std::move(onTitleClick));
    app::connect(grid, &DBGrid::rowDoubleClicked, this, [this, grid] { B_OKClick(grid); });
    return grid;
}

}  // namespace forms
