// The oldest search dialog: the caller puts a statement with a string
// parameter named WordSearch into Query, sets ResultField (1-based) and
// WordSearch (whether to offer the search panel), and calls Open. The typed
// text, trimmed and in upper case, is bound to WordSearch with percent signs
// as the search mode asks. A click on a column title sorts by that column,
// alternating ascending and descending. One instance, F_PesquisaGlobal, is
// created at load and reused.
#pragma once

#include "forms/searchdialog.h"

#include "platform/db/variant.h"

#include <vector>

class QLabel;

namespace forms {
class DBGrid;
}

class TF_PesquisaGlobal : public forms::SearchDialog {
    Q_OBJECT
public:
    explicit TF_PesquisaGlobal(QWidget* parent = nullptr);
    ~TF_PesquisaGlobal() override;

    // Shows Query's rows modally. Returns the value of field ResultField of
    // the accepted row and keeps all its values for GetResults; Null when
    // cancelled. The query is closed when it returns.
    db::Variant Open();
    // The value at a 1-based position of the last accepted row; Null outside it.
    db::Variant GetResults(int index) const;

    // Binds WordSearch from the search box and reopens the query.
    virtual void B_PesquisaClick(QObject* Sender);
    // Toggling sort by the clicked column; a statement the database refuses
    // is reported as "Erro no filtro!" and the previous one comes back.
    virtual void DBGrid1TitleClick(int Column);

    int ResultField = 1;
    bool WordSearch = false;
    QWidget* TableForm = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool isSearchBox(QWidget* widget) const override;
    void searchBoxEnter() override;
    void Pesquisar1Click(QObject* Sender) override;

    QFrame* Panel1;
    QLabel* Label1;
    QLineEdit* Word_Search;
    QToolButton* B_Pesquisa;
    QRadioButton* RB_Conteudo;
    QRadioButton* RB_Iniciado;
    QRadioButton* RB_Finalizado;
    QMenu* PopupMenu2;
    QAction* Pesquisar2;
    forms::DBGrid* DBGrid1;

private:
    void bindWordSearch();
    std::vector<db::Variant> results_;
};

extern TF_PesquisaGlobal* F_PesquisaGlobal;
