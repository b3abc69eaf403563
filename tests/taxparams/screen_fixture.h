// The parameter screen driven through the module's exports, on both drivers.
//
// Each test loads the module (which makes the QApplication), gets a fresh
// suite database with a few demo rules per tax, writes the session rows,
// calls DBSync and opens the screen modeless. A second connection to the
// same database plays "another user". Message boxes are answered by a
// scripted responder; failures the module reports land in `errors`.
#pragma once

#include "taxparams/U_ParametrosIBS_CBS_IS.h"

#include "platform/app/messages.h"
#include "platform/db/database.h"
#include "tests/support/suitetest.h"

#include <QPointer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class QToolButton;

namespace widgets {
class DataGrid;
class LookupComboBox;
}

namespace screentest {

// A failure the module reported: the raw text and what the user was shown.
struct Reported {
    std::string technical;
    std::string shown;
};

class ScreenTest : public ::testing::TestWithParam<std::string> {
protected:
    static constexpr int kRulesPerTax = 12;

    void SetUp() override;
    void TearDown() override;

    TF_ParametrosIBS_CBS_IS& screen() { return *screen_; }
    db::Query& ds(const char* name);
    QToolButton* button(const char* name);
    // Clicks a button of the screen as the user does.
    void click(const char* name);
    bool enabled(const char* name);
    void showTab(const char* tabName);
    widgets::DataGrid* grid(const char* name);
    // Ticks or unticks the mark of a row of a rule grid by clicking its box.
    void clickMark(const char* gridName, int row);

    // ---- a rule grid driven as a user does, on the grid's current row.
    // Columns by object name ("View_IBSUF_DESTINO").
    // Makes the column current (the grid takes the focus) and opens its editor with F2.
    QWidget* openCell(const char* gridName, const char* column);
    // Replaces the text of the cell's editor by typed keys; the editor stays open.
    void typeInCell(const char* gridName, const char* column, const QString& text);
    // Types, then Tab: the value goes into the row and the next cell becomes current.
    void enterInCell(const char* gridName, const char* column, const QString& text);
    // Opens the cell's drop-down (F4), moves to the entry whose first list
    // column shows text and takes it with Enter.
    void chooseInCell(const char* gridName, const char* column, const QString& text);
    // The same with a drop-down of its own (a dialog's lookup).
    void chooseInCombo(widgets::LookupComboBox* combo, const QString& text);
    // Opens the cell's search and answers the search dialog: the text typed in
    // its search box and Enter (Enter again on the result grid when several
    // rows were found). The search opens by a click on the cell's button, or
    // by F3 or Ctrl+Enter typed in the cell. Returns false when no dialog opened.
    enum class SearchBy { Button, F3, CtrlEnter };
    bool searchInCell(const char* gridName, const char* column, const QString& searchText,
                      SearchBy by = SearchBy::Button);
    // The text the grid shows in a column of the dataset's current row.
    QString cellText(const char* gridName, const char* column);
    // The object name of the grid's current column.
    QString currentColumn(const char* gridName);

    // "Another user": statements on a second connection to the same database.
    db::Variant scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values = {});
    int64_t exec(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values = {});

    // Texts of the messages shown since the last clear, of one kind.
    std::vector<QString> shown(app::MessageKind kind) const;
    // The failures the module reported (through its error dialog).
    std::vector<Reported> errors;

    bool moduleLoaded = false;  // a test skipped before loading has nothing to undo
    std::unique_ptr<testsupport::SuiteDatabase> suite;
    db::Handle* handle = nullptr;
    db::Handle* otherHandle = nullptr;
    std::unique_ptr<db::Database> other;
    std::unique_ptr<app::MessageResponder> responder;
    QPointer<TF_ParametrosIBS_CBS_IS> screen_;
};

#define SCREEN_TEST_BOTH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::Values("sqlite", "postgres"), \
                             [](const auto& info) { return info.param; })

}  // namespace screentest
