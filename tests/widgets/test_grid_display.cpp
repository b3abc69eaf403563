// What the grid shows: formatted cells, bands and widths, the fixed band,
// custom-draw colours, hidden columns, the lock overlay, the current row.
#include "tests/widgets/grid_fixture.h"

#include "platform/widgets/bandedheader.h"
#include "platform/widgets/localizer.h"

#include "platform/app/formatting.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Row is the zero-based grid row, column the object name of a grid column (not a field name), and
// shown the expected text in UTF-8.
struct TextCase {
    int row;
    const char* column;
    const char* shown;
};

class GridText : public GridTest, public ::testing::WithParamInterface<TextCase> {};

// Asks the model for the display text directly, so nothing has to be painted. The expected text
// goes through fromUtf8 because some of it has accents.
TEST_P(GridText, CellsShowFormattedValues) {
    const TextCase& c = GetParam();
    EXPECT_EQ(grid->model()->data(cell(c.row, c.column), Qt::DisplayRole).toString(), QString::fromUtf8(c.shown));
}

// One value can be shown in two ways: 1234.5 gets four decimals from the field's format and two
// from the column's own. In the same manner level 5 in row 4 reads "Estado e CNAE" in the lookup
// column and "5" in the plain one. The mark column gives no text, since its state is read through
// the check state role.
INSTANTIATE_TEST_SUITE_P(
    Cells, GridText,
    ::testing::Values(TextCase{0, "View_RegraALIQUOTA", "1.234,5000"},   // field format, pt_BR separators
                      TextCase{0, "View_RegraALIQUOTA2", "1.234,50"},    // the column's own format
                      TextCase{1, "View_RegraALIQUOTA", "19,5000"},
                      TextCase{1, "View_RegraALIQUOTA2", "19,50"},
                      TextCase{0, "View_RegraINICIO", "02/01/2026"},     // date without time
                      TextCase{0, "View_RegraFIM", ""},                  // null
                      TextCase{0, "View_RegraDESCRICAO_NIVEL", "Município"},  // lookup shows the list text
                      TextCase{4, "View_RegraDESCRICAO_NIVEL", "Estado e CNAE"},
                      TextCase{4, "View_RegraNIVEL", "5"},
                      TextCase{1, "View_RegraNOME", "Regra 2"},
                      TextCase{0, "View_RegraSELECIONADO", ""}));

TEST_F(GridTest, SeparatorsFollowTheModuleSettings) {
    app::applyLocaleFormats(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraALIQUOTA"), Qt::DisplayRole).toString(), "1,234.5000");
    // Nothing refreshes the grid between the two switches, so the text has to be formatted from
    // the current settings when it is asked for. A text kept from the first read would fail here.
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraALIQUOTA"), Qt::DisplayRole).toString(), "1.234,5000");
}

TEST_F(GridTest, NumbersAreRightAligned) {
    // The role may carry a vertical flag as well, so the value is masked before it is compared.
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraALIQUOTA"), Qt::TextAlignmentRole).toInt() & Qt::AlignRight,
              Qt::AlignRight);
    EXPECT_EQ(grid->model()->data(cell(0, "View_RegraNOME"), Qt::TextAlignmentRole).toInt() & Qt::AlignLeft,
              Qt::AlignLeft);
}

TEST_F(GridTest, ColumnsAreFoundByFieldNameAndName) {
    EXPECT_EQ(grid->columnByFieldName("nivel"), col("View_RegraDESCRICAO_NIVEL"));  // the first bound to it
    EXPECT_EQ(grid->columnByFieldName("UF"), col("View_RegraUF"));
    // An unknown field gives null instead of an exception.
    EXPECT_EQ(grid->columnByFieldName("NAO_EXISTE"), nullptr);
    EXPECT_EQ(grid->findChild<widgets::GridColumn*>("View_RegraNOME"), col("View_RegraNOME"));
}

TEST_F(GridTest, BandWidthIsSpreadOverItsColumns) {
    // "Vigência" is 180 wide over two columns of 60: each gets 90.
    EXPECT_EQ(grid->shownWidth(col("View_RegraINICIO")), 90);
    EXPECT_EQ(grid->shownWidth(col("View_RegraFIM")), 90);
    // The width above is what the grid works out; this one is what the view was really given,
    // looked up by the column's position in the model.
    EXPECT_EQ(grid->mainView()->columnWidth(grid->modelColumnOf(col("View_RegraFIM"))), 90);
    // Bands without a width keep the columns' own.
    EXPECT_EQ(grid->shownWidth(col("View_RegraNOME")), 150);
}

// The grid is two views over one model. Each hides the columns that the other shows, so the same
// cell index can be used with both, and the vertical scroll position has to be kept equal for the
// rows to line up.
TEST_F(GridTest, FixedBandStaysWhileTheRestScrolls) {
    widgets::GridView* fixed = grid->fixedView();
    widgets::GridView* main = grid->mainView();
    const int uf = grid->modelColumnOf(col("View_RegraUF"));
    const int nome = grid->modelColumnOf(col("View_RegraNOME"));
    EXPECT_TRUE(fixed->isVisible());
    EXPECT_FALSE(fixed->isColumnHidden(uf));
    EXPECT_TRUE(main->isColumnHidden(uf));
    EXPECT_TRUE(fixed->isColumnHidden(nome));
    // The window is made too narrow for the main columns. Otherwise there would be nothing to
    // scroll and the comparison below would prove nothing. Events are run so that the layout and
    // scroll ranges are settled before positions are taken.
    grid->window()->resize(420, 400);
    QApplication::processEvents();
    const QRect before = fixed->visualRect(cell(0, "View_RegraUF"));
    const int nomeBefore = main->visualRect(cell(0, "View_RegraNOME")).left();
    ASSERT_GT(main->horizontalScrollBar()->maximum(), 0);
    main->horizontalScrollBar()->setValue(main->horizontalScrollBar()->maximum());
    QApplication::processEvents();
    EXPECT_EQ(fixed->visualRect(cell(0, "View_RegraUF")), before);
    EXPECT_LT(main->visualRect(cell(0, "View_RegraNOME")).left(), nomeBefore);
    // Both parts scroll down together.
    main->verticalScrollBar()->setValue(10);
    EXPECT_EQ(fixed->verticalScrollBar()->value(), 10);
}

TEST_F(GridTest, RowsHaveOneFixedHeight) {
    for (widgets::GridView* v : {grid->fixedView(), grid->mainView()}) {
        EXPECT_EQ(v->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
        // Row 39 is the last of the 40 rows, so the first and the last are compared here.
        EXPECT_EQ(v->rowHeight(0), v->rowHeight(39));
    }
    // Both views must use the same height, or the two halves of a row would drift apart further
    // down.
    EXPECT_EQ(grid->fixedView()->rowHeight(0), grid->mainView()->rowHeight(0));
}

TEST_F(GridTest, HiddenColumnsAreNeitherShownNorVisited) {
    const int exp = grid->modelColumnOf(col("View_RegraEXPIRADA"));
    EXPECT_TRUE(grid->mainView()->isColumnHidden(exp));
    EXPECT_TRUE(grid->fixedView()->isColumnHidden(exp));
    // NOME is the last shown column, so Tab from it wraps to the first column of the next row and
    // does not stop on the hidden one.
    focusCell(0, "View_RegraNOME");
    key(Qt::Key_Tab);
    EXPECT_EQ(grid->currentRow(), 1);
    EXPECT_EQ(grid->currentColumn(), col("View_RegraSELECIONADO"));
    // A hidden column shows again when asked to.
    col("View_RegraEXPIRADA")->setVisible(true);
    // The model position taken at the start still holds, because showing or hiding a column does
    // not renumber the model.
    EXPECT_FALSE(grid->mainView()->isColumnHidden(exp));
}

TEST_F(GridTest, CustomDrawColoursReachThePaintedCell) {
    const QColor red(255, 0, 0), grey(240, 240, 240), navy(0, 0, 128);
    std::vector<widgets::CellInfo> seen;
    grid->setCustomDrawCell([&](const widgets::CellInfo& info, widgets::CellStyle& style) {
        // Calls are recorded as they come, so the test can look afterwards for one made for the
        // selected row.
        seen.push_back(info);
        const int row = info.row;
        const bool expired = rules.valueAt(row, rules.fieldIndex("EXPIRADA")).toString() == "1";
        if (expired) style.text = red;
        // Selection is decided after the expired colour and returns early: white replaces red on a
        // selected expired row, and the grey below cannot cover the navy.
        if (info.selected) {
            style.background = navy;
            style.text = Qt::white;
            return;
        }
        const int level = int(rules.valueAt(row, rules.fieldIndex("NIVEL")).toInt());
        // Level 1 in row 0 leaves the background alone, level 2 in row 1 turns it grey, and both
        // are compared as pixels below.
        if (info.column->fieldName() == "UF" && level >= 2) style.background = grey;
    });
    // Makes row 5 the selected one before the pictures are taken. It must show as navy in the
    // fixed and the main view alike.
    focusCell(5, "View_RegraNOME");
    const QImage fixedImage = grabView("View_RegraUF");
    EXPECT_EQ(fixedImage.pixelColor(cellPixel(1, "View_RegraUF")), grey);       // level 2
    EXPECT_NE(fixedImage.pixelColor(cellPixel(0, "View_RegraUF")), grey);       // level 1
    EXPECT_EQ(fixedImage.pixelColor(cellPixel(5, "View_RegraUF")), navy);       // the current row
    const QImage mainImage = grabView("View_RegraNOME");
    EXPECT_EQ(mainImage.pixelColor(cellPixel(5, "View_RegraNOME")), navy);
    // The hook was asked with what it needs, and the delegate agrees with the paint.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& i) { return i.selected && i.row == 5; }));
    // cellStyle gives the hook's answer outside a paint. Row 2 is expired but not current, so its
    // red is not replaced by the white of the selection. Row 1 is neither, and keeps the palette's
    // text colour.
    EXPECT_EQ(grid->cellStyle(2, col("View_RegraNOME")).text, red);             // expired row
    EXPECT_EQ(grid->cellStyle(1, col("View_RegraNOME")).text, grid->palette().color(QPalette::Text));
    EXPECT_EQ(grid->cellStyle(1, col("View_RegraUF")).background, grey);
}

TEST_F(GridTest, FailingCustomDrawIsReportedNotThrownIntoQt) {
    // The hook throws for whatever cell it is asked about. Qt does not support exceptions leaving
    // its event handlers, so the grid has to catch them while painting and hand them to the
    // reporter.
    grid->setCustomDrawCell([](const widgets::CellInfo&, widgets::CellStyle&) { throw std::runtime_error("pintura"); });
    EXPECT_NO_THROW(grabView("View_RegraNOME"));
    // Events are run before counting, so a report that arrives through the event loop is included,
    // and so is an unwanted second one.
    QApplication::processEvents();
    EXPECT_EQ(reported, std::vector<std::string>{"pintura"});  // once, not once per cell
}

TEST_F(GridTest, HeaderShowsBandsInTheirColours) {
    const QColor blue(85, 170, 255);
    vigencia->setHeaderColor(blue);
    QFont verdana("Verdana");
    verdana.setPixelSize(11);
    vigencia->setHeaderFont(verdana);
    // The cast is not checked at run time; it relies on the main view having a BandedHeader
    // installed as its horizontal header.
    auto* header = static_cast<widgets::BandedHeader*>(grid->mainView()->horizontalHeader());
    ASSERT_GT(header->bandRowHeight(), 0);
    // The band's font was changed after the header was built, so its height must have been brought
    // in line with the new size hint.
    EXPECT_EQ(header->height(), header->sizeHint().height());
    header->viewport()->repaint();
    const QImage image = header->viewport()->grab().toImage();
    const int inicio = grid->modelColumnOf(col("View_RegraINICIO"));
    // A point three pixels inside the section. The same x serves both rows: y = 3 falls in the
    // band row, and bandRowHeight() + 3 in the caption row beneath it, so a band row of 20 would
    // give 23.
    const int x = header->sectionViewportPosition(inicio) + 3;
    EXPECT_EQ(image.pixelColor(x, 3), blue);                              // band row
    EXPECT_EQ(image.pixelColor(x, header->bandRowHeight() + 3), blue);    // column caption row
    const int nome = grid->modelColumnOf(col("View_RegraNOME"));
    // NOME belongs to another band, so the colour must stop at the columns of its own band.
    EXPECT_NE(image.pixelColor(header->sectionViewportPosition(nome) + 3, header->bandRowHeight() + 3), blue);
}

TEST_F(GridTest, TitleClickNamesTheColumnAndBandsTakeNoClick) {
    QSignalSpy spy(grid, &widgets::DataGrid::titleClicked);
    auto* header = static_cast<widgets::BandedHeader*>(grid->mainView()->horizontalHeader());
    const int nome = grid->modelColumnOf(col("View_RegraNOME"));
    // The middle of the section is used because a press near its edge could be taken by Qt as the
    // start of a column resize.
    const int x = header->sectionViewportPosition(nome) + header->sectionSize(nome) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->bandRowHeight() + 4));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<widgets::GridColumn*>(), col("View_RegraNOME"));
    // Same x as before, now in the band row. The count staying at 1 shows that the height of the
    // click alone decides.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, 3));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(GridTest, CurrentRowFollowsTheDatasetBothWays) {
    // Record numbers start at 1 and grid rows at 0, so record 17 is row 16. The same offset holds
    // the other way: focusing row 4 gives record 5, and clicking row 7 gives record 8.
    rules.setRecNo(17);
    EXPECT_EQ(grid->currentRow(), 16);
    ASSERT_TRUE(rules.locate("NOME", db::Variant("Regra 30")));
    EXPECT_EQ(grid->currentRow(), 29);
    focusCell(4, "View_RegraNOME");
    EXPECT_EQ(rules.recNo(), 5);
    QTest::mouseClick(grid->mainView()->viewport(), Qt::LeftButton, {},
                      grid->mainView()->visualRect(cell(7, "View_RegraNOME")).center());
    EXPECT_EQ(rules.recNo(), 8);
    // Reopening keeps the grid on the dataset's record.
    rules.close();
    rules.open();
    // The reopened dataset stands on its first record, and the grid follows it instead of going
    // back to row 7.
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->model()->rowCount(), 40);
}

TEST_F(GridTest, LockShowsTheWaitTextInsteadOfCells) {
    // A red background makes it possible to tell from one pixel whether cells are being painted.
    grid->setCustomDrawCell([](const widgets::CellInfo&, widgets::CellStyle& s) { s.background = Qt::red; });
    EXPECT_EQ(grabView("View_RegraNOME").pixelColor(cellPixel(1, "View_RegraNOME")), QColor(Qt::red));
    auto* overlay = grid->findChild<QLabel*>("lockOverlay");
    ASSERT_NE(overlay, nullptr);
    grid->lock();
    // Locked twice on purpose, so that one unlock must not be enough to bring the cells back.
    grid->lock();
    EXPECT_TRUE(grid->isLocked());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_EQ(overlay->text(), QString("Por favor, aguarde..."));
    EXPECT_NE(grabView("View_RegraNOME").pixelColor(cellPixel(1, "View_RegraNOME")), QColor(Qt::red));
    EXPECT_FALSE(grid->showEditor());
    grid->unlock();
    EXPECT_TRUE(overlay->isVisible());  // locks nest
    grid->unlock();
    EXPECT_FALSE(overlay->isVisible());
    // The red returns, so the custom-draw hook is still in place after the lock.
    EXPECT_EQ(grabView("View_RegraNOME").pixelColor(cellPixel(1, "View_RegraNOME")), QColor(Qt::red));
}

TEST_F(GridTest, DisabledDatasetControlsLockTheGrid) {
    auto* overlay = grid->findChild<QLabel*>("lockOverlay");
    rules.disableControls();
    EXPECT_TRUE(grid->isLocked());
    EXPECT_TRUE(overlay->isVisible());  // at once: the dataset tells the grid
    // Rows go away under the disabled dataset; painting must not read them.
    rules.setRecNo(40);
    rules.remove();
    grid->refresh();
    EXPECT_NO_FATAL_FAILURE(grabView("View_RegraNOME"));
    // The disables are counted: 1 from above, 2 here, then 1 after the first enable and 0 after
    // the second, which is when the overlay goes.
    rules.disableControls();  // nested: still locked after one enable
    rules.enableControls();
    EXPECT_TRUE(overlay->isVisible());
    rules.enableControls();
    EXPECT_FALSE(overlay->isVisible());
    // The removal is taken over once the controls are enabled again: 40 rows become 39.
    EXPECT_EQ(grid->model()->rowCount(), 39);
}

TEST_F(GridTest, LockTextGoesThroughTheLocalizer) {
    widgets::Localizer& loc = widgets::Localizer::instance();
    loc.loadText("[Português]\nPor favor, aguarde...=Por favor, aguarde...\n"
                 "[Español]\nPor favor, aguarde...=Por favor, espere...\n");
    // Languages are numbered from 0 in the order of their sections, so 1 is the Spanish one. The
    // Portuguese text is the key in both sections.
    loc.selectLanguage(1);
    loc.setActive(true);
    grid->lock();
    EXPECT_EQ(grid->findChild<QLabel*>("lockOverlay")->text(), QString("Por favor, espere..."));
    // The localizer is one instance shared by the whole program, so the language is dropped here,
    // and the grid must return to the untranslated text.
    loc.clear();
    EXPECT_EQ(grid->lockText(), QString("Por favor, aguarde..."));
}

}  // namespace
