/*
 * Builds a window with a data grid over an in-memory SQLite database of 40 rules and 6 levels, and
 * gives tests the means to drive it with real key events and inspect what it paints. Setup runs
 * from database to queries to grid to visible, focused window, since each stage uses the one
 * before, and teardown goes the opposite way. The helpers find cells by zero-based row and column
 * object name, so a test need not know which view shows a column.
 */
#include "tests/widgets/grid_fixture.h"

#include "platform/app/formatting.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using widgets::EditorKind;

namespace {
// Numbers the databases so that successive tests in one process get distinct names: Grid_Test_1,
// Grid_Test_2 and so on.
int databaseSerial = 0;
}

void GridTest::SetUp() {
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));
    // Exceptions that reach the application's handler are collected as text, so a test can check
    // them afterwards.
    application.setExceptionHandler([this](const std::exception& e) { reported.push_back(e.what()); });

    handle = db::Session::defaultSession().open("sqlite", {{"DATABASE", ":memory:"}});
    database = std::make_unique<db::Database>("Grid_Test_" + std::to_string(++databaseSerial));
    database->attach(handle);
    database->execute(
        "create table regra (id integer primary key, selecionado varchar(1), nivel integer, uf varchar(2), "
        "inicio date, fim date, aliquota numeric(15,4), reducao numeric(15,4), nome varchar(60), expirada varchar(1))");
    database->execute("create table nivel (nivel integer primary key, descricao varchar(60))");
    const char* names[] = {"Município", "Estado", "CNAE", "NCM", "Estado e CNAE", "Geral"};
    for (int n = 1; n <= 6; ++n)
        database->execute("insert into nivel values (:n, :d)", {{"n", n}, {"d", names[n - 1]}});
    // Values follow from the id: levels cycle 1 to 6, so id 7 is level 1 again; odd ids are SP; id
    // 28 starts on 1 January, id 1 on the 2nd. Only id 1 has a rate above a thousand, and only id
    // 3 is expired.
    for (int i = 1; i <= 40; ++i)
        database->execute(
            "insert into regra values (:id, '0', :nivel, :uf, :inicio, null, :aliquota, :reducao, :nome, :exp)",
            {{"id", i},
             {"nivel", (i - 1) % 6 + 1},
             {"uf", i % 2 ? "SP" : "RJ"},
             {"inicio", db::DateTime::fromParts(2026, 1, i % 28 + 1)},
             {"aliquota", i == 1 ? 1234.5 : 17.5 + i},
             {"reducao", 60.0},
             {"nome", "Regra " + std::to_string(i)},
             {"exp", i == 3 ? "1" : "0"}});
    levels.setDatabase(database.get());
    levels.setSqlText("select nivel, descricao from nivel order by descricao");
    levels.open();
    rules.setDatabase(database.get());
    rules.setSqlText("select id, selecionado, nivel, uf, inicio, fim, aliquota, reducao, nome, expirada "
                     "from regra order by id");
    rules.open();
    rules.fieldByName("ALIQUOTA").displayFormat = "#,0.0000";

    window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    grid = new widgets::DataGrid(window.get());
    grid->setObjectName("Grd_Regra");
    layout->addWidget(grid);
    regra = grid->addBand("Regra", 0, true);
    vigencia = grid->addBand("Vigência", 180);
    valores = grid->addBand("Valores");
    grid->addColumn(regra, "View_RegraSELECIONADO", "", "SELECIONADO", EditorKind::CheckBox, 20);
    auto* nivel = grid->addColumn(regra, "View_RegraDESCRICAO_NIVEL", "Regra", "NIVEL", EditorKind::Lookup, 120);
    // displayColumn and sortColumn are indexes into columns: the description is shown, the level
    // number sorts. The list keeps a pointer to levels, which must outlive the grid.
    widgets::LookupSettings list;
    list.list = &levels;
    list.keyField = "NIVEL";
    list.columns = {{"DESCRICAO", "Descrição", 200}, {"NIVEL", "Nível", 40}};
    list.displayColumn = 0;
    list.sortColumn = 1;
    nivel->setLookup(list);
    grid->addColumn(regra, "View_RegraNIVEL", "Nível", "NIVEL", EditorKind::Text, 35)->setEditable(false);
    grid->addColumn(regra, "View_RegraUF", "UF Destino", "UF", EditorKind::ButtonText, 60)->capitals = true;
    grid->addColumn(vigencia, "View_RegraINICIO", "Inicial", "INICIO", EditorKind::Date, 60);
    grid->addColumn(vigencia, "View_RegraFIM", "Final", "FIM", EditorKind::DateTime, 60);
    grid->addColumn(valores, "View_RegraALIQUOTA", "Alíquota (%)", "ALIQUOTA", EditorKind::Text, 90);
    // Shows the same field as the column before it, but with its own format: two decimals instead
    // of the field's four.
    grid->addColumn(valores, "View_RegraALIQUOTA2", "Alíquota 2 casas", "ALIQUOTA", EditorKind::Text, 90)
        ->setDisplayFormat("#,0.00");
    grid->addColumn(valores, "View_RegraNOME", "Nome", "NOME", EditorKind::Text, 150);
    grid->addColumn(valores, "View_RegraEXPIRADA", "Expirada", "EXPIRADA", EditorKind::Text, 10)->setVisible(false);
    grid->setDataset(&rules);
    window->resize(900, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    grid->setFocus();
    QApplication::processEvents();
}

void GridTest::TearDown() {
    // The window goes first because its grid still points to both queries; they in turn close
    // before their database and its handle.
    window.reset();
    rules.close();
    levels.close();
    database->close();
    database.reset();
    db::Session::defaultSession().close(handle);
}

QModelIndex GridTest::cell(int row, const char* column) const {
    return grid->model()->index(row, grid->modelColumnOf(col(column)));
}

void GridTest::focusCell(int row, const char* column) {
    // Focus goes to the view that shows the column, while the current row is set through the main
    // view's selection model.
    grid->viewFor(col(column))->setFocus();
    grid->mainView()->selectionModel()->setCurrentIndex(
        cell(row, column), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QApplication::processEvents();
}

void GridTest::key(int k, Qt::KeyboardModifiers modifiers) {
    // Needs a focused widget, such as the one focusCell leaves; with an editor open, the key may
    // go there instead.
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key(k), modifiers);
    QApplication::processEvents();
}

void GridTest::typeInEditor(const QString& text) {
    // An editor based on QLineEdit must already be open. The text is typed but not confirmed: no
    // Enter is sent.
    auto* line = qobject_cast<QLineEdit*>(grid->editor());
    ASSERT_NE(line, nullptr);
    line->selectAll();
    QTest::keyClick(line, Qt::Key_Backspace);
    QTest::keyClicks(line, text);
}

QImage GridTest::grabView(const char* column) const {
    widgets::GridView* v = grid->viewFor(col(column));
    v->viewport()->repaint();
    return v->viewport()->grab().toImage();
}

QPoint GridTest::cellPixel(int row, const char* column) const {
    widgets::GridView* v = grid->viewFor(col(column));
    const QRect r = v->visualRect(cell(row, column));
    // The grabbed image is in device pixels, visualRect in logical ones. At ratio 2, a cell whose
    // left edge is 10 gives x = (10 + 2) * 2 = 24.
    const qreal ratio = v->viewport()->devicePixelRatioF();
    return QPoint(int((r.left() + 2) * ratio), int((r.top() + 2) * ratio));
}
