// The copy of marked rules: the dialog answered as a user does, the copies
// read back from the database; and the cell colours of the rule grids.
#include "tests/taxparams/screen_fixture.h"

#include "session/routines.h"
#include "platform/db/session.h"
#include "taxparams/niveis.h"
#include "taxparams/U_ParametrosIBS_CBS_IS_Copia.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/datasetmodel.h"
#include "platform/widgets/gridview.h"
#include "platform/widgets/lookupcombo.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <set>

namespace screentest {
namespace {

using db::DatasetState;

// Tests the copying of marked rules from end to end, and then the colours of the rule grids. Rules
// are stored through a second connection, "B_Localiza" makes the screen read them, rows are
// marked, and copy() opens the dialog and plays the user's part in a callback while the dialog is
// modal. The results are then read back by SQL, together with the messages, the marks and the
// state of the screen's transaction. The order store, search, mark, copy matters: the grid shows
// stored rows after a search, and a copy clears the marks. The Colours fixture grabs the painted
// grid and compares pixels.
class Copy : public ScreenTest {
protected:
    // Ten level-3 IBS rules of ten NCMs in SP, in force since last year, shown on the tab.
    std::vector<double> storeTenRules() {
        exec("delete from korva_fis.parametros_ibs");
        std::vector<double> ncms;
        for (auto& v : ids("select id_classificacao_fiscal from korva_fis.classificacao_fiscal "
                           "where codigo_ncm is not null order by id_classificacao_fiscal"))
            if (ncms.size() < 10) ncms.push_back(v);
        // 400 days are 34,560,000,000 ms, more than a 32-bit int holds, hence the LL.
        const db::DateTime start = db::DateTime{DataHoraServidor().date().msecs - 400LL * 86400000};
        // Rule i+1 gets the state rate 10 + i, so the ten rates run from 10 to 19 and a copy can
        // be traced to its source by its rate.
        for (size_t i = 0; i < ncms.size(); ++i)
            exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, id_classificacao_fiscal, "
                 "id_cclasstrib, codigo_sit_tributaria_ibscbs, aliquota_uf, aliquota_municipio, base_calculo, "
                 "data_inicial_vigencia) values (:k, 3, 'SP', :n, 1, '000', :a, 1, 1, :d)",
                 {{"k", int(i + 1)}, {"n", ncms[i]}, {"a", 10.0 + double(i)}, {"d", start}});
        // The rows were written by another connection; the tab lists them once it has searched
        // again.
        click("B_Localiza");
        return ncms;
    }
    // Reads the first column of a query as numbers, through the second connection, so it sees what
    // is committed and not what the screen may still hold in an open transaction.
    std::vector<double> ids(const std::string& sql) {
        db::Query q;
        q.setDatabase(other.get());
        q.setSqlText(sql);
        q.open();
        std::vector<double> out;
        for (q.first(); !q.eof(); q.next()) out.push_back(q.field(0).asFloat());
        return out;
    }
    void markAll(const char* gridName) {
        for (int r = 0; r < grid(gridName)->model()->rowCount(); ++r) clickMark(gridName, r);
    }
    // Clicks "&Copiar" and answers the dialog with `answer` while it is open.
    bool copy(const std::function<void(TF_ParametrosIBS_CBS_IS_Copia&)>& answer) {
        // The screen is back (the window manager has given it the focus again
        // after an earlier dialog) before the button is clicked; the answer is
        // set up only then, so that it meets the dialog.
        if (QApplication::activeWindow() != &screen()) QApplication::setActiveWindow(&screen());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&screen()));
        // Stays false when no copy dialog came up, in which case the answer never ran. The lambda
        // may hold this local by reference because the click below returns after the dialog has
        // closed.
        bool opened = false;
        // The click blocks in the dialog's modal loop, so the answer must be queued before it; the
        // zero timer then fires inside that loop.
        QTimer::singleShot(0, [&] {
            // The cast gives null when no modal widget is active or when it is of another class,
            // so the answer is never called with the wrong window.
            auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Copia*>(QApplication::activeModalWidget());
            if (!d) return;
            opened = true;
            // As a person does: the dialog comes up and takes the focus first.
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            // An ASSERT that fails in the answer ends the answer alone; control comes back here
            // with the dialog possibly still open.
            answer(*d);
            // Closing the dialog ends its modal loop. Without this the click on "b_detalhe" would
            // never return and the test would hang.
            if (d->isVisible()) d->reject();  // a failed answer leaves nothing open
        });
        click("b_detalhe");
        return opened;
    }
    // A click on the box as the user sees it (the layout settled first).
    static void toggle(QCheckBox* box) {
        QApplication::processEvents();
        // A check box reacts to clicks on its indicator and label, not on the empty space to the
        // right of them. Six pixels from the left edge meets the indicator, whatever the widget's
        // width.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        QApplication::processEvents();
    }
    static void confirm(TF_ParametrosIBS_CBS_IS_Copia& d) {
        QTest::mouseClick(d.findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
    }
    // The condition goes into the SQL as it is, so "1 = 1" counts the whole table.
    int64_t count(const std::string& where) {
        return scalar("select count(*) from korva_fis.parametros_ibs where " + where).toInt();
    }
    // Asks the connection the screen itself uses. After a copy, whether done, refused or failed,
    // this has to be false: a transaction left open would keep its locks and hide the outcome from
    // other users.
    bool inTransaction() { return ds("Qr_IBS").database()->inTransaction(); }

    // The key column of a tax's rule table and the rule's row in its grid.
    static std::string key(const std::string& tax) { return "id_parametros_" + tax; }
    // Finds the rule by its key, since its place in the list can change as copies are added. It
    // also makes the rule the dataset's current row.
    int rowOf(const std::string& tax, int64_t id) {
        db::Query& q = ds(tax == "ibs" ? "Qr_IBS" : "Qr_CBS");
        // recNo() counts from 1 and grid rows from 0, so record 1 is row 0; -1 means the rule is
        // not listed.
        return q.locate(tax == "ibs" ? "ID_PARAMETROS_IBS" : "ID_PARAMETROS_CBS", id) ? q.recNo() - 1 : -1;
    }
    // The name the dialog lists for a level of a tax.
    QString level(const std::string& tax, int nivel) {
        // The dialog's combo is answered by its visible text, so the name is read from the same
        // rules view and not written into the tests.
        return QString::fromStdString(
            scalar("select descricao from korva_fis.v_regras_" + tax + " where nivel = " + std::to_string(nivel))
                .toString());
    }
    // The city ids a city lookup offers, and those of a state in the database.
    static std::set<int64_t> offered(widgets::LookupComboBox* cities) {
        std::set<int64_t> out;
        // Column 1 of the lookup's model holds the city id. Being sets, this result and that of
        // citiesOf() compare equal whatever the order of the list.
        for (int r = 0; r < cities->model()->rowCount(); ++r)
            out.insert(cities->model()->index(r, 1).data().toString().toLongLong());
        return out;
    }
    std::set<int64_t> citiesOf(const std::string& uf) {
        std::set<int64_t> out;
        for (double id : ids("select id_cidade from korva_fin.cidade where uf = '" + uf + "'")) out.insert(int64_t(id));
        return out;
    }
    // A city's id (its key in the city table).
    int64_t city(const std::string& name, const std::string& uf) {
        // The state is part of the search because cities of different states can share a name.
        return scalar("select id_cidade from korva_fin.cidade where descricao = :n and uf = :u", {{"n", name}, {"u", uf}})
            .toInt();
    }
    // A level-1 IBS rule of Campinas (SP), in force since last year, the only one on the tab.
    void storeCampinasRule() {
        exec("delete from korva_fis.parametros_ibs");
        // All four keys of level 1 are filled: state, city, CNAE and NCM. A copy that changes the
        // state or the city alone therefore has another key of the rule to disagree with.
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, municipio_destino, id_cnae, "
             "id_classificacao_fiscal, id_cclasstrib, codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia) "
             "values (1, 1, 'SP', :m, (select min(id_cnae) from korva_ven.cnae), "
             "(select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal where codigo_ncm is not null), "
             "1, '000', 1, :d)",
             {{"m", city("Campinas", "SP")}, {"d", db::DateTime{DataHoraServidor().date().msecs - 400LL * 86400000}}});
        click("B_Localiza");
        // The table was emptied first, so the one rule is in row 0.
        clickMark("Grd_IBS", 0);
    }
};
SCREEN_TEST_BOTH(Copy);

TEST_P(Copy, TenMarkedRulesGoToANewStateEachWithItsOwnNcm) {
    const std::vector<double> ncms = storeTenRules();
    markAll("Grd_IBS");
    // The marks are counted before the dialog opens, so that a missed click is not taken for a
    // failed copy.
    ASSERT_EQ(screen().ContarSelecionados(), 10);
    EXPECT_TRUE(copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        EXPECT_TRUE(d.CbRegra->isChecked());
        toggle(d.CbRegra);  // the level comes from each rule
        toggle(d.CbUfDestino);
        chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
        confirm(d);
    }));
    // The total of ten and the count of one for each NCM belong together: the first rules out
    // extra copies, the second a missing or doubled one.
    EXPECT_EQ(count("uf_destino = 'PR'"), 10);
    for (double ncm : ncms)
        EXPECT_EQ(count("uf_destino = 'PR' and nivel = 3 and id_classificacao_fiscal = " + std::to_string(int64_t(ncm))), 1)
            << ncm;
    // From today, with no end, created now, rates taken over.
    EXPECT_EQ(count("uf_destino = 'PR' and data_final_vigencia is null and usuario_alteracao is null"), 10);
    // The sources started 400 days ago, so a single copy that kept its source's start would pull
    // this minimum below today.
    EXPECT_EQ(scalar("select min(data_inicial_vigencia) from korva_fis.parametros_ibs where uf_destino = 'PR'")
                  .toDateTime(),
              DataHoraServidor().date());
    // The sixth rule was stored with 10 + 5 = 15, and exactly one copy must carry that rate.
    // Copies that all took the rates of one rule would give 0 or 10 here.
    EXPECT_EQ(count("uf_destino = 'PR' and aliquota_uf = 15"), 1);
    // The tab was read again: the copies are listed and the marks are gone.
    EXPECT_EQ(ds("Qr_IBS").recordCount(), 20);
    EXPECT_EQ(screen().ContarSelecionados(), 0);
    EXPECT_FALSE(inTransaction());
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_TRUE(errors.empty());
}

TEST_P(Copy, TwoRulesMeetingAtTheDestinationCopyNothing) {
    storeTenRules();
    // Rule 2 gets the NCM of rule 1 in another state: both copies meet in PR.
    exec("update korva_fis.parametros_ibs set uf_destino = 'RJ', id_classificacao_fiscal = "
         "(select id_classificacao_fiscal from korva_fis.parametros_ibs where id_parametros_ibs = 1) "
         "where id_parametros_ibs = 2");
    // The change was made by the other connection, so the tab has to search again before the two
    // rules are marked.
    click("B_Localiza");
    db::Query& q = ds("Qr_IBS");
    for (int key : {1, 2}) {
        // The rules are found by key because the changed state may have moved rule 2 in the list.
        ASSERT_TRUE(q.locate("ID_PARAMETROS_IBS", key));
        clickMark("Grd_IBS", q.recNo() - 1);
    }
    copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        // With the level box cleared both copies stay on level 3, and the new state replaces SP
        // and RJ. Both would then be a level-3 rule for PR with the same NCM.
        toggle(d.CbRegra);
        toggle(d.CbUfDestino);
        chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
        confirm(d);
    });
    const std::vector<QString> warnings = shown(app::MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], QString::fromUtf8("Não foi possível concluir a cópia do IBS, já existe uma parametrização "
                                             "ativa com os dados informados no destino.\nNenhuma regra foi copiada."));
    // Neither of the two is kept, although one alone would have had room at the destination: the
    // copy is all or nothing.
    EXPECT_EQ(count("uf_destino = 'PR'"), 0);
    EXPECT_FALSE(inTransaction());
    // The marks go even when the copy is refused, so another try starts by marking again.
    EXPECT_EQ(screen().ContarSelecionados(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Copy, LevelSixLeavesEveryKeyEmpty) {
    storeTenRules();
    exec("delete from korva_fis.parametros_ibs where nivel = 6");
    clickMark("Grd_IBS", 0);
    copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        // The level box stays checked here, so the level chosen in the combo counts and not the
        // rule's own level 3.
        chooseInCombo(d.LkCRegra,
                      QString::fromStdString(
                          scalar("select descricao from korva_fis.v_regras_ibs where nivel = 6").toString()));
        // Level 6 uses no key, so the dialog both clears and disables the four key boxes; the user
        // cannot add a key that the level does not have.
        for (QCheckBox* box : {d.CbUfDestino, d.CbMunicipioDestino, d.CbCNAE, d.CbNCM}) {
            EXPECT_FALSE(box->isChecked()) << box->objectName().toStdString();
            EXPECT_FALSE(box->isEnabled()) << box->objectName().toStdString();
        }
        confirm(d);
    });
    // The source had the state SP and an NCM. They are null in the copy because the chosen level,
    // not the source, decides which keys it carries.
    EXPECT_EQ(count("nivel = 6 and uf_destino is null and municipio_destino is null and id_cnae is null "
                    "and id_classificacao_fiscal is null"),
              1);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Copy, TheDialogAsksForWhatItNeedsAndSairCopiesNothing) {
    storeTenRules();
    // Nothing marked: only a message.
    click("b_detalhe");
    EXPECT_EQ(shown(app::MessageKind::Information),
              std::vector<QString>{QString::fromUtf8("É necessário selecionar regra para a realização da cópia")});
    clickMark("Grd_IBS", 0);
    // One dialog goes through three steps in a row; a refused confirmation must leave it open, or
    // the later steps would have nothing to act on.
    copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        // No level chosen: the first level's keys are checked, then the level is asked for.
        confirm(d);
        EXPECT_TRUE(d.isVisible());
        for (QCheckBox* box : {d.CbUfDestino, d.CbMunicipioDestino, d.CbCNAE, d.CbNCM}) EXPECT_TRUE(box->isChecked());
        // Several warnings are shown while this dialog is open, so the latest one is compared.
        EXPECT_EQ(shown(app::MessageKind::Warning).back(),
                  QString::fromUtf8("É necessário selecionar uma \"Regra\" como destino."));
        // Nothing checked at all.
        for (QCheckBox* box : {d.CbRegra, d.CbUfDestino, d.CbMunicipioDestino, d.CbCNAE, d.CbNCM}) toggle(box);
        // At this point all five boxes were checked, so one toggle of each has left none.
        confirm(d);
        EXPECT_EQ(shown(app::MessageKind::Warning).back(),
                  QString::fromUtf8("é necessário selecionar um DESTINO para realização a cópia."));
        QTest::mouseClick(d.findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);  // "&Sair"
    });
    EXPECT_EQ(count("1 = 1"), 10);
    // Leaving without a copy clears the marks as well.
    EXPECT_EQ(screen().ContarSelecionados(), 0);
    EXPECT_TRUE(errors.empty());
}

// ---- a copied rule's city belongs to its state

TEST_P(Copy, AStateChosenForARuleWithACityAsksForACityOfThatState) {
    storeCampinasRule();
    EXPECT_TRUE(copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        toggle(d.CbRegra);  // the rule keeps its level 1, which carries a city
        toggle(d.CbUfDestino);
        chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
        confirm(d);
        // Campinas is not in Paraná: the dialog stays and asks for a city there.
        ASSERT_TRUE(d.isVisible());
        EXPECT_EQ(shown(app::MessageKind::Warning).back(),
                  QString::fromUtf8("É necessário selecionar uma \"Município Destino\" como destino."));
        // The test did not check this box; the dialog did, to make the user name a city.
        EXPECT_TRUE(d.CbMunicipioDestino->isChecked());
        // focusWidget() tells which child of the dialog holds its focus, even while the window is
        // not the active one, so a change of active window does not disturb this check.
        EXPECT_EQ(d.focusWidget(), d.LkCMunicipioDestino);
        // The list is already narrowed to the chosen state, so a city of another state cannot be
        // picked.
        EXPECT_EQ(offered(d.LkCMunicipioDestino), citiesOf("PR"));
        chooseInCombo(d.LkCMunicipioDestino, "Curitiba");
        confirm(d);
        EXPECT_FALSE(d.isVisible());
    }));
    EXPECT_EQ(count("uf_destino = 'PR' and municipio_destino = " + std::to_string(city("Curitiba", "PR")) + " and nivel = 1"), 1);
    // The pair that must not exist: the new state with the city taken over from the source.
    EXPECT_EQ(count("uf_destino = 'PR' and municipio_destino = " + std::to_string(city("Campinas", "SP"))), 0);
    // The source and its one copy.
    EXPECT_EQ(count("1 = 1"), 2);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Copy, ACityChosenForARuleOfAnotherStateAsksForItsState) {
    storeCampinasRule();
    EXPECT_TRUE(copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        toggle(d.CbRegra);
        // The city is changed and the state is not, the reverse of the test before.
        toggle(d.CbMunicipioDestino);
        // No state chosen: every city is offered.
        EXPECT_EQ(d.LkCMunicipioDestino->model()->rowCount(),
                  scalar("select count(*) from korva_fin.cidade").toInt());
        chooseInCombo(d.LkCMunicipioDestino, "Curitiba");
        confirm(d);
        // Curitiba with the rule's own SP would be a city of another state.
        ASSERT_TRUE(d.isVisible());
        EXPECT_EQ(shown(app::MessageKind::Warning).back(),
                  QString::fromUtf8("É necessário selecionar uma \" UF Destino\" como destino."));
        EXPECT_TRUE(d.CbUfDestino->isChecked());
        EXPECT_EQ(d.focusWidget(), d.LkbUFDestino);
        chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
        // The city of that state stays chosen.
        EXPECT_EQ(offered(d.LkCMunicipioDestino), citiesOf("PR"));
        // Narrowing the list must not drop a choice that is still valid: Curitiba belongs to PR,
        // so its key survives the change of state. When the new state does not contain the city,
        // the key becomes null, as the next test shows.
        EXPECT_EQ(d.LkCMunicipioDestino->keyValue().toInt(), city("Curitiba", "PR"));
        confirm(d);
        EXPECT_FALSE(d.isVisible());
    }));
    EXPECT_EQ(count("uf_destino = 'PR' and municipio_destino = " + std::to_string(city("Curitiba", "PR")) + " and nivel = 1"), 1);
    EXPECT_EQ(count("1 = 1"), 2);
    EXPECT_TRUE(errors.empty());
}

TEST_P(Copy, TheCityListFollowsTheChosenStateHoweverItWasChosen) {
    storeCampinasRule();
    EXPECT_TRUE(copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
        // Choosing level 1 checks the key boxes by itself, unlike the tests above, which toggle
        // them by hand.
        chooseInCombo(d.LkCRegra, level("ibs", 1));
        ASSERT_TRUE(d.CbMunicipioDestino->isChecked());
        chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
        EXPECT_EQ(offered(d.LkCMunicipioDestino), citiesOf("PR"));
        // Unchecking and checking the city again keeps to the state.
        toggle(d.CbMunicipioDestino);
        // Checking the box again may fill the list anew, and it must be filled for the chosen
        // state and not with every city.
        toggle(d.CbMunicipioDestino);
        EXPECT_EQ(offered(d.LkCMunicipioDestino), citiesOf("PR"));
        chooseInCombo(d.LkCMunicipioDestino, "Curitiba");
        // The next state by the keyboard, the list closed: Rio de Janeiro's
        // cities, and Curitiba is no longer chosen.
        d.LkbUFDestino->setFocus();
        // Down on a closed combo box selects the next entry without opening the list, so the
        // narrowing of the cities must not depend on the list being opened. In the test data RJ
        // follows PR.
        QTest::keyClick(d.LkbUFDestino, Qt::Key_Down);
        QApplication::processEvents();
        EXPECT_EQ(d.LkbUFDestino->keyValue().toString(), "RJ");
        EXPECT_EQ(offered(d.LkCMunicipioDestino), citiesOf("RJ"));
        // Were the old key kept, the copy would pair RJ with a city of PR.
        EXPECT_TRUE(d.LkCMunicipioDestino->keyValue().isNull());
        // CNAE and NCM are filled so that the city is the one thing missing when the dialog is
        // confirmed.
        chooseInCombo(d.LkC_CNAE, "0111-3/01");
        chooseInCombo(d.LkCNCM, "01012100");
        confirm(d);
        ASSERT_TRUE(d.isVisible());
        EXPECT_EQ(shown(app::MessageKind::Warning).back(),
                  QString::fromUtf8("É necessário selecionar uma \"Município Destino\" como destino."));
        chooseInCombo(d.LkCMunicipioDestino, "Rio de Janeiro");
        confirm(d);
        EXPECT_FALSE(d.isVisible());
    }));
    EXPECT_EQ(count("nivel = 1 and uf_destino = 'RJ' and municipio_destino = " + std::to_string(city("Rio de Janeiro", "RJ"))), 1);
    EXPECT_EQ(count("1 = 1"), 2);
    EXPECT_TRUE(errors.empty());
}

// ---- every column of a copy, on both tabs

struct TaxCase {
    // Used in lower case to build table, column and view names; the names of tabs, grids and
    // datasets take the upper-case form.
    std::string tax;  // "ibs" or "cbs"
    taxparams::Tributo tributo;
    std::vector<std::pair<std::string, double>> rates;  // every rate column, with a value of its own
};
// The figures agree with each other: for IBS 0.1 + 0.05 = 0.15, and a reduction of 40 percent
// leaves 0.06, 0.03 and 0.09; for CBS 0.9 less 60 percent is 0.36. Within a tax no two columns
// share a value, so a copy that swapped two of them would be noticed.
const TaxCase kTaxes[] = {
    {"ibs",
     taxparams::Tributo::IBS,
     {{"aliquota_uf", 0.1},
      {"aliquota_municipio", 0.05},
      {"aliquota_total", 0.15},
      {"aliquota_reducao", 40},
      {"aliquota_uf_efetiva", 0.06},
      {"aliquota_municipio_efetiva", 0.03},
      {"aliquota_total_efetiva", 0.09}}},
    {"cbs", taxparams::Tributo::CBS, {{"aliquota", 0.9}, {"aliquota_reducao", 60}, {"aliquota_efetiva", 0.36}}},
};

TEST_P(Copy, EveryLevelOfBothTaxesTakesTheDialogsKeysAndTheRulesSettings) {
    const double cclasstrib = scalar("select max(id_cclasstrib) from korva_fis.cclasstrib").toDouble();
    // The CST is read from the chosen classification, so the stored pair is one that belongs
    // together.
    const std::string cst =
        scalar("select codigo_sit_tributaria_ibscbs from korva_fis.cclasstrib where id_cclasstrib = :c", {{"c", cclasstrib}})
            .toString();
    const int64_t cnae = scalar("select id_cnae from korva_ven.cnae where codigo_cnae = '0111-3/01'").toInt();
    const int64_t ncm = scalar("select id_classificacao_fiscal from korva_fis.classificacao_fiscal where codigo_ncm = '01012100'")
                            .toInt();
    const int64_t curitiba = city("Curitiba", "PR");
    const db::DateTime today = DataHoraServidor().date(), lastYear{today.msecs - 400LL * 86400000};
    for (const TaxCase& t : kTaxes) {
        SCOPED_TRACE(t.tax);
        // A level-6 rule with a value in every column, created and changed by
        // someone else, valid for a limited time.
        const std::string table = "korva_fis.parametros_" + t.tax;
        exec("delete from " + table);
        // The source sits on level 6 and has no state, city, CNAE or NCM, so a key found in a copy
        // can have come from the dialog alone. Its change and end columns are filled to show that
        // a copy does not take them over.
        std::string columns = key(t.tax) + ", nivel, id_cclasstrib, codigo_sit_tributaria_ibscbs, base_calculo, "
                              "usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, data_inicial_vigencia, "
                              "data_final_vigencia";
        std::string values = "1, 6, :c, :s, 2, 'OUTRO', :d, 'OUTRO', :d, :d, :f";
        std::vector<std::pair<std::string, db::Variant>> binds = {
            {"c", cclasstrib}, {"s", cst}, {"d", lastYear}, {"f", db::DateTime{today.msecs + 400LL * 86400000}}};
        // Each rate column is added with a parameter of the same name, so one insert serves both
        // taxes although their rate columns differ.
        for (const auto& [column, value] : t.rates) {
            columns += ", " + column;
            values += ", :" + column;
            binds.emplace_back(column, value);
        }
        exec("insert into " + table + " (" + columns + ") values (" + values + ")", binds);
        const std::string tab = t.tax == "ibs" ? "IBS" : "CBS", gridName = "Grd_" + tab;
        showTab(("TbS_" + tab).c_str());
        click("B_Localiza");

        // Level 6 is left out because a copy there would meet the source itself, whose period runs
        // for another 400 days.
        for (int nivel = 1; nivel <= 5; ++nivel) {
            SCOPED_TRACE(nivel);
            // Tells which keys the level carries for this tax. The expectations below follow it,
            // so the dialog's boxes and the stored copy are both held against the same definition.
            const taxparams::Escopo e = taxparams::escopoDoNivel(t.tributo, nivel);
            // A mark is needed on each pass, because the copy before it cleared the marks, and the
            // row is looked up again because that copy was added to the list.
            clickMark(gridName.c_str(), rowOf(t.tax, 1));
            ASSERT_EQ(screen().ContarSelecionados(), 1);
            EXPECT_TRUE(copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
                chooseInCombo(d.LkCRegra, level(t.tax, nivel));
                EXPECT_EQ(d.CbUfDestino->isChecked(), e.uf);
                EXPECT_EQ(d.CbMunicipioDestino->isChecked(), e.municipio);
                EXPECT_EQ(d.CbCNAE->isChecked(), e.cnae);
                EXPECT_EQ(d.CbNCM->isChecked(), e.ncm);
                if (e.uf) chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
                if (e.municipio) chooseInCombo(d.LkCMunicipioDestino, "Curitiba");
                if (e.cnae) chooseInCombo(d.LkC_CNAE, "0111-3/01");
                if (e.ncm) chooseInCombo(d.LkCNCM, "01012100");
                confirm(d);
                EXPECT_FALSE(d.isVisible());
            }));
            db::Query copied;
            copied.setDatabase(other.get());
            // The table started with the level-6 source alone, so the level is enough to find the
            // copy, and one row proves that the dialog made exactly one.
            copied.setSqlText("select * from " + table + " where nivel = :n");
            copied.paramByName("n").setValue(int64_t(nivel));
            copied.open();
            ASSERT_EQ(copied.recordCount(), 1);
            const auto at = [&](const std::string& column) { return copied.fieldByName(column).value(); };
            // The screen keeps the key of its latest copy in a field for each tax; it must be the
            // key that was really stored.
            EXPECT_EQ(at(key(t.tax)).toDouble(),
                      t.tax == "ibs" ? screen().V_ID_PARAMETROS_IBS : screen().V_ID_PARAMETROS_CBS);
            // A null state reads as an empty string, so one comparison covers the levels with and
            // without a state.
            EXPECT_EQ(at("uf_destino").toString(), e.uf ? "PR" : "");
            EXPECT_EQ(at("municipio_destino").isNull(), !e.municipio);
            if (e.municipio) {
                EXPECT_EQ(at("municipio_destino").toInt(), curitiba);
            }
            EXPECT_EQ(at("id_cnae").isNull(), !e.cnae);
            if (e.cnae) {
                EXPECT_EQ(at("id_cnae").toInt(), cnae);
            }
            EXPECT_EQ(at("id_classificacao_fiscal").isNull(), !e.ncm);
            if (e.ncm) {
                EXPECT_EQ(at("id_classificacao_fiscal").toInt(), ncm);
            }
            // The rule's settings, unchanged.
            EXPECT_EQ(at("id_cclasstrib").toDouble(), cclasstrib);
            EXPECT_EQ(at("codigo_sit_tributaria_ibscbs").toString(), cst);
            EXPECT_EQ(at("base_calculo").toInt(), 2);
            for (const auto& [column, value] : t.rates) EXPECT_DOUBLE_EQ(at(column).toDouble(), value) << column;
            // Created now by this user, never changed, valid from today with no end.
            EXPECT_EQ(at("usuario_criacao").toString(), UsuarioAtual());
            // The creation time carries a time of day, so its date part is compared. The start of
            // validity is compared whole: it must be midnight of today.
            EXPECT_EQ(at("data_criacao").toDateTime().date(), today);
            EXPECT_TRUE(at("usuario_alteracao").isNull());
            EXPECT_TRUE(at("data_alteracao").isNull());
            EXPECT_EQ(at("data_inicial_vigencia").toDateTime(), today);
            EXPECT_TRUE(at("data_final_vigencia").isNull());
        }
        // The source and five copies, one for each level.
        EXPECT_EQ(scalar("select count(*) from " + table).toInt(), 6);
    }
    EXPECT_TRUE(responder->shown().empty());
    EXPECT_TRUE(errors.empty());
}

// ---- a copy onto a stored rule

TEST_P(Copy, ACopyOntoAStoredRuleInForceOnAnyDayFromTodayIsRefused) {
    const db::DateTime today = DataHoraServidor().date();
    const auto days = [&](int n) { return db::Variant(db::DateTime{today.msecs + n * 86400000LL}); };
    struct Stored {
        const char* what;
        db::Variant start, end;
        bool refused;
    };
    // A copy is valid from today with no end, so it meets every stored period that reaches today
    // or later. Days -400 to -1 stop short of it; a rule starting on day 30 is not in force yet,
    // but the copy would run into it.
    const Stored cases[] = {
        {"in force since last year, no end", days(-400), db::Variant(), true},
        {"ended yesterday", days(-400), days(-1), false},
        {"starting next month", days(30), db::Variant(), true},
    };
    for (const TaxCase& t : kTaxes) {
        for (const Stored& c : cases) {
            SCOPED_TRACE(t.tax + ": " + c.what);
            // The marked rule (level 5) and, at the destination (level 6), the stored one.
            const std::string table = "korva_fis.parametros_" + t.tax;
            exec("delete from " + table);
            // The marked rule sits on level 5 with the key that level uses, a state for IBS and a
            // CNAE for CBS, so it does not itself occupy the destination on level 6.
            exec("insert into " + table + " (" + key(t.tax) +
                     ", nivel, uf_destino, id_cnae, id_cclasstrib, codigo_sit_tributaria_ibscbs, base_calculo, "
                     "data_inicial_vigencia) values (1, 5, :u, :c, 1, '000', 1, :d)",
                 {{"u", t.tax == "ibs" ? db::Variant("SP") : db::Variant()},
                  {"c", t.tax == "ibs" ? db::Variant() : db::Variant(int64_t(1))},
                  {"d", days(-400)}});
            exec("insert into " + table + " (" + key(t.tax) +
                     ", nivel, id_cclasstrib, codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, "
                     "data_final_vigencia) values (2, 6, 1, '000', 1, :s, :e)",
                 {{"s", c.start}, {"e", c.end}});
            const std::string tab = t.tax == "ibs" ? "IBS" : "CBS";
            showTab(("TbS_" + tab).c_str());
            click("B_Localiza");
            // The cases share one responder, and the exact comparison of warnings below would fail
            // on those of earlier cases.
            responder->clear();
            clickMark(("Grd_" + tab).c_str(), rowOf(t.tax, 1));
            copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
                chooseInCombo(d.LkCRegra, level(t.tax, 6));
                confirm(d);
            });
            const std::vector<QString> warnings = shown(app::MessageKind::Warning);
            if (c.refused) {
                EXPECT_EQ(warnings, std::vector<QString>{QString::fromUtf8(
                                        "Não foi possível concluir a cópia do %1, já existe uma parametrização ativa com "
                                        "os dados informados no destino.\nNenhuma regra foi copiada.")
                                                             .arg(QString::fromStdString(tab))});
                // The one rule left on level 6 is the stored one.
                EXPECT_EQ(scalar("select count(*) from " + table + " where nivel = 6").toInt(), 1);
            } else {
                EXPECT_TRUE(warnings.empty());
                // The stored rule is on level 6 too, but it has an end date; the open end and
                // today's start single out the copy.
                EXPECT_EQ(scalar("select count(*) from " + table +
                                 " where nivel = 6 and data_final_vigencia is null and data_inicial_vigencia = :d",
                                 {{"d", today}})
                              .toInt(),
                          1);
            }
            EXPECT_FALSE(inTransaction());
            EXPECT_EQ(screen().ContarSelecionados(), 0);
        }
    }
    EXPECT_TRUE(errors.empty());
}

// ---- a database error while copying

TEST_P(Copy, ADatabaseErrorWhileCopyingUndoesEveryCopy) {
    const bool pg = GetParam() == "postgres";
    db::Connection& raw = db::Session::connectionOf(otherHandle);
    // Each failure is set up after the rules are stored and before the dialog opens, and is taken
    // back at the end of its pass so that the next pass can store its rules.
    struct Failure {
        const char* what;
        std::function<void()> cause;
        std::string reported;  // part of the error's text; empty: any
        // Does nothing by default: a failure that merely adds a row needs no undo, since
        // storeTenRules() empties the table.
        std::function<void()> undo = [] {};
    };
    const Failure failures[] = {
        {"the second copy's key is taken",
         [&] {
             // Another program stored a rule under the key the sequence gives next but one.
             const double next = ProximoSequencial("KORVA_FIS.SQ_PARAMETROS_IBS");
             exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, id_cclasstrib, "
                  "codigo_sit_tributaria_ibscbs, base_calculo) values (:k, 6, 1, '000', 1)",
                  {{"k", int64_t(next) + 2}});
         },
         ""},
        {"the commit is refused",
         [&] {
             // A check of another program that the database runs at commit.
             if (pg) {
                 raw.execute("CREATE FUNCTION korva_fis.recusa_no_commit() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$ BEGIN RAISE EXCEPTION 'recusada no commit'; END $$",
                             {});
                 // A deferred constraint trigger runs at commit. The inserts all succeed and the
                 // error comes at the very last step, after every copy has been written.
                 raw.execute("CREATE CONSTRAINT TRIGGER tg_recusa_no_commit AFTER INSERT ON korva_fis.parametros_ibs "
                             "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION korva_fis.recusa_no_commit()",
                             {});
             } else {
                 // SQLite gets the same late refusal from a deferred foreign key. recusa_pai stays
                 // empty, so each row the trigger adds to recusa lacks its parent, and the commit
                 // fails.
                 raw.execute("CREATE TABLE recusa_pai (id INTEGER PRIMARY KEY)", {});
                 raw.execute("CREATE TABLE recusa (id INTEGER REFERENCES recusa_pai (id) DEFERRABLE INITIALLY DEFERRED)",
                             {});
                 raw.execute("CREATE TRIGGER tg_recusa_no_commit AFTER INSERT ON korva_fis__parametros_ibs "
                             "BEGIN INSERT INTO recusa VALUES (new.id_parametros_ibs); END",
                             {});
             }
         },
         "",
         [&] {
             // The trigger fires for every insert into the table, so if it stayed, storeTenRules()
             // of the next pass would be refused as well.
             raw.execute(pg ? "DROP TRIGGER tg_recusa_no_commit ON korva_fis.parametros_ibs" : "DROP TRIGGER tg_recusa_no_commit",
                         {});
         }},
        {"the sequence is gone",
         [&] {
             // This one has to stay last: it has no undo, and no copy can draw a key once the
             // sequence is gone.
             raw.execute(pg ? "DROP SEQUENCE korva_fis.sq_parametros_ibs"
                            : "DELETE FROM ora_sequences WHERE name = 'korva_fis__sq_parametros_ibs'",
                         {});
         },
         "Sequence KORVA_FIS.SQ_PARAMETROS_IBS não existe!"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.what);
        storeTenRules();
        errors.clear();
        f.cause();
        // With three marked rules, the taken key fails in the middle: one copy is already written
        // and one has not been tried.
        for (int row : {0, 1, 2}) clickMark("Grd_IBS", row);
        // Counted after the cause has run, so the rule the first failure adds is included: 11
        // there, 10 in the other passes.
        const int64_t before = count("1 = 1");
        copy([&](TF_ParametrosIBS_CBS_IS_Copia& d) {
            toggle(d.CbRegra);
            toggle(d.CbUfDestino);
            chooseInCombo(d.LkbUFDestino, QString::fromUtf8("Paraná"));
            confirm(d);
        });
        // The failure is reported once, not once for each marked rule; the assertion also guards
        // the access to errors[0].
        ASSERT_EQ(errors.size(), 1u);
        if (!f.reported.empty()) {
            EXPECT_NE(errors[0].technical.find(f.reported), std::string::npos) << errors[0].technical;
        }
        // Nothing of the copy stays; the tab is read again, without marks.
        EXPECT_EQ(count("uf_destino = 'PR'"), 0);
        EXPECT_EQ(count("1 = 1"), before);
        EXPECT_FALSE(inTransaction());
        // In the first pass the tab listed 10 rules when the copy began and the table held 11, so
        // equality shows that the tab really was read again.
        EXPECT_EQ(ds("Qr_IBS").recordCount(), before);
        EXPECT_EQ(screen().ContarSelecionados(), 0);
        f.undo();
    }
}

// ---- colours

class Colours : public ScreenTest {
protected:
    QColor pixel(const char* gridName, int row, const char* column) {
        widgets::DataGrid* g = grid(gridName);
        widgets::GridColumn* c = g->columnByName(column);
        // The grid may be drawn by more than one view, so the view that shows this column is asked
        // for; a cell's rectangle has a meaning in that view alone.
        widgets::GridView* v = g->viewFor(c);
        const QModelIndex cell = g->model()->index(row, g->modelColumnOf(c));
        // The picture covers the visible part, so a cell scrolled out of sight would have its
        // rectangle outside it.
        v->scrollTo(cell);
        v->viewport()->repaint();
        const QImage img = v->viewport()->grab().toImage();
        const QRect r = v->visualRect(cell);
        return QColor(img.pixel(r.left() + 2, r.top() + 2));  // a corner: background, not text
    }
    // Looks for the colour in the whole cell, since the place of the letters is not known. It does
    // not scroll, so the cell must already be in view; the test reads the same column through
    // pixel() first.
    bool hasText(const char* gridName, int row, const char* column, const QColor& colour) {
        widgets::DataGrid* g = grid(gridName);
        widgets::GridColumn* c = g->columnByName(column);
        widgets::GridView* v = g->viewFor(c);
        const QModelIndex cell = g->model()->index(row, g->modelColumnOf(c));
        v->viewport()->repaint();
        const QImage img = v->viewport()->grab().toImage();
        const QRect r = v->visualRect(cell);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor p(img.pixel(x, y));
                // Smoothed letters blend into the background at their edges, so each channel may
                // differ by up to 39. For pure red, (230, 30, 30) counts as text and a
                // half-blended (255, 128, 128) does not.
                if (std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40 &&
                    std::abs(p.blue() - colour.blue()) < 40)
                    return true;
            }
        return false;
    }
};
SCREEN_TEST_BOTH(Colours);

TEST_P(Colours, LevelExpiryAndSelectionPaintTheCells) {
    // Two level-4 rules per tax, the second with a classification that ended yesterday.
    const db::DateTime yesterday{DataHoraServidor().date().msecs - 86400000};
    // Classification 990001 ended yesterday, so rule 2, which uses it, counts as expired while
    // rule 1 does not.
    exec("insert into korva_fis.cclasstrib (id_cclasstrib, cclass_trib, nome_cclass_trib, codigo_sit_tributaria_ibscbs, "
         "predibs, predcbs, ind_redutorbc, data_fim_vigencia) values (990001, 'T90001', 'Vencida', '000', 0, 0, 'N', :d)",
         {{"d", yesterday}});
    for (const char* tax : {"ibs", "cbs"}) {
        exec(std::string("delete from korva_fis.parametros_") + tax);
        for (int k : {1, 2})
            exec(std::string("insert into korva_fis.parametros_") + tax + " (id_parametros_" + tax +
                     ", nivel, uf_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, codigo_sit_tributaria_ibscbs) "
                     "values (:k, 4, 'SP', :k, :k, :c, '000')",
                 {{"k", k}, {"c", k == 1 ? 1 : 990001}});
    }
    // Grey marks a cell the rule's level does not use, the near-white tone a key it does use, and
    // navy the selected row.
    const QColor grey(240, 240, 240), closed(251, 251, 251), navy(0, 0, 128);
    for (const std::string tax : {"IBS", "CBS"}) {
        SCOPED_TRACE(tax);
        showTab(("TbS_" + tax).c_str());
        click("B_Localiza");
        const std::string g = "Grd_" + tax, p = "View_" + tax;
        db::Query& q = ds(("Qr_" + tax).c_str());
        // Makes rule 1 the current row, which is painted as selected and leaves the expired rule 2
        // to show the ordinary colours.
        ASSERT_TRUE(q.locate("ID_PARAMETROS_" + tax, 1));
        // There are exactly two rows, so 1 - selected gives the other one: 0 for 1 and 1 for 0.
        const int selected = q.recNo() - 1, other = 1 - selected;
        const auto at = [&](int row, const char* column) { return pixel(g.c_str(), row, (p + column).c_str()); };
        // Both levels of shading give way to the selection: this cell is navy for IBS, where level
        // 4 uses the state, and for CBS, where it does not.
        EXPECT_EQ(at(selected, "UF_DESTINO"), navy);
        // Level 4: IBS uses state and CNAE; CBS uses the NCM only.
        EXPECT_EQ(at(other, "MUNICIPIO_DESTINO"), grey);
        EXPECT_EQ(at(other, "UF_DESTINO"), tax == "IBS" ? closed : grey);
        EXPECT_EQ(at(other, "ID_CNAE"), tax == "IBS" ? closed : grey);
        EXPECT_EQ(at(other, "ID_CLASSIFICACAO_FISCAL"), tax == "IBS" ? grey : closed);
        EXPECT_EQ(at(other, "NIVEL"), grey);
        // The expired rule's text is red; the other's is not.
        EXPECT_EQ(hasText(g.c_str(), other, (p + "NIVEL").c_str(), QColor(255, 0, 0)), true);
        EXPECT_EQ(hasText(g.c_str(), selected, (p + "NIVEL").c_str(), QColor(255, 0, 0)), false);
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace screentest
