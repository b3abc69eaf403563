// The wait panel, the localizer's file, and the lookup combo box on its own.
#include "tests/widgets/grid_fixture.h"

#include "platform/widgets/localizer.h"
#include "platform/widgets/lookupcombo.h"
#include "platform/widgets/waitpanel.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

TEST(WaitPanel, ShowsTheCallersTextCentredAndFollowsResizes) {
    QWidget parent;
    parent.resize(1000, 500);
    widgets::WaitPanel panel(&parent);
    panel.resize(500, 100);
    parent.show();
    // Waits until the window is really on screen, so that visibility and geometry can be relied
    // on. The panel has to stay hidden although its parent is shown.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    EXPECT_FALSE(panel.isVisible());
    panel.showMessage("Excluindo os registros IBS selecionados...");
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.text(), QString("Excluindo os registros IBS selecionados..."));
    EXPECT_EQ(panel.findChild<QLabel*>("text")->text(), panel.text());
    // Centred in the parent: (1000 - 500) / 2 = 250 and (500 - 100) / 2 = 200.
    EXPECT_EQ(panel.geometry(), QRect(250, 200, 500, 100));
    parent.resize(800, 300);
    QApplication::processEvents();
    // The panel keeps its size and moves to the new centre: (800 - 500) / 2 = 150 and (300 - 100)
    // / 2 = 100.
    EXPECT_EQ(panel.pos(), QPoint(150, 100));
    panel.hide();
    EXPECT_FALSE(panel.isVisible());
}

// Tests that load translations from a file in a temporary folder. The localizer is one shared
// instance, so it is cleared after each test; otherwise a chosen language would reach the tests
// that follow.
class LocalizerFile : public ::testing::Test {
protected:
    void TearDown() override { widgets::Localizer::instance().clear(); }
    // Returns the path of the written file. The QFile is closed when it goes out of scope, so the
    // bytes are on disk before the caller loads them.
    QString write(const QByteArray& bytes) {
        const QString path = dir.filePath("traducao.ini");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
    widgets::Localizer& loc = widgets::Localizer::instance();
};

TEST_F(LocalizerFile, MissingFileIsNoFailure) {
    // A missing file is told by the return value alone. The localizer stays inactive and hands
    // texts back unchanged.
    EXPECT_FALSE(loc.loadFile(dir.filePath("nao_existe.ini")));
    EXPECT_FALSE(loc.isActive());
    EXPECT_EQ(loc.translate("Por favor, aguarde..."), QString("Por favor, aguarde..."));
}

TEST_F(LocalizerFile, SectionsInFileOrderAndTranslations) {
    // The line starting with a semicolon is skipped, and the blanks around the equals sign in "Sim
    // = Sí" belong to neither the key nor the translation.
    loc.loadFile(write("; translations of the grid\n"
                       "[Portuguese]\nPor favor, aguarde...=Por favor, aguarde...\n\n"
                       "[Spanish]\nPor favor, aguarde...=Por favor, espere...\nSim = Sí\n"
                       "[English]\nPor favor, aguarde...=Please wait...\n"));
    EXPECT_EQ(loc.languages(), (QStringList{"Portuguese", "Spanish", "English"}));
    loc.selectLanguage(1);
    EXPECT_EQ(loc.translate("Por favor, aguarde..."), QString("Por favor, aguarde..."));  // not active yet
    loc.setActive(true);
    EXPECT_EQ(loc.translate("Por favor, aguarde..."), QString("Por favor, espere..."));
    EXPECT_EQ(loc.translate("Sim"), QString("Sí"));
    // A text without an entry comes back as it is.
    EXPECT_EQ(loc.translate("Sem tradução"), QString("Sem tradução"));
    loc.selectLanguage(2);
    EXPECT_EQ(loc.translate("Por favor, aguarde..."), QString("Please wait..."));
    // Three sections give the indexes 0 to 2, so 3 is the first one out of range.
    EXPECT_THROW(loc.selectLanguage(3), std::out_of_range);
}

TEST_F(LocalizerFile, Latin1FileIsReadToo) {
    // A lone 0xF1 or 0xE3 followed by a plain letter is not valid UTF-8, so the bytes have to be
    // read as Latin-1 to give "Español" and "Não".
    loc.loadFile(write(QByteArray("[Espa\xf1ol]\nN\xe3o=No\n")));
    loc.selectLanguage(0);
    loc.setActive(true);
    EXPECT_EQ(loc.languages(), QStringList{"Español"});
    EXPECT_EQ(loc.translate("Não"), QString("No"));
}

TEST_F(LocalizerFile, DirectoryInPlaceOfTheFileThrows) {
    // A folder named like the file exists but is not a readable file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("pasta.ini"));
    // Unlike a missing file, something that exists but cannot be read is an error.
    EXPECT_THROW(loc.loadFile(dir.filePath("pasta.ini")), std::runtime_error);
}

// Datasets destroyed before the grid, its drop-down column and a bound
// combo box: each view lets go of them and stays usable, empty.
TEST_F(GridTest, DatasetDestroyedBeforeItsViews) {
    // Held by unique_ptr so that the test can destroy the datasets while the grid and the combo
    // box still point to them.
    auto shown = std::make_unique<db::Query>("Qr_Curta");
    shown->setDatabase(database.get());
    shown->setSqlText("select id, selecionado, nivel, uf, inicio, fim, aliquota, reducao, nome, expirada from regra");
    shown->open();
    auto list = std::make_unique<db::Query>("Qr_Lista");
    list->setDatabase(database.get());
    list->setSqlText("select nivel, descricao from nivel");
    list->open();
    grid->setDataset(shown.get());
    // The settings are taken out, given the new list and set again, so the key and the shown
    // columns stay as the fixture made them.
    widgets::LookupSettings settings = col("View_RegraDESCRICAO_NIVEL")->lookup();
    settings.list = list.get();
    col("View_RegraDESCRICAO_NIVEL")->setLookup(settings);
    widgets::LookupComboBox combo(window.get());
    combo.setLookup(settings);
    combo.bindField(shown.get(), "NIVEL");
    EXPECT_EQ(grid->model()->rowCount(), 40);
    EXPECT_FALSE(col("View_RegraDESCRICAO_NIVEL")->lookupText(db::Variant(1)).isEmpty());

    // The list goes first and the shown dataset second, so the column and the combo box lose their
    // list while the rows are still there.
    list.reset();
    shown.reset();
    EXPECT_EQ(grid->dataset(), nullptr);
    EXPECT_EQ(grid->model()->rowCount(), 0);
    EXPECT_EQ(col("View_RegraDESCRICAO_NIVEL")->lookup().list, nullptr);
    EXPECT_TRUE(col("View_RegraDESCRICAO_NIVEL")->lookupText(db::Variant(1)).isEmpty());
    EXPECT_EQ(combo.count(), 0);
    grid->grab();  // paints with nothing behind it
    combo.showPopup();
    combo.hidePopup();
    // The emptied grid must accept another dataset and fill itself again.
    grid->setDataset(&rules);
    EXPECT_EQ(grid->model()->rowCount(), 40);
}

TEST_F(GridTest, LookupComboBoxBoundToAField) {
    widgets::LookupComboBox combo(window.get());
    combo.setObjectName("LkC_Nivel");
    widgets::LookupSettings list;
    list.list = &levels;
    list.keyField = "NIVEL";
    list.columns = {{"DESCRICAO", "Descrição", 200}, {"NIVEL", "Nível", 40}};
    // An index into the columns above, so the list is sorted by NIVEL and shown row n holds level
    // n + 1.
    list.sortColumn = 1;
    combo.setLookup(list);
    combo.bindField(&rules, "NIVEL");
    EXPECT_EQ(combo.currentText(), QString("Município"));  // record 1, level 1
    rules.setRecNo(3);
    EXPECT_EQ(combo.keyValue().toInt(), 3);
    EXPECT_EQ(combo.currentText(), QString("CNAE"));
    // Choosing an entry writes to the bound dataset, which goes into Edit without the test asking
    // for it.
    combo.chooseShownRow(5);  // "Geral", level 6
    EXPECT_EQ(rules.state(), db::DatasetState::Edit);
    EXPECT_EQ(rules.fieldByName("NIVEL").asInteger(), 6);
    // A refused value is reported and the box shows the field again.
    rules.fieldByName("NIVEL").onValidate = [](db::Field&, const db::Variant&) {
        throw std::runtime_error("Nível não permitido");
    };
    combo.chooseShownRow(0);
    EXPECT_EQ(reported, std::vector<std::string>{"Nível não permitido"});
    // The box returns to 6, the value pending in the field, and not to the 3 stored in the record.
    EXPECT_EQ(combo.keyValue().toInt(), 6);
    rules.fieldByName("NIVEL").onValidate = nullptr;
    rules.cancel();
    // Cancelling brings back the record's own level, and the bound box follows without being told.
    EXPECT_EQ(combo.keyValue().toInt(), 3);
}

}  // namespace
