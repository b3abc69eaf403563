// Opening the screen, its tabs, the rule buttons and what they do to the
// rule datasets, the write of a rule and refreshing.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/waitpanel.h"

#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace screentest {
namespace {

using db::DatasetState;

// Shared base of the tests below. It adds only a reader for a whole key column; the dataset,
// button, grid and SQL helpers come from ScreenTest, as does the errors list that most tests check
// at the end.
class Screen : public ScreenTest {
protected:
    // Keys of a rule dataset in its row order.
    std::vector<int64_t> keys(const char* dataset, const char* keyField) {
        db::Query& q = ds(dataset);
        std::vector<int64_t> out;
        // The column is looked up once, then each row is read by position from 0 to recordCount()
        // - 1. An empty dataset gives an empty vector.
        const int col = q.fieldIndex(keyField);
        for (int r = 0; r < q.recordCount(); ++r) out.push_back(q.valueAt(r, col).toInt());
        return out;
    }
};
// The tests are parameterised. GetParam() tells which database a run uses, and the tests that
// install a limit on the rates ask it because the two databases need different statements.
SCREEN_TEST_BOTH(Screen);

// The order of the steps matters. Everything said about closed datasets is checked before another
// tab is shown, then the IS tab, then CBS, whose first showing opens its datasets.
TEST_P(Screen, OpensOnTheIbsTabWithItsRulesNewestFirst) {
    auto* tabs = screen().findChild<QTabWidget*>("PgC_Parametros");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->currentWidget()->objectName(), "TbS_IBS");
    const QStringList captions = {"IBS", "CBS", "IS", QString::fromUtf8("Parâmetros Gerais")};
    for (int i = 0; i < captions.size(); ++i) EXPECT_EQ(tabs->tabText(i), captions[i]);
    EXPECT_TRUE(tabs->tabBar()->font().bold());
    EXPECT_TRUE(screen().windowState() & Qt::WindowMaximized);

    // The dataset is measured against the table itself: the same number of rows means that no
    // stored rule is left out, and the first row must hold the highest key.
    const std::vector<int64_t> ibs = keys("Qr_IBS", "ID_PARAMETROS_IBS");
    EXPECT_EQ(int64_t(ibs.size()), scalar("select count(*) from korva_fis.parametros_ibs").toInt());
    // Two rows are the least that can show an order, and front() needs at least one.
    ASSERT_GE(ibs.size(), 2u);
    EXPECT_EQ(ibs.front(), scalar("select max(id_parametros_ibs) from korva_fis.parametros_ibs").toInt());
    // Walking the vector backwards must give rising keys, so keys 7, 5, 2 are read as 2, 5, 7 and
    // pass.
    EXPECT_TRUE(std::is_sorted(ibs.rbegin(), ibs.rend())) << "newest first";
    // IBS rates are shown with four decimals, while the CBS rate checked further down has two.
    EXPECT_EQ(ds("Qr_IBS").fieldByName("ALIQUOTA_UF").displayFormat, "#,0.0000");

    for (const char* open : {"Qr_IBS", "Qr_RegraIBS", "Qr_Config", "Qr_CNAE", "Qr_cClassiTrib"})
        EXPECT_TRUE(ds(open).active()) << open;
    // CBS loads the first time its tab is shown; the conflict texts are never opened.
    for (const char* closed : {"Qr_CBS", "Qr_RegraCBS", "Q_RegraExistente_IBS", "Q_RegraExistente_CBS"})
        EXPECT_FALSE(ds(closed).active()) << closed;

    // Toolbar: close right after refresh, then the copy button; no print or chart.
    QToolButton* localiza = button("B_Localiza");
    QToolButton* sair = button("B_Sair");
    QToolButton* copiar = button("b_detalhe");
    EXPECT_LT(localiza->geometry().x(), sair->geometry().x());
    EXPECT_LT(sair->geometry().x(), copiar->geometry().x());
    EXPECT_EQ(copiar->text(), "&Copiar");
    EXPECT_TRUE(copiar->isEnabled());
    EXPECT_FALSE(button("b_imprime")->isVisible());
    EXPECT_FALSE(button("b_grafico")->isVisible());
    EXPECT_FALSE(screen().findChild<QWidget*>("Pn_StatusMensagem")->isVisible());

    showTab("TbS_IS");
    auto* aviso = screen().findChild<QLabel*>("Lbl_AvisoIS");
    ASSERT_NE(aviso, nullptr);
    EXPECT_TRUE(aviso->text().startsWith(QString::fromUtf8("A implementação referente ao Imposto Seletivo (IS)")));
    // Moving to a tab other than CBS must not load the CBS rules.
    EXPECT_FALSE(ds("Qr_CBS").active());

    showTab("TbS_CBS");
    const std::vector<int64_t> cbs = keys("Qr_CBS", "ID_PARAMETROS_CBS");
    EXPECT_EQ(int64_t(cbs.size()), scalar("select count(*) from korva_fis.parametros_cbs").toInt());
    EXPECT_TRUE(std::is_sorted(cbs.rbegin(), cbs.rend()));
    EXPECT_TRUE(ds("Qr_RegraCBS").active());
    EXPECT_EQ(ds("Qr_CBS").fieldByName("ALIQUOTA").displayFormat, "#,0.00");
    EXPECT_TRUE(errors.empty());
}

// Prepares the first three rules straight in the database, reloads the tab and checks the fields
// worked out on reading: EXPIRADA from the end of the classification's validity and the text of
// the taxable base.
TEST_P(Screen, RowsReadShowTheExpiryOfTheirClassificationAndTheBaseText) {
    const db::DateTime today = DataHoraServidor().date();
    struct Case {
        db::Variant end;  // end of the classification's validity
        int expirada;
    };
    // 86400000 ms is 24 x 60 x 60 x 1000, one day. So the cases are an end yesterday, which has
    // expired, an end today, which still counts as valid, and no end at all, which does not
    // expire.
    const Case cases[] = {{db::DateTime{today.msecs - 86400000}, 1}, {today, 0}, {db::Variant(), 0}};
    db::Query classificacoes;
    classificacoes.setDatabase(other.get());
    classificacoes.setSqlText("select id_cclasstrib from korva_fis.cclasstrib order by id_cclasstrib");
    classificacoes.open();
    db::Query& q = ds("Qr_IBS");
    std::vector<db::Variant> keys;
    // Each rule gets a classification of its own. With a shared one, the date set by a later case
    // would replace the earlier one: the null of case 2 would wipe out the yesterday of case 0.
    for (int i = 0; i < 3; ++i) {
        // Record numbers start at 1, whereas the rows of valueAt start at 0, hence i + 1 here and
        // i below.
        classificacoes.setRecNo(i + 1);
        const db::Variant id = classificacoes.field(0).value();
        // The key is kept because the rows are looked up by key, not by position, after the
        // reload.
        keys.push_back(q.valueAt(i, q.fieldIndex("ID_PARAMETROS_IBS")));
        exec("update korva_fis.cclasstrib set data_fim_vigencia = :fim where id_cclasstrib = :id",
             {{"fim", cases[i].end}, {"id", id}});
        // The first rule also loses its taxable base, which reads as the value of the operation.
        exec(std::string("update korva_fis.parametros_ibs set id_cclasstrib = :id") + (i == 0 ? ", base_calculo = null" : "") +
                 " where id_parametros_ibs = :k",
             {{"id", id}, {"k", keys.back()}});
    }
    // The updates went to the tables behind the dataset's back, so the tab has to be reloaded
    // before its fields can show them.
    click("B_Localiza");
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(q.locate("ID_PARAMETROS_IBS", keys[size_t(i)]));
        EXPECT_EQ(q.fieldByName("EXPIRADA").asInteger(), cases[i].expirada) << "case " << i;
    }
    ASSERT_TRUE(q.locate("ID_PARAMETROS_IBS", keys[0]));
    // Only the description falls back to a default; the field itself stays null, so reading a rule
    // does not fill in its base. The text differs in letter case from the one a new row gets.
    EXPECT_TRUE(q.fieldByName("BASE_CALCULO").isNull());
    EXPECT_EQ(q.fieldByName("DESCRICAO_BASE_CALCULO").asString(), "Valor Operação");
}

// Walks both tabs through opening, Modify, Cancel, New and Cancel, and after each step checks the
// dataset state, the five buttons and which grid columns can be edited.
TEST_P(Screen, ButtonsAndColumnsFollowTheDatasetState) {
    struct Case {
        // Only the start of the button's name; the tax is appended, so "Btn_Modifica" becomes
        // "Btn_ModificaIBS" or "Btn_ModificaCBS".
        const char* press;  // nullptr: as opened
        DatasetState state;
        bool novo, modifica, exclui, grava, cancela;
        // regraAberta is the level column, open only while inserting: the level of a stored rule
        // cannot be changed. valoresAbertos covers the validity dates, the classification and the
        // rate, open in both Edit and Insert.
        bool regraAberta, valoresAbertos;
    };
    // Each row starts from the state the previous one left, so the order counts. The Cancel rows
    // bring the dataset back to Browse, where Modify and New are enabled again.
    const Case cases[] = {
        {nullptr, DatasetState::Browse, true, true, true, false, false, false, false},
        {"Btn_Modifica", DatasetState::Edit, false, false, false, true, true, false, true},
        {"Btb_Cancelar", DatasetState::Browse, true, true, true, false, false, false, false},
        {"Btn_Novo", DatasetState::Insert, false, false, false, true, true, true, true},
        {"Btb_Cancelar", DatasetState::Browse, true, true, true, false, false, false, false},
    };
    for (const std::string tax : {"IBS", "CBS"}) {
        showTab(("TbS_" + tax).c_str());
        widgets::DataGrid* g = grid(("Grd_" + tax).c_str());
        const std::string view = "View_" + tax;
        // These two names cannot be built from the tax alone: the classification column differs in
        // letter case between the grids, and the rate column has another name.
        const std::string classificacao = tax == "IBS" ? "View_IBSID_CCLASSTRIB" : "View_CBSID_cCLASSTRIB";
        const std::string aliquota = tax == "IBS" ? "View_IBSALIQUOTA_UF" : "View_CBSALIQUOTA";
        for (const Case& c : cases) {
            if (c.press) click((c.press + tax).c_str());
            SCOPED_TRACE(tax + " after " + (c.press ? c.press : "opening"));
            EXPECT_EQ(ds(("Qr_" + tax).c_str()).state(), c.state);
            EXPECT_EQ(enabled(("Btn_Novo" + tax).c_str()), c.novo);
            EXPECT_EQ(enabled(("Btn_Modifica" + tax).c_str()), c.modifica);
            EXPECT_EQ(enabled(("Btn_Excluir" + tax).c_str()), c.exclui);
            EXPECT_EQ(enabled(("Btn_Gravar" + tax).c_str()), c.grava);
            EXPECT_EQ(enabled(("Btb_Cancelar" + tax).c_str()), c.cancela);
            EXPECT_EQ(g->columnByName(QString::fromStdString(view + "DESCRICAO_REGRA_NIVEL"))->isEditable(),
                      c.regraAberta);
            for (const std::string& aberta : {view + "DATA_INICIAL_VIGENCIA", view + "DATA_FINAL_VIGENCIA",
                                              classificacao, aliquota})
                EXPECT_EQ(g->columnByName(QString::fromStdString(aberta))->isEditable(), c.valoresAbertos) << aberta;
            for (const char* fechada : {"NIVEL", "CODIGO_SIT_TRIBUTARIA_IBSCBS", "DESCRICAO_SITUACAO_TRIBUTARIA",
                                        "ALIQUOTA_REDUCAO", "DESCRICAO_BASE_CALCULO", "USUARIO_CRIACAO",
                                        "DATA_ALTERACAO"})
                EXPECT_FALSE(g->columnByName(QString::fromStdString(view + fechada))->isEditable()) << fechada;
            // No level yet: no scope column is open, whatever the state.
            for (const char* escopo : {"UF_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO", "ID_CNAE", "CODIGO_NCM"})
                EXPECT_FALSE(g->columnByFieldName(escopo)->isEditable()) << escopo;
            // The selection mark stays editable even in Browse, when the other columns checked
            // here are closed.
            EXPECT_TRUE(g->columnByFieldName("SELECIONADO")->isEditable());
        }
    }
    EXPECT_TRUE(errors.empty());
}

// Checks, for each of the six levels, which of the four scope columns a new rule may fill in. The
// two taxes have separate tables because the same level opens different columns in each.
TEST_P(Screen, ScopeColumnsOpenByLevelWhileInserting) {
    // Columns: state, municipality, CNAE, NCM/NBS.
    const bool ibs[7][4] = {{}, {1, 1, 1, 1}, {1, 0, 1, 1}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}};
    // Row 0 is filler, so that a level indexes its own row. Level 4, for example, opens the state
    // and the CNAE for IBS, but only the NCM/NBS for CBS. Level 6 opens nothing in either.
    const bool cbs[7][4] = {{}, {1, 1, 1, 1}, {1, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 0, 0}};
    const char* escopo[4] = {"UF_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO", "ID_CNAE", "CODIGO_NCM"};
    for (const std::string tax : {"IBS", "CBS"}) {
        showTab(("TbS_" + tax).c_str());
        // One new row serves all six levels; only its level is changed between the checks.
        click(("Btn_Novo" + tax).c_str());
        db::Query& q = ds(("Qr_" + tax).c_str());
        widgets::DataGrid* g = grid(("Grd_" + tax).c_str());
        for (int nivel = 1; nivel <= 6; ++nivel) {
            q.fieldByName("NIVEL").setValue(nivel);
            // The level is set on the field and not through the grid, so the test itself asks for
            // the columns to be worked out again.
            screen().HabilitarColunasPorNivel();
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(g->columnByFieldName(escopo[i])->isEditable(), (tax == "IBS" ? ibs : cbs)[nivel][i])
                    << tax << " level " << nivel << " " << escopo[i];
        }
        // Leaves the insert before the loop goes on to the other tab.
        click(("Btb_Cancelar" + tax).c_str());
    }
}

// Follows a new IBS row from the click on New to Cancel, then starts a second one to see which key
// it gets.
TEST_P(Screen, NewStartsARowWithItsKeyAndStartValues) {
    db::Query& q = ds("Qr_IBS");
    const int before = q.recordCount();
    // Read before the click: the new row must take the key right after the highest stored one.
    const int64_t next = scalar("select max(id_parametros_ibs) from korva_fis.parametros_ibs").toInt() + 1;
    click("Btn_NovoIBS");
    ASSERT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(q.recordCount(), before + 1);
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").asInteger(), next);
    EXPECT_EQ(q.fieldByName("SELECIONADO").asInteger(), 0);
    EXPECT_EQ(q.fieldByName("USUARIO_CRIACAO").asString(), UsuarioAtual());
    // Both times are in milliseconds. The clock runs on between the click and this line, so a
    // difference of up to one minute is accepted.
    EXPECT_NEAR(double(q.fieldByName("DATA_CRIACAO").asDateTime().msecs), double(DataHoraServidor().msecs), 60000.0);
    for (const char* rate : {"ALIQUOTA_UF", "ALIQUOTA_MUNICIPIO", "ALIQUOTA_TOTAL", "ALIQUOTA_REDUCAO",
                             "ALIQUOTA_UF_EFETIVA", "ALIQUOTA_MUNICIPIO_EFETIVA", "ALIQUOTA_TOTAL_EFETIVA"}) {
        // Null is ruled out on its own, so that a rate without a value cannot pass for one that
        // starts at 0.
        EXPECT_FALSE(q.fieldByName(rate).isNull()) << rate;
        EXPECT_EQ(q.fieldByName(rate).asFloat(), 0.0) << rate;
    }
    EXPECT_EQ(q.fieldByName("BASE_CALCULO").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("DESCRICAO_BASE_CALCULO").asString(), "VALOR OPERAÇÃO");
    for (const char* empty : {"NIVEL", "UF_DESTINO", "ID_CCLASSTRIB", "USUARIO_ALTERACAO", "DATA_ALTERACAO"})
        EXPECT_TRUE(q.fieldByName(empty).isNull()) << empty;
    // The grid has the focus on the level.
    widgets::DataGrid* g = grid("Grd_IBS");
    EXPECT_EQ(g->currentColumn(), g->columnByName("View_IBSDESCRICAO_REGRA_NIVEL"));
    // The focus may be on a widget inside the grid and not on the grid itself, so any descendant
    // is accepted.
    EXPECT_TRUE(g->isAncestorOf(QApplication::focusWidget()));

    // Cancel drops the row; its key stays used.
    click("Btb_CancelarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.recordCount(), before);
    // The row existed only in the dataset; New alone writes nothing to the table.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", next}}).toInt(), 0);
    click("Btn_NovoIBS");
    // The highest stored key is still next - 1 here, so a key taken from the table alone would be
    // next again. Getting next + 1 shows that a key handed out is not given twice, and that gaps
    // are normal.
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").asInteger(), next + 1);
    click("Btb_CancelarIBS");
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_TRUE(errors.empty());
}

// The two rule datasets have independent states: an edit or insert on one must neither block nor
// end one on the other.
TEST_P(Screen, NewOnOneTabWhileTheOtherTabEdits) {
    // An IBS row left in editing does not keep New on the CBS tab from starting a row...
    click("Btn_ModificaIBS");
    ASSERT_EQ(ds("Qr_IBS").state(), DatasetState::Edit);
    showTab("TbS_CBS");
    EXPECT_EQ(ds("Qr_IBS").state(), DatasetState::Edit);  // leaving a tab neither saves nor cancels
    ASSERT_TRUE(enabled("Btn_NovoCBS"));
    click("Btn_NovoCBS");
    EXPECT_EQ(ds("Qr_CBS").state(), DatasetState::Insert);
    EXPECT_EQ(ds("Qr_IBS").state(), DatasetState::Edit);
    // ...and New on a tab already entering a row does nothing.
    const int rows = ds("Qr_CBS").recordCount();
    // Called directly because the New button is disabled during an insert, and a click could not
    // reach the method.
    screen().abaCBS().novo();
    EXPECT_EQ(ds("Qr_CBS").recordCount(), rows);

    // The reverse: the IBS tab reloads when shown again, and starts a row while CBS inserts.
    showTab("TbS_IBS");
    // Showing the tab again reloads it, which ends the edit left open there. The insert on the CBS
    // tab is not touched.
    EXPECT_EQ(ds("Qr_IBS").state(), DatasetState::Browse);
    EXPECT_EQ(ds("Qr_CBS").state(), DatasetState::Insert);
    click("Btn_NovoIBS");
    EXPECT_EQ(ds("Qr_IBS").state(), DatasetState::Insert);
    EXPECT_EQ(ds("Qr_CBS").state(), DatasetState::Insert);
    EXPECT_TRUE(errors.empty());
}

// The stamp of user and time is set by the Modify click itself, before any value changes; Save
// then has to carry it to the table along with the rates.
TEST_P(Screen, ModifyStampsTheChangeAndSaveWritesIt) {
    db::Query& q = ds("Qr_IBS");
    // Works on the third rule and not on the one current at opening, so the save must reach the
    // record the user moved to.
    q.setRecNo(3);
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    click("Btn_ModificaIBS");
    ASSERT_EQ(q.state(), DatasetState::Edit);
    EXPECT_EQ(q.fieldByName("USUARIO_ALTERACAO").asString(), UsuarioAtual());
    EXPECT_FALSE(q.fieldByName("DATA_ALTERACAO").isNull());
    q.fieldByName("ALIQUOTA_UF").setValue(12.25);
    q.fieldByName("ALIQUOTA_MUNICIPIO").clear();  // an empty rate is stored as 0
    click("Btn_GravarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    // No change may be left in the cache, or a later save would send it again.
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(scalar("select usuario_alteracao from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                     {{"k", key}}).toString(),
              UsuarioAtual());
    EXPECT_DOUBLE_EQ(scalar("select aliquota_uf from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                            {{"k", key}}).toDouble(),
                     12.25);
    const db::Variant municipio =
        scalar("select aliquota_municipio from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", key}});
    // Checked apart from the value, because the point is that the column holds a real 0 and not
    // null.
    EXPECT_FALSE(municipio.isNull());
    EXPECT_EQ(municipio.toDouble(), 0.0);
    EXPECT_TRUE(errors.empty());
}

// Saves one new rule per tax and reads it back from the table column by column, so that values
// present only in the dataset do not count.
TEST_P(Screen, SaveOfANewRuleInsertsItWithItsKeyAndCreator) {
    // A general rule (level 6) valid in a year no stored rule reaches.
    db::Query& classificacoes = ds("Qr_cClassiTrib");
    // Takes a classification marked as in force, and its CST from the same record so that the two
    // agree.
    ASSERT_TRUE(classificacoes.locate("VIGENTE", "Sim"));
    const db::Variant classificacao = classificacoes.fieldByName("ID_CCLASSTRIB").value();
    const db::Variant cst = classificacoes.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").value();
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        showTab(("TbS_" + tax).c_str());
        db::Query& q = ds(("Qr_" + tax).c_str());
        const std::string keyField = tax == "IBS" ? "id_parametros_ibs" : "id_parametros_cbs";
        const std::string table = "korva_fis.parametros_" + std::string(tax == "IBS" ? "ibs" : "cbs");
        const std::string rate = tax == "IBS" ? "ALIQUOTA_UF" : "ALIQUOTA";
        exec("delete from " + table + " where nivel = 6");  // no general rule to conflict with
        click(("Btn_Novo" + tax).c_str());
        // The same lower-case name serves the SQL text and the field lookup; other tests use upper
        // case, so fieldByName does not mind the case.
        const db::Variant key = q.fieldByName(keyField).value();
        q.fieldByName("NIVEL").setValue(6);
        q.fieldByName("ID_CCLASSTRIB").setValue(classificacao);
        q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").setValue(cst);
        q.fieldByName("DATA_INICIAL_VIGENCIA").setValue(db::DateTime::fromParts(2090, 1, 1));
        q.fieldByName("DATA_FINAL_VIGENCIA").setValue(db::DateTime::fromParts(2090, 12, 31));
        q.fieldByName(rate).setValue(9.25);
        click(("Btn_Gravar" + tax).c_str());
        EXPECT_EQ(q.state(), DatasetState::Browse);
        EXPECT_EQ(q.pendingCount(), 0);
        const auto stored = [&](const std::string& column) {
            return scalar("select " + column + " from " + table + " where " + keyField + " = :k", {{"k", key}});
        };
        EXPECT_EQ(stored("nivel").toInt(), 6);
        EXPECT_EQ(stored("usuario_criacao").toString(), UsuarioAtual());
        EXPECT_FALSE(stored("data_criacao").isNull());
        // Creating a rule fills in only its creator. The user of the last change stays empty until
        // someone presses Modify.
        EXPECT_TRUE(stored("usuario_alteracao").isNull());
        EXPECT_EQ(stored("base_calculo").toInt(), 1);
        EXPECT_DOUBLE_EQ(stored(rate).toDouble(), 9.25);
        EXPECT_EQ(stored("codigo_sit_tributaria_ibscbs"), cst);
        EXPECT_EQ(stored("data_final_vigencia").toDateTime(), db::DateTime::fromParts(2090, 12, 31));
    }
    EXPECT_TRUE(errors.empty());
}

// Makes the database refuse one update, then lifts the limit and saves again without retyping
// anything.
TEST_P(Screen, AFailedWriteKeepsTheRowBeingEditedAndSavingAgainWritesIt) {
    db::Query& q = ds("Qr_IBS");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    // Another user's database refuses rates above 50 for a while.
    if (GetParam() == "sqlite") {
        // SQLite gets a trigger instead of a constraint. The statement names the table
        // korva_fis__parametros_ibs, which stands there for korva_fis.parametros_ibs.
        exec("create trigger limite before update on korva_fis__parametros_ibs when new.aliquota_uf > 50 "
             "begin select raise(abort, 'aliquota acima do limite'); end");
    } else {
        // "not valid" makes PostgreSQL skip the check of rows already stored, so the constraint
        // can be added whatever rates they hold. New writes are still checked.
        exec("alter table korva_fis.parametros_ibs add constraint limite check (aliquota_uf <= 50) not valid");
    }
    click("Btn_ModificaIBS");
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "75");
    click("Btn_GravarIBS");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(q.state(), DatasetState::Edit);  // the row stays in editing, its change out of the cache
    // A refused change left in the cache would be sent with the next save, even after a cancel.
    // What the user typed lives on only in the row being edited.
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_TRUE(enabled("Btn_GravarIBS"));
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_UF").asFloat(), 75);

    // The limit goes; saving again sends the same change.
    exec(GetParam() == "sqlite" ? "drop trigger limite" : "alter table korva_fis.parametros_ibs drop constraint limite");
    click("Btn_GravarIBS");
    // Still the one error of the first attempt: the second save added none.
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_uf from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                            {{"k", key}}).toDouble(),
                     75);
}

// Takes three saves through the limit: a refused update that is cancelled, a refused insert that
// is cancelled, and after each an accepted change to another rule, which must not bring the
// cancelled one along.
TEST_P(Screen, AChangeCancelledAfterAFailedWriteIsNeverWrittenAndANewRuleStaysNew) {
    db::Query& q = ds("Qr_IBS");
    // Another user's database refuses rates above 50 for a while.
    const auto limit = [&](bool on) {
        // An SQLite trigger fires for a single kind of statement, so update and insert each need
        // their own. One check constraint in PostgreSQL covers both.
        if (GetParam() == "sqlite") {
            for (const char* when : {"update", "insert"})
                exec(on ? std::string("create trigger limite_") + when + " before " + when +
                              " on korva_fis__parametros_ibs when new.aliquota_uf > 50 "
                              "begin select raise(abort, 'aliquota acima do limite'); end"
                        : std::string("drop trigger limite_") + when);
        } else {
            exec(on ? "alter table korva_fis.parametros_ibs add constraint limite check (aliquota_uf <= 50) not valid"
                    : "alter table korva_fis.parametros_ibs drop constraint limite");
        }
    };
    // Reads the rate from the table, so it shows what was really written whatever the dataset
    // holds. For a key with no row it gives null.
    const auto stored = [&](const db::Variant& key) {
        return scalar("select aliquota_uf from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", key}});
    };
    limit(true);
    const db::Variant first = q.fieldByName("ID_PARAMETROS_IBS").value();
    const double before = q.fieldByName("ALIQUOTA_UF").asFloat();
    click("Btn_ModificaIBS");
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "75");
    click("Btn_GravarIBS");
    ASSERT_EQ(errors.size(), 1u);
    click("Btb_CancelarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.pendingCount(), 0);
    // Cancel must bring back the rate from before the edit, not the refused 75.
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_UF").asFloat(), before);

    // The limit goes; the next save of another rule writes only that rule.
    limit(false);
    q.setRecNo(2);
    const db::Variant second = q.fieldByName("ID_PARAMETROS_IBS").value();
    click("Btn_ModificaIBS");
    // Typed with a decimal comma, as the user would, and expected in the table as 8.25.
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "8,25");
    click("Btn_GravarIBS");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_DOUBLE_EQ(stored(second).toDouble(), 8.25);
    // If the cancelled change had stayed in the cache, this save would have written 75 here, since
    // the limit is gone.
    EXPECT_DOUBLE_EQ(stored(first).toDouble(), before);

    // A new rule whose write fails is still new: its scope cells stay open,
    // and Cancel leaves nothing behind.
    limit(true);
    // Level 5 is emptied first so that no stored rule can conflict with the new one.
    exec("delete from korva_fis.parametros_ibs where nivel = 5");
    click("B_Localiza");
    // Counted after the reload, so the rules just deleted are already out and Cancel must return
    // to exactly this number.
    const int rows = q.recordCount();
    click("Btn_NovoIBS");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    // The option's text is read from the view of levels, so the test does not depend on its
    // wording. Level 5 opens only the state among the IBS scope columns.
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL",
                 QString::fromStdString(scalar("select descricao from korva_fis.v_regras_ibs where nivel = 5").toString()));
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "SP");
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000001");
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "75");
    click("Btn_GravarIBS");
    // The list keeps growing during a test: one error from the update and one from this insert.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_EQ(q.pendingCount(), 0);
    // The row keeps the key it got from New, so another save would insert the same rule and not a
    // second one.
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").value(), key);
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "SP");
    EXPECT_TRUE(grid("Grd_IBS")->columnByName("View_IBSUF_DESTINO")->isEditable());
    click("Btb_CancelarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.recordCount(), rows);
    limit(false);
    q.setRecNo(1);
    click("Btn_ModificaIBS");
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "9");
    click("Btn_GravarIBS");
    // The accepted save adds no error.
    EXPECT_EQ(errors.size(), 2u);
    EXPECT_TRUE(stored(key).isNull());  // the cancelled rule was never written
}

// A rule vanishes between Modify and Save. The update then finds no row, and the tab must drop the
// change and stay usable.
TEST_P(Screen, AChangeOfARuleAnotherUserDeletedIsDroppedAndTheTabGoesOn) {
    db::Query& q = ds("Qr_IBS");
    const int rows = q.recordCount();
    const db::Variant gone = q.fieldByName("ID_PARAMETROS_IBS").value();
    click("Btn_ModificaIBS");
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "7,5");
    // Deleted only after the edit has begun, so the dataset still holds the row when Save is
    // pressed.
    exec("delete from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", gone}});
    click("Btn_GravarIBS");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].technical, "Update failed");
    // The vanished rule's change is gone from the cache and its row from the tab.
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(q.state(), DatasetState::Browse);
    // One row fewer without a refresh: the failed save itself takes the vanished rule out of the
    // dataset.
    EXPECT_EQ(q.recordCount(), rows - 1);
    EXPECT_FALSE(q.locate("ID_PARAMETROS_IBS", gone));

    // Another rule is changed and saved as usual.
    q.setRecNo(2);
    // Read from the current record after the move, so the final check looks at the rule that was
    // really edited.
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    click("Btn_ModificaIBS");
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "8,25");
    click("Btn_GravarIBS");
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_uf from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                            {{"k", key}}).toDouble(),
                     8.25);
}

// The rules are deleted before the CBS tab is first shown, because that is when it loads. Copy is
// one button for all tabs and follows the tab on display, so it comes back with the IBS rules.
TEST_P(Screen, CopyIsDisabledAfterOpeningAnEmptyTab) {
    EXPECT_TRUE(enabled("b_detalhe"));
    exec("delete from korva_fis.parametros_cbs");
    showTab("TbS_CBS");
    EXPECT_EQ(ds("Qr_CBS").recordCount(), 0);
    EXPECT_FALSE(enabled("b_detalhe"));
    EXPECT_TRUE(enabled("Btn_NovoCBS"));
    EXPECT_FALSE(enabled("Btn_ModificaCBS"));
    EXPECT_FALSE(enabled("Btn_ExcluirCBS"));
    showTab("TbS_IBS");
    EXPECT_TRUE(enabled("b_detalhe"));
}

// Changes the tables behind the screen, so that the row count tells whether refresh really read
// them again.
TEST_P(Screen, RefreshReloadsTheTabKeepingTheRecordNumber) {
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        showTab(("TbS_" + tax).c_str());
        db::Query& q = ds(("Qr_" + tax).c_str());
        const std::string table = tax == "IBS" ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs";
        const std::string keyField = tax == "IBS" ? "id_parametros_ibs" : "id_parametros_cbs";
        const int before = q.recordCount();
        // Rules are listed newest first, so the oldest is the last row and removing it leaves row
        // 5 in place: of 12 rows, 11 remain and the fifth has the same key. This needs at least
        // six stored rules per tax.
        q.setRecNo(5);
        const db::Variant key = q.fieldByName(keyField).value();
        // Another user removes the oldest rule; the reload shows it gone.
        exec("delete from " + table + " where " + keyField + " = (select min(" + keyField + ") from " + table + ")");
        click("B_Localiza");
        EXPECT_EQ(q.recordCount(), before - 1);
        EXPECT_EQ(q.recNo(), 5);
        EXPECT_EQ(q.fieldByName(keyField).value(), key);
        // The grid must not stay locked once the reload is over.
        EXPECT_FALSE(grid(("Grd_" + tax).c_str())->isLocked());
    }
    // Elsewhere refresh only takes the focus: nothing is reloaded.
    const int cbsRows = ds("Qr_CBS").recordCount();
    // With one rule gone from the table, a reload would show cbsRows - 1. The unchanged count
    // below is what proves there was none.
    exec("delete from korva_fis.parametros_cbs where id_parametros_cbs = (select max(id_parametros_cbs) from "
         "korva_fis.parametros_cbs)");
    showTab("TbS_ParametrosGerais");
    auto* box = screen().findChild<QWidget*>("Edt_COD_SIT_TRIBUTARIA_IBSCBS_DEV");
    box->setFocus();
    // Without the focus here, the check after the click would pass for no reason.
    ASSERT_TRUE(box->hasFocus());
    click("B_Localiza");
    EXPECT_FALSE(box->hasFocus());
    EXPECT_EQ(ds("Qr_CBS").recordCount(), cbsRows);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Screen, WaitPanelShowsCentredWithItsText) {
    auto* panel = screen().findChild<widgets::WaitPanel*>("Pn_StatusMensagem");
    screen().ExibirPainelAguarde();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), "Aguarde...");
    EXPECT_EQ(panel->size(), QSize(500, 100));
    // Half of 500 by 100 is 250 by 50, so on a screen of 1920 by 1080 the panel's corner would be
    // at 710, 490.
    EXPECT_EQ(panel->pos(), QPoint(screen().width() / 2 - 250, screen().height() / 2 - 50));
    // The first message replaces the text of a panel already on show; the second is sent after
    // hide() and must bring the panel back as well.
    screen().ExibirMensagemStatus(QString::fromUtf8("Excluindo os registros IBS selecionados..."));
    EXPECT_EQ(panel->text(), QString::fromUtf8("Excluindo os registros IBS selecionados..."));
    panel->hide();
    screen().ExibirMensagemStatus("Outra mensagem");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->text(), "Outra mensagem");
}

}  // namespace
}  // namespace screentest
