// TF_PesquisaGlobal5 over the suite's cities, on both drivers, driven as a
// user would: typing, Enter, F3, Esc, clicks on titles and rows.
#include "tests/forms/forms_fixture.h"

#include "forms/dbgrid.h"
#include "forms/pesquisaglobal5.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

using formstest::whenModal;

// Cities of São Paulo with quoted aliases: the titles users see.
const std::string kCidadesSP =
    "select codigo \"Código\", descricao \"Município\", uf \"UF\" from korva_fin.cidade where uf = 'SP'";
// Every city, with plain column names.
const std::string kCidades = "select id_cidade, descricao, uf, codigo from korva_fin.cidade";

// One dialog serves a whole test and can be opened several times. Its Query keeps the statement
// text and parameters after Open returns, so the tests can check them from outside the callback as
// well.
class Pesquisa5Test : public formstest::FormsTest {
protected:
    void SetUp() override {
        FormsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        dialog = application->createForm<TF_PesquisaGlobal5>();
    }

    // Finds a part of the dialog by its object name. A name that is not found is recorded as a
    // failure here, with the name in the output.
    template <class T>
    T* child(const char* name) {
        T* w = dialog->findChild<T*>(name);
        EXPECT_TRUE(w) << name;
        return w;
    }
    forms::DBGrid* grid() { return child<forms::DBGrid>("DBGrid1"); }
    QLineEdit* box() { return child<QLineEdit>("Word_Search"); }
    void choose(const char* combo, const QString& text) {
        auto* c = child<QComboBox>(combo);
        const int i = c->findText(text);
        // ASSERT_GE leaves only this helper when the text is missing from the list; the combo box
        // then keeps its old entry and the calling test runs on.
        ASSERT_GE(i, 0) << text.toStdString();
        c->setCurrentIndex(i);
    }
    // Types text into the search box and presses Enter there.
    void search(const QString& text) {
        box()->setFocus();
        // Selecting the old text makes the typed text replace it, which matters to tests that
        // search twice in one dialog.
        box()->selectAll();
        formstest::typeText(box(), text);
        // Enter starts the search. If exactly one row is found the dialog accepts it and closes,
        // so code after search() must not assume that the dialog is still open.
        QTest::keyClick(box(), Qt::Key_Return);
    }
    // Runs Open with inside driving the dialog, which must end it.
    db::Variant open(const std::string& sql, int result, int field, int op, pgStyle style, const std::string& order,
                     std::function<void(TF_PesquisaGlobal5*)> inside) {
        // Open blocks until the dialog ends, so the driving function has to be registered first.
        // One that leaves the dialog open would keep Open from returning.
        whenModal<TF_PesquisaGlobal5>(std::move(inside));
        // result and field are column positions counted from 1, and op is the position in the
        // operator list, also from 1. With kCidadesSP, the arguments 1, 2, 3 return "Código",
        // preselect "Município" and choose "Contendo"; 4 is "=" and 5 is "<".
        return dialog->Open(sql, result, field, op, style, order);
    }
    std::vector<std::string> sql() { return dialog->Query.sql(); }
    static std::vector<std::string> sqlLines(TF_PesquisaGlobal5* d) { return d->Query.sql(); }
    int linesContaining(const std::string& text) {
        int n = 0;
        // Adds one for each line that contains the text, however often it occurs in that line.
        for (const std::string& l : dialog->Query.sql()) n += l.find(text) != std::string::npos;
        return n;
    }
    // Rows count from 0 here, while setRecNo and recNo count from 1: cell(2, ...) reads the record
    // selected by setRecNo(3).
    QString cell(int row, const char* field) {
        const int f = dialog->Query.fieldIndex(field);
        return QString::fromStdString(dialog->Query.valueAt(row, f).toString());
    }

    TF_PesquisaGlobal5* dialog = nullptr;
};

// Covers what Open prepares before the user does anything: the statement, the lists, the focus and
// the state of the buttons.
TEST_P(Pesquisa5Test, OpenWritesTheLayoutAndPreselects) {
    bool inside = false;
    // The order is given with spaces around it; in the statement it appears trimmed and in double
    // quotes.
    const db::Variant v = open(kCidadesSP, 1, 2, 3, pgWordSearch, " Município ", [&](TF_PesquisaGlobal5* d) {
        inside = true;
        // The caller's statement becomes a subselect, followed by two comment lines that mark the
        // places for the filter and the order. The filter marker is at index 3, so a filter line
        // added by a search is found at index 4.
        EXPECT_EQ(sql(), (std::vector<std::string>{"SELECT * FROM (", kCidadesSP, ")", "/* Clausula WHERE */",
                                                   "/* Clausula ORDER BY */", "ORDER BY \"Município\""}));
        EXPECT_EQ(d->Query.recordCount(), 645);
        EXPECT_EQ(cell(0, "Município"), QString("Adamantina"));
        // Tag is 1 in the search style and 0 in pgSingle, as
        // SingleStyleHidesThePanelAndStartsInTheGrid checks.
        EXPECT_EQ(d->Tag, 1);
        EXPECT_TRUE(child<QWidget>("Panel1")->isVisible());
        auto* columns = child<QComboBox>("ComboBox1");
        ASSERT_EQ(columns->count(), 3);
        EXPECT_EQ(columns->itemText(0), QString("Código"));
        EXPECT_EQ(columns->currentText(), QString("Município"));
        auto* ops = child<QComboBox>("ComboBox2");
        QStringList items;
        for (int i = 0; i < ops->count(); ++i) items << ops->itemText(i);
        // The order of this list matters: the op argument of Open selects an entry by its
        // position, so moving one would change what callers get.
        EXPECT_EQ(items, (QStringList{"Iniciado", "Finalizado", "Contendo", "=", "<", "<=", ">", ">=", "<>"}));
        EXPECT_EQ(ops->currentText(), QString("Contendo"));
        EXPECT_EQ(d->focusWidget(), box());
        EXPECT_FALSE(child<QToolButton>("B_Localiza")->isEnabled());
        // The search button follows the content of the box: enabled by the first character and
        // disabled again when the box is emptied.
        QTest::keyClicks(box(), "x");
        EXPECT_TRUE(child<QToolButton>("B_Localiza")->isEnabled());
        box()->clear();
        EXPECT_FALSE(child<QToolButton>("B_Localiza")->isEnabled());
        child<QToolButton>("B_Cancela")->click();
    });
    EXPECT_TRUE(inside);
    EXPECT_TRUE(v.isNull());
    // Open closes the query when it ends, although the statement text stays readable.
    EXPECT_FALSE(dialog->Query.active());
}

TEST_P(Pesquisa5Test, SearchFindingOneRowAcceptsIt) {
    // "Iniciado" searches for names that begin with the text. Both sides are put in upper case, so
    // "campinas" becomes the parameter "CAMPINAS%". Only one city matches, and the dialog returns
    // its code without a further key or click.
    const db::Variant v = open(kCidadesSP, 1, 2, 1, pgWordSearch, "", [&](TF_PesquisaGlobal5*) { search("campinas"); });
    EXPECT_EQ(v.toInt(), 3509502);
    EXPECT_EQ(sql()[3], "/* Clausula WHERE */");
    EXPECT_EQ(sql()[4], "WHERE Upper(\"Município\") LIKE :VALOR_PESQUISA");
    EXPECT_EQ(dialog->Query.paramByName("VALOR_PESQUISA").value().toString(), "CAMPINAS%");
}

TEST_P(Pesquisa5Test, SearchFindingSeveralRowsStaysOnTheFirstSilently) {
    int rows = 0, current = 0;
    const db::Variant v = open(kCidadesSP, 1, 2, 1, pgWordSearch, "Município", [&](TF_PesquisaGlobal5* d) {
        // Moves away from the first record, so that finding record 1 current after the search
        // shows that the search set the position.
        d->Query.setRecNo(5);
        search("São");
        rows = d->Query.recordCount();
        current = d->Query.recNo();
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(cell(0, "Município"), QString("São Bento do Sapucaí"));
        // After a search with several hits the focus goes to the grid, where the next key press,
        // Escape here, is handled.
        EXPECT_EQ(d->focusWidget(), grid());
        QTest::keyClick(grid(), Qt::Key_Escape);
    });
    EXPECT_GT(rows, 20);
    EXPECT_EQ(current, 1);
    EXPECT_TRUE(v.isNull());
    EXPECT_TRUE(responder->shown().empty());
}

TEST_P(Pesquisa5Test, SearchFindingNothingLeavesAnEmptyGrid) {
    const db::Variant v = open(kCidadesSP, 1, 2, 3, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        // With no hits the dialog stays open on an empty grid, unlike with a single hit, which it
        // accepts by itself.
        search("Cidade Que Não Existe");
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->Query.recordCount(), 0);
        EXPECT_EQ(grid()->model()->rowCount(), 0);
        QTest::keyClick(grid(), Qt::Key_Return);  // nothing to accept: the dialog ends without a value
    });
    EXPECT_TRUE(v.isNull());
}

TEST_P(Pesquisa5Test, QuoteInTheSearchTextIsFoundLiterally) {
    int rows = 0;
    std::vector<std::string> afterFirst;
    const db::Variant v = open(kCidadesSP, 1, 2, 3, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        // The apostrophe needs no escaping, because the text is sent as a parameter and the filter
        // line holds only the parameter's name.
        search("d'Oeste");
        rows = d->Query.recordCount();
        afterFirst = sql();
        // Narrows the seven hits to a single city, which ends the dialog. This is why the first
        // statement was saved in afterFirst beforehand.
        search("Bárbara d'O");
    });
    EXPECT_EQ(rows, scalar("select count(*) from korva_fin.cidade where uf = 'SP' and descricao like :p",
                           {{"p", "%d'Oeste"}})
                        .toInt());
    EXPECT_EQ(rows, 7);
    EXPECT_EQ(afterFirst[4], "WHERE Upper(\"Município\") LIKE :VALOR_PESQUISA");
    EXPECT_EQ(v.toInt(), 3545803);
    // "Contendo" puts a percent sign on both sides, and the upper-casing covers accented letters
    // as well.
    EXPECT_EQ(dialog->Query.paramByName("VALOR_PESQUISA").value().toString(), "%BÁRBARA D'O%");
}

TEST_P(Pesquisa5Test, CaseOptionsCompareAsChosen) {
    struct Case {
        const char* radio;
        const char* op;
        const char* typed;
        const char* filterLine;
        int rows;  // -1: one row, accepted
    };
    // The chosen radio button decides how column and text are compared: Lower or Upper around the
    // column, or the column as it is. In the third case "campinas" is compared unchanged with
    // "Campinas" and finds nothing, while the second case finds it through Upper.
    const Case cases[] = {
        {"RadioMinuscula", "Iniciado", "CAMPINAS", "WHERE Lower(\"Município\") LIKE :VALOR_PESQUISA", -1},
        {"RadioMaiuscula", "=", "campinas", "WHERE Upper(\"Município\") = :VALOR_PESQUISA", -1},
        {"RadioIdentico", "=", "campinas", "WHERE \"Município\" = :VALOR_PESQUISA", 0},
        {"RadioIdentico", "=", "Campinas", "WHERE \"Município\" = :VALOR_PESQUISA", -1},
    };
    for (const Case& c : cases) {
        // Stays at -1 if the search accepts its single hit and closes the dialog, because the
        // count is taken only while the dialog is still visible.
        int rows = -1;
        const db::Variant v = open(kCidadesSP, 1, 2, 1, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
            child<QRadioButton>(c.radio)->click();
            // Replaces the operator preselected by Open, so the op argument has no effect on this
            // search.
            choose("ComboBox2", c.op);
            search(c.typed);
            if (d->isVisible()) {
                rows = d->Query.recordCount();
                child<QToolButton>("B_Cancela")->click();
            }
        });
        EXPECT_EQ(sql()[4], c.filterLine) << c.radio << " " << c.typed;
        EXPECT_EQ(rows, c.rows) << c.radio << " " << c.typed;
        // A value is returned exactly in the cases where one row was found and accepted.
        EXPECT_EQ(v.isNull(), c.rows != -1) << c.radio << " " << c.typed;
    }
}

TEST_P(Pesquisa5Test, TwoSearchesLeaveOneFilterLineAndTitlesReplaceTheOrder) {
    std::vector<std::string> lines;
    open(kCidadesSP, 1, 2, 1, pgWordSearch, "Município", [&](TF_PesquisaGlobal5* d) {
        search("São");
        // The second search must replace the filter line of the first instead of adding another,
        // and the parameter must hold the new text.
        search("Santa");
        EXPECT_EQ(linesContaining("/* Clausula WHERE */"), 1);
        EXPECT_EQ(linesContaining("WHERE Upper"), 1);
        EXPECT_EQ(d->Query.paramByName("VALOR_PESQUISA").value().toString(), "SANTA%");
        // Title of "Código", clicked twice: one order line, ascending.
        QHeaderView* header = grid()->horizontalHeader();
        const int col = grid()->columnOfField("Código");
        // Clicks 5 pixels inside the left edge of the title. The second click on the same title
        // must leave the order ascending, not turn it round.
        for (int i = 0; i < 2; ++i)
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                              QPoint(header->sectionViewportPosition(col) + 5, header->height() / 2));
        lines = sql();
        EXPECT_LT(cell(0, "Código").toInt(), cell(1, "Código").toInt());
        // The filter is still in force after the order was changed.
        EXPECT_TRUE(cell(0, "Município").startsWith("Santa"));
        child<QToolButton>("B_Cancela")->click();
    });
    // Seven lines: the six written by Open plus the filter. The order by "Código" has taken the
    // place of the one by "Município".
    EXPECT_EQ(lines, (std::vector<std::string>{"SELECT * FROM (", kCidadesSP, ")", "/* Clausula WHERE */",
                                               "WHERE Upper(\"Município\") LIKE :VALOR_PESQUISA",
                                               "/* Clausula ORDER BY */", "ORDER BY \"Código\""}));
}

TEST_P(Pesquisa5Test, CancelEscapeAndClosingGiveNull) {
    // Each function ends the dialog in its own way and is passed to open as the driver. The dialog
    // is the same object in all five rounds.
    const std::vector<std::pair<const char*, std::function<void(TF_PesquisaGlobal5*)>>> ways = {
        {"B_Cancela", [this](TF_PesquisaGlobal5*) { child<QToolButton>("B_Cancela")->click(); }},
        {"Esc in the grid", [this](TF_PesquisaGlobal5*) {
             grid()->setFocus();
             QTest::keyClick(grid(), Qt::Key_Escape);
         }},
        {"Esc in the search box", [this](TF_PesquisaGlobal5*) { QTest::keyClick(box(), Qt::Key_Escape); }},
        {"menu Cancela", [this](TF_PesquisaGlobal5*) { child<QAction>("Cancela1")->trigger(); }},
        {"window closed", [](TF_PesquisaGlobal5* d) { d->close(); }},
    };
    for (const auto& [name, way] : ways) {
        const db::Variant v = open(kCidadesSP, 1, 2, 3, pgWordSearch, "", way);
        EXPECT_TRUE(v.isNull()) << name;
        EXPECT_FALSE(dialog->isVisible()) << name;
    }
}

TEST_P(Pesquisa5Test, AcceptingTheCurrentRow) {
    // Each function accepts the current row; the loop below makes record 3 current before calling
    // it.
    const std::vector<std::pair<const char*, std::function<void(TF_PesquisaGlobal5*)>>> ways = {
        {"Enter in the grid", [this](TF_PesquisaGlobal5*) {
             grid()->setFocus();
             QTest::keyClick(grid(), Qt::Key_Return);
         }},
        {"B_OK", [this](TF_PesquisaGlobal5*) { child<QToolButton>("B_OK")->click(); }},
        {"double click", [this](TF_PesquisaGlobal5*) {
             // Row index 2 is record 3, the one selected below, so the double click hits the row
             // whose name is expected.
             const QRect r = grid()->visualRect(grid()->model()->index(2, 1));
             QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, r.center());
         }},
    };
    for (const auto& [name, way] : ways) {
        QString expected;
        const db::Variant v = open(kCidadesSP, 2, 2, 3, pgWordSearch, "Município", [&](TF_PesquisaGlobal5* d) {
            // Not the first record, so a dialog that simply returned its first row would fail
            // here.
            d->Query.setRecNo(3);
            expected = cell(2, "Município");
            way(d);
        });
        // Makes sure that the comparison below is not between two empty texts.
        EXPECT_FALSE(expected.isEmpty()) << name;
        EXPECT_EQ(QString::fromStdString(v.toString()), expected) << name;
    }
}

TEST_P(Pesquisa5Test, SingleStyleHidesThePanelAndStartsInTheGrid) {
    // Field and operator are passed as in the other tests, but this style shows no search panel
    // and the grid has the focus from the start.
    const db::Variant v = open(kCidadesSP, 2, 2, 3, pgSingle, "Município", [&](TF_PesquisaGlobal5* d) {
        EXPECT_EQ(d->Tag, 0);
        EXPECT_FALSE(child<QWidget>("Panel1")->isVisible());
        EXPECT_FALSE(child<QToolButton>("B_Localiza")->isVisible());
        EXPECT_FALSE(child<QAction>("Pesquisar1")->isEnabled());
        EXPECT_EQ(d->focusWidget(), grid());
        QTest::keyClick(grid(), Qt::Key_F3);  // no search without the panel
        // Still the six lines written by Open, so F3 has not added a filter.
        EXPECT_EQ(sql().size(), 6u);
        // Enter returns column 2 of the first row, which is "Adamantina" in the order by name.
        QTest::keyClick(grid(), Qt::Key_Return);
    });
    EXPECT_EQ(QString::fromStdString(v.toString()), QString("Adamantina"));
}

TEST_P(Pesquisa5Test, RowidColumnsAreHiddenAndNotOffered) {
    const std::string sql =
        "select id_cidade \"ROWID\", descricao \"Município\", uf \"UF\" from korva_fin.cidade where uf = 'AC'";
    // The preselected field is column 1, the one named ROWID. It is hidden in the grid and left
    // out of the list, so two of the three columns are offered.
    open(sql, 2, 1, 1, pgWordSearch, "", [&](TF_PesquisaGlobal5*) {
        EXPECT_FALSE(grid()->isFieldVisible("ROWID"));
        EXPECT_TRUE(grid()->isFieldVisible("Município"));
        auto* columns = child<QComboBox>("ComboBox1");
        EXPECT_EQ(columns->count(), 2);
        EXPECT_EQ(columns->findText("ROWID"), -1);
        // The preselected entry was "ROWID"; the list moves on to the next column.
        EXPECT_EQ(columns->currentText(), QString("Município"));
        child<QToolButton>("B_Cancela")->click();
    });
}

TEST_P(Pesquisa5Test, PlainColumnNamesAndNumbersSearchOnEveryDriver) {
    // A number compared as text, and with its own type.
    const db::Variant byCodePrefix = open(kCidades, 1, 4, 1, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        EXPECT_EQ(d->Query.recordCount(), 5570);
        search("35095");  // Iniciado: only Campinas has a code starting with it
    });
    // The returned id is turned back into a code by a separate query, so the test does not depend
    // on how the ids were assigned.
    EXPECT_EQ(scalar("select codigo from korva_fin.cidade where id_cidade = :id", {{"id", byCodePrefix}}).toInt(),
              3509502);
    const db::Variant byName = open(kCidades, 4, 2, 4, pgWordSearch, "DESCRICAO", [&](TF_PesquisaGlobal5*) {
        // "RadioIdentico" leaves the column without Upper or Lower, which also lets a numeric
        // column be compared as a number in the next two searches.
        child<QRadioButton>("RadioIdentico")->click();
        search("Porto Alegre");
    });
    EXPECT_EQ(byName.toInt(), 4314902);
    const db::Variant byCode = open(kCidades, 2, 4, 4, pgWordSearch, "", [&](TF_PesquisaGlobal5*) {
        child<QRadioButton>("RadioIdentico")->click();
        search("3550308");
    });
    EXPECT_EQ(byCode.toString(), "São Paulo");
    int below = 0;
    // Operator 5 is "<". It finds many rows, so the dialog stays open and has to be cancelled
    // after the count is taken.
    open(kCidades, 2, 4, 5, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        child<QRadioButton>("RadioIdentico")->click();
        search("1100100");  // "<": compared as numbers
        below = d->Query.recordCount();
        child<QToolButton>("B_Cancela")->click();
    });
    // The same condition is run directly on the table to give the expected number.
    EXPECT_EQ(below, int(scalar("select count(*) from korva_fin.cidade where codigo < 1100100").toInt()));
}

TEST_P(Pesquisa5Test, FunctionKeyThreeSearches) {
    const db::Variant v = open(kCidadesSP, 1, 2, 1, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        // Typed without Enter, so no search has run when F3 is pressed in the grid; F3 takes the
        // text from the box even though the focus is elsewhere.
        QTest::keyClicks(box(), "Campinas");
        grid()->setFocus();
        QTest::keyClick(grid(), Qt::Key_F3);
        // If F3 does not end the dialog, closing it lets Open return, and the check on the value
        // then fails instead of the test waiting.
        if (d->isVisible()) d->close();
    });
    EXPECT_EQ(v.toInt(), 3509502);
}

TEST_P(Pesquisa5Test, DatabaseFailureDuringASearchKeepsTheDialogOpen) {
    std::vector<std::string> reported;
    // Takes the place of the application's handler, so a failure is collected in a list and opens
    // no dialog of its own over the search.
    application->setExceptionHandler([&](const std::exception& e) { reported.push_back(e.what()); });
    open(kCidadesSP, 1, 1, 4, pgWordSearch, "", [&](TF_PesquisaGlobal5* d) {
        child<QRadioButton>("RadioIdentico")->click();
        search("não é número");  // "=" on a numeric column
        EXPECT_TRUE(d->isVisible());
        // PostgreSQL refuses the comparison; SQLite finds no such number.
        if (isPostgres()) EXPECT_FALSE(d->Query.active());
        else EXPECT_EQ(d->Query.recordCount(), 0);
        // The dialog must still be usable after the failure: this valid code finds one row, which
        // ends the dialog.
        search("3509502");
    });
    if (isPostgres()) {
        // Exactly one report: the failed search is passed on once, and the valid search after it
        // adds none.
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find("invalid input syntax"), std::string::npos) << reported[0];
    } else {
        EXPECT_TRUE(reported.empty());
    }
}

TEST_P(Pesquisa5Test, TypedSqlAndQuotedNamesChangeNothingInTheStatement) {
    // A column whose title carries double quotes, and a search text that is SQL.
    const std::string sql =
        "select codigo \"Código\", descricao \"Nome \"\"Oficial\"\"\" from korva_fin.cidade where uf = 'AC'";
    std::vector<std::string> lines;
    int rows = -1;
    // The order is passed as the plain title. The dialog has to double the quotes again when it
    // writes the name into the filter and order lines, as the expected statement below shows.
    open(sql, 1, 2, 3, pgWordSearch, "Nome \"Oficial\"", [&](TF_PesquisaGlobal5* d) {
        EXPECT_EQ(child<QComboBox>("ComboBox1")->currentText(), QString("Nome \"Oficial\""));
        EXPECT_EQ(d->Query.recordCount(), 22);
        // Pasted into the statement, this text would close the string and add a condition that is
        // true for each row. As a parameter it is only a name to look for, and none of the 22
        // cities contains it.
        search("x') OR 1=1 OR ('a'='a");
        lines = sqlLines(d);
        rows = d->Query.recordCount();
        d->close();
    });
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"SELECT * FROM (", sql, ")", "/* Clausula WHERE */",
                                               "WHERE Upper(\"Nome \"\"Oficial\"\"\") LIKE :VALOR_PESQUISA",
                                               "/* Clausula ORDER BY */", "ORDER BY \"Nome \"\"Oficial\"\"\""}));
    // The text reaches the parameter whole, quotes included, changed only by the upper-casing and
    // the percent signs of "Contendo".
    EXPECT_EQ(dialog->Query.paramByName("VALOR_PESQUISA").value().toString(), "%X') OR 1=1 OR ('A'='A%");
}

FORMS_TEST_P_BOTH(Pesquisa5Test);

}  // namespace
