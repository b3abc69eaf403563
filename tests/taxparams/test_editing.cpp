// Rule editing typed in the grids as a user does: the level, the searches,
// the classification, the rates, the save checks, and what Save and Cancel do
// with a value still open in a cell's editor.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QTest>

namespace screentest {
namespace {

using db::DatasetState;

// Runs in three layers: the inherited helpers type, choose and click in the grids, ds() gives the
// dataset behind a grid, and the functions below ask the database for inputs and expected ids. A
// test compares the dataset's fields while a rule is being entered, then reads the saved row back
// with stored(). Codes and ids come from queries rather than constants, so the tests hold for
// whatever reference rows the database has.
class Editing : public ScreenTest {
protected:
    // The tax is the lower-case suffix of the view, "ibs" or "cbs", and is joined into the SQL, so
    // it must come from the test itself. The result is the text that chooseInCell picks in the
    // level's list.
    std::string levelName(const std::string& tax, int level) {
        return scalar("select descricao from korva_fis.v_regras_" + tax + " where nivel = :n", {{"n", level}})
            .toString();
    }
    // A CNAE code, and an NCM code valid today with its id.
    std::string cnaeCode() { return scalar("select min(codigo_cnae) from korva_ven.cnae").toString(); }
    // Gives the id the row must hold after the user picks the code, since the cell shows a code
    // while the table stores id_cnae.
    db::Variant cnaeId(const std::string& code) {
        return scalar("select id_cnae from korva_ven.cnae where codigo_cnae = :c", {{"c", code}});
    }
    // Taking the smallest code makes the choice repeatable: a second call in the same test gives
    // the same code as long as the table is unchanged. Codes with an end date are left out even
    // when that date is still ahead.
    std::string ncmCode() {
        return scalar("select min(codigo_ncm) from korva_fis.classificacao_fiscal where codigo_ncm is not null "
                      "and fim_vigencia is null and inicio_vigencia <= sysdate")
            .toString();
    }
    // Looks up by code alone, without the validity conditions of ncmCode, so pass it a code that
    // identifies one classification.
    db::Variant ncmId(const std::string& code) {
        return scalar("select id_classificacao_fiscal from korva_fis.classificacao_fiscal where codigo_ncm = :c",
                      {{"c", code}});
    }
    // The state is part of the search because cities in different states can share a name. The
    // name must be written as stored, accents and capitals included.
    db::Variant cityId(const char* name, const char* uf) {
        return scalar("select id_cidade from korva_fin.cidade where descricao = :d and uf = :u", {{"d", name}, {"u", uf}});
    }
    // Reads the table and not the dataset, which is how a test tells a saved value from one that
    // is merely held in the row on screen. Only the key is bound; tax and column become part of
    // the SQL and must be plain names.
    db::Variant stored(const std::string& tax, const std::string& column, const db::Variant& key) {
        return scalar("select " + column + " from korva_fis.parametros_" + tax + " where id_parametros_" + tax +
                          " = :k",
                      {{"k", key}});
    }
    // The last warning shown, and what is current in the grid then.
    QString lastWarning() {
        // Warnings add up until the responder is cleared, so a step that shows nothing leaves the
        // previous warning as the last one. An empty string when there is none lets the comparison
        // fail normally instead of reading past an empty list.
        const std::vector<QString> w = shown(app::MessageKind::Warning);
        return w.empty() ? QString() : w.back();
    }
    // The expected messages have accents and are written as UTF-8 bytes, so they are decoded
    // explicitly before being compared with the screen's text.
    static QString u(const char* s) { return QString::fromUtf8(s); }
};
SCREEN_TEST_BOTH(Editing);

// Goes through the cells in the order the screen offers them, checking after each step both the
// fields filled in and the column that became current. The last part compares the stored row by
// key, so an error in the save itself cannot hide behind correct values on screen.
TEST_P(Editing, AnIbsRuleEnteredCellByCellIsStoredWithTheRatesTheDatabaseComputes) {
    db::Query& q = ds("Qr_IBS");
    const std::string cnae = cnaeCode(), ncm = ncmCode();
    exec("delete from korva_fis.parametros_ibs where nivel = 1");  // nothing to conflict with
    click("Btn_NovoIBS");
    // The new row already has its key before it is saved. It is kept here because the stored()
    // calls after the save find the row by it.
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();

    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 1)));
    EXPECT_EQ(q.fieldByName("NIVEL").asInteger(), 1);
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSUF_DESTINO");  // the level's first scope column
    // Level 1 carries state, city, CNAE and NCM, so the four columns must have opened as soon as
    // the level was chosen.
    for (const char* open : {"UF_DESTINO", "DESCRICAO_MUNICIPIO_DESTINO", "ID_CNAE", "CODIGO_NCM"})
        EXPECT_TRUE(grid("Grd_IBS")->columnByFieldName(open)->isEditable()) << open;

    typeInCell("Grd_IBS", "View_IBSUF_DESTINO", "pr");  // capitals; written when the cell is left
    // The state's editor is still open with "pr" in it. Moving to the city cell writes it, and the
    // search needs it there to look within the state; that is why UF_DESTINO is checked after the
    // search and not before.
    EXPECT_TRUE(searchInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", "Curitiba"));
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "PR");
    // Ids are compared as numbers because the two variants come from different queries and need
    // not carry the same numeric type.
    EXPECT_EQ(q.fieldByName("MUNICIPIO_DESTINO").value().toDouble(), cityId("Curitiba", "PR").toDouble());
    EXPECT_EQ(q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").asString(), "Curitiba");

    chooseInCell("Grd_IBS", "View_IBSID_CNAE", QString::fromStdString(cnae));
    // Once the CNAE is chosen the current cell moves on by itself to the next open scope column.
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSID_CLASSIFICACAO_FISCAL");
    EXPECT_TRUE(searchInCell("Grd_IBS", "View_IBSID_CLASSIFICACAO_FISCAL", QString::fromStdString(ncm)));
    EXPECT_EQ(q.fieldByName("CODIGO_NCM").asString(), ncm);

    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "011001");  // a 60% reduction
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSALIQUOTA_UF");
    // The user never types these two fields: the chosen classification brings its tax situation
    // and its reduction, and the effective rates are worked out from that reduction.
    EXPECT_EQ(q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString(), "011");
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_REDUCAO").asFloat(), 60);

    // The comma is the decimal sign the cells read, so "17,5" is 17.5. enterInCell also leaves the
    // cell, which writes the value, while typeInCell on the next line leaves the editor open.
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "17,5");
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_MUNICIPIO", "2,5");
    // An ASSERT, because with the editor already closed the save would prove nothing about a value
    // still being typed.
    ASSERT_TRUE(grid("Grd_IBS")->isEditing());  // Save with the typed rate still in its editor
    click("Btn_GravarIBS");

    // Browse with nothing pending means the row was both posted and applied; either check alone
    // would miss a row left waiting to be written.
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_EQ(stored("ibs", "uf_destino", key).toString(), "PR");
    EXPECT_EQ(stored("ibs", "municipio_destino", key).toDouble(), cityId("Curitiba", "PR").toDouble());
    EXPECT_EQ(stored("ibs", "id_cnae", key).toDouble(), cnaeId(cnae).toDouble());
    EXPECT_EQ(stored("ibs", "id_classificacao_fiscal", key).toDouble(), ncmId(ncm).toDouble());
    EXPECT_EQ(stored("ibs", "codigo_sit_tributaria_ibscbs", key).toString(), "011");
    // 17.5 and 2.5 with a 60% reduction: total 20, effective 7 + 1 = 8.
    const std::vector<std::pair<const char*, double>> rates = {
        {"aliquota_uf", 17.5},        {"aliquota_municipio", 2.5},        {"aliquota_total", 20},
        {"aliquota_reducao", 60},     {"aliquota_uf_efetiva", 7},         {"aliquota_municipio_efetiva", 1},
        {"aliquota_total_efetiva", 8}};
    // The effective rates are 17.5 x 0.4 = 7 and 2.5 x 0.4 = 1. Factors such as 0.4 have no exact
    // binary form, hence the small tolerance.
    for (const auto& [column, value] : rates) EXPECT_NEAR(stored("ibs", column, key).toDouble(), value, 1e-9) << column;
}

// Fills one field at a time and tries to save after each, so the message shown is always that of
// the first check still failing. Adding a required field or changing the order of the checks
// changes the sequence expected here.
TEST_P(Editing, SaveChecksRefuseInOrderKeepingTheRowAsTyped) {
    db::Query& q = ds("Qr_IBS");
    // A refused save must name the problem, move to the column at fault and leave the rule open,
    // with Save and Cancel still usable. The expected messages all differ from one another, so a
    // warning left over from the step before cannot satisfy the next one.
    const auto refused = [&](const QString& message, const char* column) {
        click("Btn_GravarIBS");
        EXPECT_EQ(lastWarning(), message);
        EXPECT_EQ(currentColumn("Grd_IBS"), column) << message.toStdString();
        EXPECT_EQ(q.state(), DatasetState::Insert);
        EXPECT_TRUE(enabled("Btn_GravarIBS"));
        EXPECT_TRUE(enabled("Btb_CancelarIBS"));
    };
    click("Btn_NovoIBS");
    // At this point every required field is empty, yet just the level is reported: the checks stop
    // at the first failure.
    refused(u("É obrigatório informar o campo \"Regra\""), "View_IBSDESCRICAO_REGRA_NIVEL");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 1)));
    refused(u("É obrigatório informar o campo \"UF Destino\""), "View_IBSUF_DESTINO");
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "PR");
    refused(u("É obrigatório informar o campo \"Município Destino\""), "View_IBSMUNICIPIO_DESTINO");
    // The search's result is not checked here. Had it failed, the next save would still complain
    // of the city and not of the CNAE.
    searchInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", "Curitiba");
    refused(u("É obrigatório informar o campo \"CNAE\""), "View_IBSID_CNAE");
    chooseInCell("Grd_IBS", "View_IBSID_CNAE", QString::fromStdString(cnaeCode()));
    refused(u("É obrigatório informar o campo \"NCM\""), "View_IBSID_CLASSIFICACAO_FISCAL");
    searchInCell("Grd_IBS", "View_IBSID_CLASSIFICACAO_FISCAL", QString::fromStdString(ncmCode()));
    refused(u("É obrigatório informar o campo \"cClassTrib\""), "View_IBSID_CCLASSTRIB");
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000001");

    // Beyond the required fields: a period that ends before it starts, a negative rate.
    enterInCell("Grd_IBS", "View_IBSDATA_INICIAL_VIGENCIA", "10/01/2031");
    // Dates are typed day first: this is 9 January, one day before the start typed above.
    enterInCell("Grd_IBS", "View_IBSDATA_FINAL_VIGENCIA", "09/01/2031");
    refused(u("O campo \"Final\" não pode ser anterior ao campo \"Inicial\""), "View_IBSDATA_FINAL_VIGENCIA");
    enterInCell("Grd_IBS", "View_IBSDATA_FINAL_VIGENCIA", "10/01/2031");  // one day is a period
    // Reading "10/01/2031" as 10 January and not 1 October is confirmed here, and start and end
    // are now the same day.
    EXPECT_EQ(q.fieldByName("DATA_FINAL_VIGENCIA").asDateTime(), db::DateTime::fromParts(2031, 1, 10));
    // The cell accepts the negative number and writes it to the row; the refusal comes at the
    // save, like the others.
    enterInCell("Grd_IBS", "View_IBSALIQUOTA_MUNICIPIO", "-1");
    refused(u("O campo \"Alíq. Município (%)\" não pode ser negativo"), "View_IBSALIQUOTA_MUNICIPIO");
    // Every typed value is still in the row.
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "PR");
    EXPECT_EQ(q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").asString(), "Curitiba");
    // ncmCode() is asked again and not kept from before; it gives the same code since the
    // classifications have not changed.
    EXPECT_EQ(q.fieldByName("CODIGO_NCM").asString(), ncmCode());
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_MUNICIPIO").asFloat(), -1);

    // Typed without Tab: past the last open cell Tab goes to the next row, which saves.
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_MUNICIPIO", "1");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    // With the last fault corrected the same row is saved, which shows that the eight refusals
    // before it left nothing behind that blocks a valid rule.
    click("Btn_GravarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(stored("ibs", "data_final_vigencia", key).toDateTime(), db::DateTime::fromParts(2031, 1, 10));
    EXPECT_TRUE(errors.empty());
}

// Each case enters a rule with just a level and a classification, then saves. The scope reported
// is therefore the first one that the level demands for that tax.
TEST_P(Editing, TheFirstRequiredScopeDependsOnTheTaxAndLevel) {
    // CBS level 3 needs no state, IBS level 3 does; level 6 needs no scope at all.
    struct Case {
        // In capitals, as in the widget names; the tables and views use the lower-case form made
        // inside the loop.
        const char* tax;
        int level;
        const char* message;  // nullptr: the rule is stored
        // The end of the column's name, to which "View_IBS" or "View_CBS" is added. It is null
        // together with the message and is not read then.
        const char* column;
    };
    // The order of the checks gives these rows their meaning. CBS level 4 reporting the NCM shows
    // that state, city and CNAE, which are checked earlier, were not demanded.
    const Case cases[] = {
        {"IBS", 3, "É obrigatório informar o campo \"UF Destino\"", "UF_DESTINO"},
        {"CBS", 3, "É obrigatório informar o campo \"CNAE\"", "ID_CNAE"},
        {"CBS", 4, "É obrigatório informar o campo \"NCM\"", "ID_CLASSIFICACAO_FISCAL"},
        {"IBS", 6, nullptr, nullptr},
        {"CBS", 6, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const std::string tax = c.tax, lower = tax == "IBS" ? "ibs" : "cbs";
        SCOPED_TRACE(tax + " level " + std::to_string(c.level));
        showTab(("TbS_" + tax).c_str());
        // A level 6 rule has no scope to tell it from another, so one already present could
        // conflict with the rule saved here. The delete is repeated in each pass and touches the
        // current tax alone.
        exec("delete from korva_fis.parametros_" + lower + " where nivel = 6");
        const std::string g = "Grd_" + tax, prefix = "View_" + tax;
        click(("Btn_Novo" + tax).c_str());
        db::Query& q = ds(("Qr_" + tax).c_str());
        chooseInCell(g.c_str(), (prefix + "DESCRICAO_REGRA_NIVEL").c_str(),
                     QString::fromStdString(levelName(lower, c.level)));
        // The two grids spell this column differently, with "ID_C" in IBS and "ID_c" in CBS. The
        // classification is filled in so that a missing scope is the one thing left to refuse.
        chooseInCell(g.c_str(), (prefix + (tax == "IBS" ? "ID_CCLASSTRIB" : "ID_cCLASSTRIB")).c_str(), "000001");
        // Drops the messages of earlier passes. Otherwise the level 6 cases would find old
        // warnings where they expect none at all.
        responder->clear();
        click(("Btn_Gravar" + tax).c_str());
        if (c.message) {
            EXPECT_EQ(lastWarning(), u(c.message));
            EXPECT_EQ(currentColumn(g.c_str()).toStdString(), prefix + c.column);
            // The refused rule is still being entered; cancelling it lets the next pass start a
            // new rule from a clean state.
            click(("Btb_Cancelar" + tax).c_str());
        } else {
            EXPECT_TRUE(responder->shown().empty());
            EXPECT_EQ(q.state(), DatasetState::Browse);
        }
    }
    EXPECT_TRUE(errors.empty());
}

// Two classifications that differ in code and end date, one day apart, pin down the limit: the end
// date itself still counts as in force.
TEST_P(Editing, AClassificationNotInForceIsRefusedAndOneEndingTodayIsTaken) {
    // The server's date is used, not the machine's, and the time of day is cut off so that both
    // end dates fall exactly on midnight.
    const db::DateTime today = DataHoraServidor().date();
    // One day in milliseconds: 24 x 60 x 60 x 1000 = 86400000.
    const db::DateTime yesterday = db::DateTime{today.msecs - 86400000};
    // Both rows start on 1 January 2026 and share the tax situation and zero reductions, so the
    // end date is what decides between acceptance and refusal.
    const auto add = [&](int id, const char* code, db::DateTime end) {
        exec("insert into korva_fis.cclasstrib (id_cclasstrib, cclass_trib, nome_cclass_trib, "
             "codigo_sit_tributaria_ibscbs, predibs, predcbs, ind_redutorbc, data_inicio_vigencia, data_fim_vigencia) "
             "values (:id, :c, 'Classificação de teste', '000', 0, 0, 'N', :ini, :fim)",
             {{"id", id}, {"c", code}, {"ini", db::DateTime::fromParts(2026, 1, 1)}, {"fim", end}});
    };
    add(990001, "T90001", yesterday);
    add(990002, "T90002", today);
    ds("Qr_cClassiTrib").close();  // the list as a screen opened now reads it
    ds("Qr_cClassiTrib").open();

    db::Query& q = ds("Qr_IBS");
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "T90001");
    const std::vector<QString> attention = shown(app::MessageKind::Attention);
    // An ASSERT, since the next check reads the first element and an empty list has none.
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0], u("O código [ T90001 ] da Classificação Tributária selecionada não está vigente. "
                              "Por favor, selecione uma Classificação ativa."));
    // A refused choice must leave the row as it was: neither the id nor the tax situation that
    // comes with it may stay.
    EXPECT_TRUE(q.fieldByName("ID_CCLASSTRIB").isNull());
    EXPECT_TRUE(q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").isNull());

    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "T90002");
    // Messages accumulate, so one is still the count after the refusal above. A second would mean
    // that the classification ending today was refused too.
    EXPECT_EQ(shown(app::MessageKind::Attention).size(), 1u);
    EXPECT_EQ(q.fieldByName("ID_CCLASSTRIB").asInteger(), 990002);
    EXPECT_EQ(q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString(), "000");
    EXPECT_TRUE(errors.empty());
}

// Changes the classification of one rule twice with the rate already typed, to show that the
// computed fields follow a new classification without the rate being typed again.
TEST_P(Editing, TheClassificationSetsTheBaseAndRecomputesTheRates) {
    const std::string monofasica =
        scalar("select min(c.cclass_trib) from korva_fis.cclasstrib c join korva_fis.situacao_tributaria_ibscbs st "
               "on st.codigo_sit_tributaria_ibscbs = c.codigo_sit_tributaria_ibscbs "
               "where st.tributacao_monofasica = 1 and c.data_fim_vigencia is null")
            .toString();
    // min() over no rows is null, which reads as an empty text. Stopping here tells missing
    // reference data apart from a fault in the screen.
    ASSERT_FALSE(monofasica.empty());
    showTab("TbS_CBS");
    db::Query& q = ds("Qr_CBS");
    click("Btn_NovoCBS");
    chooseInCell("Grd_CBS", "View_CBSID_cCLASSTRIB", "000001");
    EXPECT_EQ(currentColumn("Grd_CBS"), "View_CBSALIQUOTA");
    enterInCell("Grd_CBS", "View_CBSALIQUOTA", "10");
    // This classification brings no reduction, so the effective rate equals the typed 10.
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_EFETIVA").asFloat(), 10);
    chooseInCell("Grd_CBS", "View_CBSID_cCLASSTRIB", "011001");  // 60% off: the effective rate follows
    // 10 x (1 - 0.60) = 4, with the rate itself left at 10.
    EXPECT_NEAR(q.fieldByName("ALIQUOTA_EFETIVA").asFloat(), 4, 1e-9);
    EXPECT_EQ(q.fieldByName("BASE_CALCULO").asInteger(), 1);
    EXPECT_EQ(q.fieldByName("DESCRICAO_BASE_CALCULO").asString(), "Valor Operação");
    chooseInCell("Grd_CBS", "View_CBSID_cCLASSTRIB", QString::fromStdString(monofasica));
    // The base number and its description are two fields and must change together, here from 1 to
    // 2.
    EXPECT_EQ(q.fieldByName("BASE_CALCULO").asInteger(), 2);
    EXPECT_EQ(q.fieldByName("DESCRICAO_BASE_CALCULO").asString(), "Valor ad rem");
    // A rate that does not read is the conversion error; nothing computed changes.
    const double effective = q.fieldByName("ALIQUOTA_EFETIVA").asFloat();
    // The effective rate was read just before this and not assumed to be 4, because the
    // classification now chosen may have another reduction.
    enterInCell("Grd_CBS", "View_CBSALIQUOTA", "dez");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA").asFloat(), 10);
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_EFETIVA").asFloat(), effective);
}

// A scope value must not outlive what gave it meaning: the city depends on the state, and the CNAE
// on a level that uses it. The first rule checks that on screen and in the table, the second
// checks the state itself.
TEST_P(Editing, StateAndLevelChangesKeepOnlyTheScopeTheRuleCarries) {
    db::Query& q = ds("Qr_IBS");
    exec("delete from korva_fis.parametros_ibs where nivel in (1, 5)");
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 1)));
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "PR");
    searchInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", "Curitiba");
    chooseInCell("Grd_IBS", "View_IBSID_CNAE", QString::fromStdString(cnaeCode()));
    // Another state: Curitiba cannot stay.
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "SP");
    EXPECT_TRUE(q.fieldByName("MUNICIPIO_DESTINO").isNull());
    EXPECT_TRUE(q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").isNull());
    // Level 5 carries the state only: the CNAE typed before is not stored.
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 5)));
    // Closing the column is not enough on its own, since the CNAE was chosen while level 1 was in
    // force; the checks after the save show that its value is gone as well.
    EXPECT_FALSE(grid("Grd_IBS")->columnByFieldName("ID_CNAE")->isEditable());
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000001");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    click("Btn_GravarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(stored("ibs", "nivel", key).toInt(), 5);
    EXPECT_EQ(stored("ibs", "uf_destino", key).toString(), "SP");
    EXPECT_TRUE(stored("ibs", "id_cnae", key).isNull());
    // The row on screen must agree with the table after the save, without being read again.
    EXPECT_TRUE(q.fieldByName("ID_CNAE").isNull());

    // An unknown state is refused at save.
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 5)));
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "ZZ");
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "ZZ");  // stays as typed until the save
    // Filled in so that no missing required field is reported ahead of the unknown state.
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000001");
    click("Btn_GravarIBS");
    EXPECT_EQ(lastWarning(), u("A UF \"ZZ\" informada no campo \"UF Destino\" não está cadastrada"));
    EXPECT_EQ(currentColumn("Grd_IBS"), "View_IBSUF_DESTINO");
    // The second rule stays open for correction, and the first one, already saved, is not
    // affected.
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_TRUE(errors.empty());
}

// The searches depend on what the row already holds, so the city is searched first without a state
// and then with one that cannot exist.
TEST_P(Editing, CityAndNcmSearchesAskWhatTheyNeed) {
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 1)));
    // No state yet: the city search only says so.
    EXPECT_FALSE(searchInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", "Curitiba"));
    // Comparing the whole list also proves that the message appeared once and that no other of its
    // kind came with it.
    EXPECT_EQ(shown(app::MessageKind::Information),
              std::vector<QString>{u("É necessário informar a UF antes de pesquisar o municipio!")});
    EXPECT_TRUE(ds("Qr_IBS").fieldByName("MUNICIPIO_DESTINO").isNull());
    // A state with a quote is a literal, not SQL: nothing is found.
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "P'");
    searchInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", "Curitiba");
    EXPECT_TRUE(ds("Qr_IBS").fieldByName("MUNICIPIO_DESTINO").isNull());
    // Joined unescaped into the SQL, the quote would end the literal early and the database would
    // report a syntax error here.
    EXPECT_TRUE(errors.empty());
}

// Types into the same stored rule twice and ends the change in the two possible ways, with the
// editor open both times.
TEST_P(Editing, SaveTakesTheOpenEditorsValueAndCancelDropsIt) {
    db::Query& q = ds("Qr_IBS");
    // Works on a rule that already exists, the second in the list, so there is an earlier value
    // for Cancel to bring back.
    q.setRecNo(2);
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    const double before = q.fieldByName("ALIQUOTA_UF").asFloat();
    click("Btn_ModificaIBS");
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "31,5");
    click("Btb_CancelarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    // The editor must be closed too; left open, it could still write 31.5 to the row after the
    // cancel.
    EXPECT_FALSE(grid("Grd_IBS")->isEditing());
    EXPECT_DOUBLE_EQ(q.fieldByName("ALIQUOTA_UF").asFloat(), before);
    // Dataset and table are both compared, because a cancel that restores the screen could still
    // have let the value through to the database.
    EXPECT_DOUBLE_EQ(stored("ibs", "aliquota_uf", key).toDouble(), before);

    click("Btn_ModificaIBS");
    typeInCell("Grd_IBS", "View_IBSALIQUOTA_UF", "32,5");
    click("Btn_GravarIBS");
    EXPECT_EQ(q.state(), DatasetState::Browse);
    // 32.5 has an exact binary form, so no tolerance is needed, unlike for the sum below.
    EXPECT_DOUBLE_EQ(stored("ibs", "aliquota_uf", key).toDouble(), 32.5);
    // The municipal rate was not touched. The total must still be worked out again from the new
    // state rate plus the stored municipal one.
    EXPECT_NEAR(stored("ibs", "aliquota_total", key).toDouble(),
                32.5 + stored("ibs", "aliquota_municipio", key).toDouble(), 1e-9);
    EXPECT_TRUE(errors.empty());
}

// Covers the same entry as the IBS test by another path: the answers arrive from a dialog while no
// editor may be there to receive them, so they have to reach the row itself.
TEST_P(Editing, ALevelOneCbsRuleIsEnteredWithTheKeyboardSearches) {
    // F3 and Ctrl+Enter open the searches; on a desktop the dialog takes the
    // focus and the cell's editor closes while it is open.
    showTab("TbS_CBS");
    db::Query& q = ds("Qr_CBS");
    const std::string cnae = cnaeCode(), ncm = ncmCode();
    exec("delete from korva_fis.parametros_cbs where nivel = 1");
    click("Btn_NovoCBS");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_CBS").value();
    chooseInCell("Grd_CBS", "View_CBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("cbs", 1)));
    EXPECT_EQ(currentColumn("Grd_CBS"), "View_CBSUF_DESTINO");

    // Here the state is searched for as well, not typed, and the answer must be in the row before
    // the city search uses it.
    EXPECT_TRUE(searchInCell("Grd_CBS", "View_CBSUF_DESTINO", "PR", SearchBy::F3));
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "PR");
    EXPECT_TRUE(searchInCell("Grd_CBS", "View_CBSMUNICIPIO_DESTINO", "Curitiba", SearchBy::CtrlEnter));
    EXPECT_EQ(q.fieldByName("MUNICIPIO_DESTINO").value().toDouble(), cityId("Curitiba", "PR").toDouble());
    // The cell shows the answer, whatever became of its editor meanwhile.
    EXPECT_EQ(cellText("Grd_CBS", "View_CBSMUNICIPIO_DESTINO"), "Curitiba");
    chooseInCell("Grd_CBS", "View_CBSID_CNAE", QString::fromStdString(cnae));
    EXPECT_TRUE(searchInCell("Grd_CBS", "View_CBSID_CLASSIFICACAO_FISCAL", QString::fromStdString(ncm), SearchBy::F3));
    chooseInCell("Grd_CBS", "View_CBSID_cCLASSTRIB", "000001");
    // The last value is again left in its open editor, so this save also has to collect it first.
    typeInCell("Grd_CBS", "View_CBSALIQUOTA", "0,9");
    click("Btn_GravarCBS");

    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(stored("cbs", "uf_destino", key).toString(), "PR");
    EXPECT_EQ(stored("cbs", "municipio_destino", key).toDouble(), cityId("Curitiba", "PR").toDouble());
    EXPECT_EQ(stored("cbs", "id_cnae", key).toDouble(), cnaeId(cnae).toDouble());
    EXPECT_EQ(stored("cbs", "id_classificacao_fiscal", key).toDouble(), ncmId(ncm).toDouble());
    EXPECT_NEAR(stored("cbs", "aliquota", key).toDouble(), 0.9, 1e-9);
}

// Codes and names typed straight into the cell must give the same result as the searches, and one
// that is not found must leave the earlier value in place.
TEST_P(Editing, CityAndNcmCodesTypedInTheirCellsAreLookedUp) {
    db::Query& q = ds("Qr_IBS");
    const std::string ncm = ncmCode();
    click("Btn_NovoIBS");
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(levelName("ibs", 1)));
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "PR");
    const struct {
        // Passed to the cell as it stands, including the spaces around the second name.
        const char* typed;
        const char* city;  // what the row then holds (a refused code changes nothing)
        bool refused;
    } cities[] = {{"4106902", "Curitiba", false},   // IBGE code
                  {" londrina ", "Londrina", false},  // name, without case
                  {"3550308", "Londrina", true},      // São Paulo: another state
                  {"Nada", "Londrina", true}};
    // The order of the cases matters: the two refused ones expect Londrina because the case before
    // them put it there.
    for (const auto& c : cities) {
        SCOPED_TRACE(c.typed);
        // Counted before typing, so that each pass looks at its own warnings: one more when
        // refused, none otherwise.
        const size_t warnings = shown(app::MessageKind::Warning).size();
        enterInCell("Grd_IBS", "View_IBSMUNICIPIO_DESTINO", c.typed);
        EXPECT_EQ(q.fieldByName("DESCRICAO_MUNICIPIO_DESTINO").asString(), c.city);
        // Name and id are separate fields; a refusal that kept one and cleared the other would
        // show here.
        EXPECT_EQ(q.fieldByName("MUNICIPIO_DESTINO").value().toDouble(), cityId(c.city, "PR").toDouble());
        EXPECT_EQ(shown(app::MessageKind::Warning).size(), warnings + (c.refused ? 1 : 0));
    }
    enterInCell("Grd_IBS", "View_IBSID_CLASSIFICACAO_FISCAL", QString::fromStdString(ncm));
    EXPECT_EQ(q.fieldByName("ID_CLASSIFICACAO_FISCAL").value().toDouble(), ncmId(ncm).toDouble());
    enterInCell("Grd_IBS", "View_IBSID_CLASSIFICACAO_FISCAL", "99999999");
    EXPECT_EQ(lastWarning(), u("NCM/NBS não encontrado ou fora de vigência: 99999999"));
    // After the refusal the cell goes back to the code found before, not to the one typed.
    EXPECT_EQ(q.fieldByName("CODIGO_NCM").asString(), ncm);
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace screentest
