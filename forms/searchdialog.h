// What the search dialogs share.
//
// SearchDialog: the modal dialog with the white toolbar strip, the button row
// ToolBar2 (B_OK, B_Cancela, ToolButton2, Panel2, the search button of the
// variant, B_Tabela), the query "Query" on "Data_Base" and the popup menu
// PopupMenu1 (Pesquisar1 F3, OK1 Enter, Cancela1 Esc). Keys: Esc cancels,
// F3 searches, Enter in the search box runs the search box's action and
// Enter anywhere else accepts the current row.
//
// ColumnSearchDialog adds the search panel Panel1 (column, comparison, value,
// upper/lower/as-typed case) and the search itself: the statement's filter
// line is rewritten and the typed value is bound as a parameter, so nothing
// typed ever becomes statement text.
//
// The dialogs are created once and reused; every event handler runs in the
// application guard, so a database failure during a search goes to the
// exception handler and the dialog stays open. GUI thread only.
#pragma once

#include "forms/statement.h"
#include "forms/toolbar.h"

#include "platform/db/query.h"

#include <QDialog>
#include <QStringList>

#include <functional>

#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;
class QRadioButton;
class QVBoxLayout;

namespace forms {

class DBGrid;

class KeyPreview;

class SearchDialog : public QDialog {
    Q_OBJECT
public:
    ~SearchDialog() override;

    db::Query Query{"Query"};
    // The style of the current search: 1 with the search panel, 0 without.
    int Tag = 0;

    virtual void B_OKClick(QObject* Sender);
    virtual void B_CancelaClick(QObject* Sender);

protected:
    SearchDialog(QWidget* parent, const QString& name, const QString& caption, QSize clientSize);

    // Below the toolbar strip.
    QVBoxLayout* body() const { return body_; }
    // The result grid over Query, added to the body: named "DBGrid1", with the
    // dialog's popup menu; a title click goes to onTitleClick, a double click accepts.
    DBGrid* addResultGrid(std::function<void(int column)> onTitleClick);
    // Puts the variant's search button after Panel2.
    void addSearchButton(QToolButton* button);
    // The search box of the variant: Enter there runs searchBoxEnter().
    virtual bool isSearchBox(QWidget* widget) const = 0;
    virtual void searchBoxEnter() = 0;
    // F3 and Pesquisar1.
    virtual void Pesquisar1Click(QObject* Sender) = 0;

    ToolBarPanel* Panel_ToolBar;
    QFrame* Panel_TopToolBar;
    QFrame* Bevel_Panel;
    ToolRow* ToolBar2;
    QToolButton* B_OK;
    QToolButton* B_Cancela;
    QFrame* ToolButton2;
    QFrame* Panel2;
    QToolButton* B_Tabela;
    QMenu* PopupMenu1;
    QAction* Pesquisar1;
    QAction* N1;
    QAction* OK1;
    QAction* Cancela1;

private:
    bool previewKey(QKeyEvent& event);

    QVBoxLayout* body_;
};

// How a column-search variant behaves.
struct SearchTraits {
    QStringList comparisons;
    QString searchButtonName;
    QString searchButtonCaption;
    bool searchAlwaysEnabled = false;  // else enabled while the search box is not empty
    bool acceptSingleRow = true;       // one row accepted at once, several stop silently
};

// The comparisons in the order TF_PesquisaGlobal5 and the report variant list
// them ("Iniciado" first), with the "&Localizar" button: their traits.
SearchTraits localizarTraits();

// One searchable column of the open query.
struct SearchColumn {
    std::string name;
    db::FieldType type = db::FieldType::Unknown;
};

class ColumnSearchDialog : public SearchDialog {
    Q_OBJECT
public:
    // The comparison and the bound value for one search (see forms::Predicado).
    Predicate Predicado(const std::string& operador, const std::string& valor) const {
        return forms::Predicado(operador, valor);
    }
    // Runs the search: rewrites the filter line, reopens the query and, where
    // the variant accepts a single row, accepts it or stops silently on more.
    virtual void B_LocalizaClick(QObject* Sender);

protected:
    ColumnSearchDialog(QWidget* parent, const QString& name, const QString& caption, QSize clientSize,
                       const SearchTraits& traits);

    // Closes the query, writes the layout around the caller's statement
    // ("SELECT * FROM (", it, ")", the two marks, and "ORDER BY" the order
    // column when one is given) and opens it.
    void openLayout(const std::string& sql, const std::string& orderField = {});
    // Sorts by the column of a title click (ascending; the filter stays).
    void sortByTitle(const QString& fieldName);
    // Shows the dialog modally; the value of column resultField (1-based) of
    // the accepted row, or Null when it was cancelled or the grid is empty.
    db::Variant acceptedValue(int resultField);

    // Shows or hides the search panel and its button for a style; sets Tag.
    void applyStyle(pgStyle style);
    // Fills ComboBox1 with columns and selects entry defaultField (1-based);
    // ComboBox2 gets entry defaultOperator (1-based). Out-of-range choices fall back to the first entry.
    void fillColumns(const std::vector<SearchColumn>& columns, int defaultField);
    void selectOperator(int defaultOperator);
    // Conditions added after the filter line (the report variant's active state).
    virtual std::vector<std::string> extraConditions() { return {}; }
    // The statement the search starts from is the current one; the report variant rewrites it first.
    virtual void beforeSearch() {}
    virtual void focusGrid() = 0;

    bool isSearchBox(QWidget* widget) const override;
    void searchBoxEnter() override;
    void Pesquisar1Click(QObject* Sender) override;
    void showEvent(QShowEvent* event) override;

    QFrame* Panel1;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLineEdit* Word_Search;
    QRadioButton* RadioMaiuscula;
    QRadioButton* RadioMinuscula;
    QRadioButton* RadioIdentico;
    QToolButton* searchButton_;  // B_Localiza or B_Pesquisa
    QMenu* PopupMenu2;
    QAction* Localizar1;
    std::vector<SearchColumn> columns_;
    SearchTraits traits_;
};

// Closes a query when the scope ends (also on failure).
struct QueryCloser {
    db::Query& query;
    ~QueryCloser() { query.close(); }
};

// The field names and types of an open dataset.
std::vector<SearchColumn> columnsOf(db::Dataset& dataset);

}  // namespace forms
