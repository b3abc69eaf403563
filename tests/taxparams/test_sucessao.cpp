// "S&ucessão": the marked rules of a tab get new rates from a day, the dialog
// answered as a user does, both rules of each succession read back from the
// database, on both drivers.
#include "tests/taxparams/screen_fixture.h"

#include "taxparams/U_ParametrosIBS_CBS_IS_Sucessao.h"
#include "taxparams/resolver.h"

#include "platform/db/session.h"
#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"

#include <QApplication>
#include <QLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cmath>
#include <functional>

namespace screentest {
namespace {

db::DateTime day(int y, int m, int d) { return db::DateTime::fromParts(y, m, d); }

// Fixture with both rule tables emptied, one CNAE, one city and two different NCMs, plus helpers
// that mark rules, drive the dialog and read rows back. Tests store rules with small fixed keys,
// so any other key found afterwards is a successor's.
class Succession : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // Without the module loaded the set-up stops here, before touching its tables.
        if (!moduleLoaded) return;
        exec("delete from korva_fis.parametros_ibs");
        exec("delete from korva_fis.parametros_cbs");
        city = scalar("select id_cidade from korva_fin.cidade where descricao = 'Campinas' and uf = 'SP'").toDouble();
        cnae = scalar("select min(id_cnae) from korva_ven.cnae").toDouble();
        ncm = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal where codigo_ncm is not null")
                  .toDouble();
        // The next id after ncm, so two level 3 rules in SP can cover the same days without having
        // the same scope.
        ncm2 = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal "
                      "where codigo_ncm is not null and id_classificacao_fiscal > :n",
                      {{"n", ncm}})
                   .toDouble();
    }

    // An IBS rule with 2026's rates (state 0.1, municipal 0) and the given reduction.
    void storeIbs(int key, int level, const db::Variant& uf, const db::Variant& c, const db::Variant& k,
                  const db::Variant& n, double reduction, db::DateTime start, const db::Variant& end) {
        // A reduction of 60 gives 0.1 - 0.1 * 60 / 100 = 0.04. With a municipal rate of 0 the same
        // figure serves as the effective state rate and the effective total.
        const double effective = 0.1 - 0.1 * reduction / 100;
        // The creator 'OUTRO' and a creation date equal to the start make old rules recognisable:
        // a successor that merely copied these columns would be caught by the creator check.
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, municipio_destino, id_cnae, "
             "id_classificacao_fiscal, id_cclasstrib, codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, "
             "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, "
             "aliquota_municipio_efetiva, aliquota_total_efetiva, base_calculo, data_inicial_vigencia, "
             "data_final_vigencia) values (:k, :l, :u, :c, :cn, :n, 1, '000', 'OUTRO', :s, 0.1, 0, 0.1, :r, :e, 0, :e, "
             "1, :s, :f)",
             {{"k", key}, {"l", level}, {"u", uf}, {"c", c}, {"cn", k}, {"n", n}, {"r", reduction}, {"e", effective},
              {"s", start}, {"f", end}});
    }
    // One IBS rule of each level in SP, from 01/01/2026, all open but level 3 (ends 30/06/2027).
    void storeEachLevel() {
        // A default Variant binds null, which leaves that scope column, or the end date, empty.
        const db::Variant none;
        // The only rule here with a reduction; it shows whether the successor's effective rates
        // are computed with it.
        storeIbs(1, 1, "SP", city, cnae, ncm, 60, day(2026, 1, 1), none);
        storeIbs(2, 2, "SP", none, cnae, ncm, 0, day(2026, 1, 1), none);
        // The only rule here that ends, so it alone shows whether a successor inherits its
        // predecessor's last day.
        storeIbs(3, 3, "SP", none, none, ncm, 0, day(2026, 1, 1), day(2027, 6, 30));
        storeIbs(4, 4, "SP", none, cnae, none, 0, day(2026, 1, 1), none);
        storeIbs(5, 5, "SP", none, none, none, 0, day(2026, 1, 1), none);
        storeIbs(6, 6, none, none, none, none, 0, day(2026, 1, 1), none);
    }
    // Marks rules by key through clicks on the grid, so the dataset must have been loaded before.
    // It moves the dataset's current row, and a caller that cares which rule has the focus must
    // locate it again afterwards.
    void markKeys(const char* gridName, const char* dataset, const char* keyField, std::initializer_list<int> keys) {
        db::Query& q = ds(dataset);
        for (int k : keys) {
            // A missing key ends only this helper, not the test that called it; the failure is
            // still recorded.
            ASSERT_TRUE(q.locate(keyField, k)) << k;
            // recNo counts from 1 and the grid's rows from 0.
            clickMark(gridName, q.recNo() - 1);
        }
    }

    // Clicks "S&ucessão" and answers the dialog with `answer` while it is open.
    bool succeed(const std::function<void(TF_ParametrosIBS_CBS_IS_Sucessao&)>& answer) {
        // The screen must be the active window for clicks and keys to behave as they do for a
        // user; an earlier dialog may have left it inactive.
        if (QApplication::activeWindow() != &screen()) QApplication::setActiveWindow(&screen());
        EXPECT_TRUE(QTest::qWaitForWindowActive(&screen()));
        bool opened = false;
        // Armed before the click, since the dialog's own event loop is what runs it.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TF_ParametrosIBS_CBS_IS_Sucessao*>(QApplication::activeModalWidget());
            // With no dialog up this returns before using the captured references, which may be
            // gone if the timer fires after succeed has returned.
            if (!d) return;
            opened = true;
            EXPECT_TRUE(QTest::qWaitForWindowActive(d));
            answer(*d);
            // An answer that leaves the dialog open, as after a refusal, would otherwise block the
            // click below.
            if (d->isVisible()) d->reject();
        });
        click("b_Sucessao");
        // False means that the dialog never appeared, so the answer was not run.
        return opened;
    }
    static void typeInto(QLineEdit* e, const QString& text) {
        e->setFocus();
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Backspace);
        QTest::keyClicks(e, text);
    }
    // Presses the dialog's confirm button. Any question it will raise needs its answer queued
    // beforehand.
    static void confirm(TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        QTest::mouseClick(d.findChild<QToolButton*>("SpeedButton2"), Qt::LeftButton);
    }
    // The first day typed (the dialog offers 1 January of next year).
    static void from2027(TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        // Only the digits are typed; the box itself supplies the slashes, which the check below
        // confirms.
        d.Edt_Data->setFocus();
        d.Edt_Data->selectAll();
        QTest::keyClicks(d.Edt_Data, "01012027");
        EXPECT_EQ(d.Edt_Data->text(), "01/01/2027");
    }

    // The condition is spliced into the statement as written, so callers pass complete SQL.
    int64_t count(const std::string& table, const std::string& where) {
        return scalar("select count(*) from korva_fis." + table + " where " + where).toInt();
    }
    // Reads a single value, so the condition should single out one row; tests that rely on a
    // successor's row count it or limit the table first.
    db::Variant column(const std::string& table, const std::string& col, const std::string& where) {
        return scalar("select " + col + " from korva_fis." + table + " where " + where);
    }
    // The key of the rule that applies to an SP/Campinas operation on a day.
    double applies(db::DateTime on) {
        // Asks the resolver directly, with city, CNAE and NCM all given, so even the level 1 rule
        // can match.
        taxparams::Operacao op;
        op.uf = "SP";
        op.municipio = city;
        op.cnae = cnae;
        op.classificacao = ncm;
        op.data = on;
        // Losing matches are returned too, so the situation has to be tested; 0 is returned when
        // no rule is found applicable.
        for (const taxparams::RegraEncontrada& r : taxparams::resolverRegras("Data_Base", taxparams::Tributo::IBS, op))
            if (r.situacao == taxparams::Situacao::Aplicavel) return r.id;
        return 0;
    }

    double city = 0, cnae = 0, ncm = 0, ncm2 = 0;
};
SCREEN_TEST_BOTH(Succession);

// Six rules, one per level, are succeeded in one go. Old and new rows, the resolver's choice, the
// screen's state and the history are then checked.
TEST_P(Succession, EachLevelGetsTheNewIbsRatesFrom2027) {
    storeEachLevel();
    // Loads the stored rules into the tab's dataset; marking works on those rows.
    click("B_Localiza");
    db::Query& q = ds("Qr_IBS");
    ASSERT_TRUE(q.locate("ID_PARAMETROS_IBS", 4));  // the focused rule
    markKeys("Grd_IBS", "Qr_IBS", "ID_PARAMETROS_IBS", {1, 2, 3, 4, 5, 6});
    // Marking left the current row on rule 6, so the focus goes back to 4. The check after the
    // succession expects it there still.
    ASSERT_TRUE(q.locate("ID_PARAMETROS_IBS", 4));
    ASSERT_TRUE(succeed([&](TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        // The local year is the reference: next 1 January is y + 1, or y + 2 when the server has
        // already passed into the new year.
        int y = 0, m = 0, dd = 0, h = 0, mi = 0, s = 0, ms = 0;
        db::DateTime::now().toParts(y, m, dd, h, mi, s, ms);
        EXPECT_TRUE(d.Edt_Data->text() == QString("01/01/%1").arg(y + 1) ||
                    d.Edt_Data->text() == QString("01/01/%1").arg(y + 2))  // the server's clock may be a day ahead
            << d.Edt_Data->text().toStdString();
        // Typed rates are the dialog's default choice, so the boxes below can be filled without
        // picking an option.
        EXPECT_TRUE(d.Rb_Informadas->isChecked());
        from2027(d);
        // 0.05 for each part keeps the total at 0.1 while changing the split, so a swapped or
        // uncopied part shows up in the checks.
        typeInto(d.Edt_AliquotaUF, "0,05");
        typeInto(d.Edt_AliquotaMunicipio, "0,05");
        confirm(d);
    }));
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0].technical);
    // Each old rule ends on 31/12/2026, its change stamped; each new one starts
    // on 01/01/2027 with the same level and scope and ends when the old one did.
    for (int key = 1; key <= 6; ++key) {
        const std::string old = "id_parametros_ibs = " + std::to_string(key);
        EXPECT_EQ(column("parametros_ibs", "data_final_vigencia", old).toDateTime(), day(2026, 12, 31)) << key;
        EXPECT_FALSE(column("parametros_ibs", "usuario_alteracao", old).isNull()) << key;
        // The old rule keeps its own rate: a succession changes when it ends, not what it charged.
        EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_uf", old).toDouble(), 0.1) << key;
        // Successors have keys above 6 and each level had one rule, so key and level together
        // identify the new row. It is fatal because the reads below need exactly one.
        ASSERT_EQ(count("parametros_ibs", "id_parametros_ibs > 6 and nivel = " + std::to_string(key)), 1) << key;
        const std::string newRule = "id_parametros_ibs > 6 and nivel = " + std::to_string(key);
        EXPECT_EQ(column("parametros_ibs", "data_inicial_vigencia", newRule).toDateTime(), day(2027, 1, 1)) << key;
        const db::Variant end = column("parametros_ibs", "data_final_vigencia", newRule);
        // Level 3 was due to end on 30/06/2027, so its successor runs from 01/01/2027 to that day;
        // the other successors stay open.
        if (key == 3) EXPECT_EQ(end.toDateTime(), day(2027, 6, 30));
        else EXPECT_TRUE(end.isNull()) << key;
        // Compared as text, so one loop covers numbers, strings and the nulls of scope columns
        // that a level leaves empty.
        for (const char* col : {"uf_destino", "municipio_destino", "id_cnae", "id_classificacao_fiscal", "id_cclasstrib",
                                "codigo_sit_tributaria_ibscbs", "base_calculo", "aliquota_reducao"})
            EXPECT_EQ(column("parametros_ibs", col, newRule).toString(), column("parametros_ibs", col, old).toString())
                << key << " " << col;
        EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_uf", newRule).toDouble(), 0.05) << key;
        EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_municipio", newRule).toDouble(), 0.05) << key;
        // The total is the sum of the two rates typed, 0.05 + 0.05, and is not asked for in the
        // dialog.
        EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_total", newRule).toDouble(), 0.1) << key;
        // Created now by the session's user; no change yet.
        EXPECT_NE(column("parametros_ibs", "usuario_criacao", newRule).toString(), "OUTRO") << key;
        EXPECT_TRUE(column("parametros_ibs", "usuario_alteracao", newRule).isNull()) << key;
    }
    // The rule with a 60% reduction: the effective rates follow it.
    const std::string level1 = "id_parametros_ibs > 6 and nivel = 1";
    // 0.05 less 60% is 0.02 for each part, which makes 0.04 in total.
    EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_uf_efetiva", level1).toDouble(), 0.02);
    EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_municipio_efetiva", level1).toDouble(), 0.02);
    EXPECT_DOUBLE_EQ(column("parametros_ibs", "aliquota_total_efetiva", level1).toDouble(), 0.04);
    // "Which rule applies": the old rule on 31/12/2026, the new one on 01/01/2027.
    const double newLevel1 = column("parametros_ibs", "id_parametros_ibs", level1).toDouble();
    // All six old rules match on this day and level 1 wins. On the next day the successors match
    // and the new level 1 rule wins, so no day is left without a rule.
    EXPECT_EQ(applies(day(2026, 12, 31)), 1);
    EXPECT_EQ(applies(day(2027, 1, 1)), newLevel1);
    // The tab was read again: twelve rules, no marks, the focus on the same rule.
    EXPECT_EQ(q.recordCount(), 12);
    EXPECT_EQ(screen().ContarSelecionados(), 0);
    // The focus is on the old rule 4, not on the successor that shares its scope.
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").asFloat(), 4);
    EXPECT_FALSE(q.database()->inTransaction());
    const std::vector<QString> info = shown(app::MessageKind::Information);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], QString::fromUtf8("6 regra(s) de IBS sucedida(s) a partir de 01/01/2027."));
    // The history has each end and each new rule.
    EXPECT_EQ(scalar("select count(*) from korva_fis.historico_parametros where tributo = 'IBS' and operacao = 'INCLUSAO' "
                     "and id_parametros in (select id_parametros_ibs from korva_fis.parametros_ibs "
                     "where id_parametros_ibs > 6)")
                  .toInt(),
              6);
    // One change per old rule, its new end date, beside one inclusion per successor counted above.
    EXPECT_EQ(scalar("select count(*) from korva_fis.historico_parametros where tributo = 'IBS' and operacao = 'ALTERACAO' "
                     "and id_parametros <= 6")
                  .toInt(),
              6);
}

// CBS: the rates kept, or recomputed with the reduction the classification has now.
TEST_P(Succession, CbsRatesKeptOrRecomputedFromTheClassification) {
    // A classification whose CBS reduction is 60 now, against the 0 that the rule below is stored
    // with.
    const db::Variant classification =
        scalar("select min(id_cclasstrib) from korva_fis.cclasstrib where predcbs = 60");
    ASSERT_FALSE(classification.isNull());
    struct Case {
        const char* radio;
        double reduction, effective;
    };
    // Keeping copies the stored 0 and so 0.9. Recomputing takes the classification's 60 and gives
    // 0.9 * (1 - 60 / 100) = 0.36.
    for (const Case& c : {Case{"Rb_Mantidas", 0, 0.9}, Case{"Rb_Recalculadas", 60, 0.36}}) {
        SCOPED_TRACE(c.radio);
        // The pass before leaves the old rule and its successor; both must go, since key 1 is used
        // again.
        exec("delete from korva_fis.parametros_cbs");
        // A rule stored with a stale reduction of 0.
        exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, id_cclasstrib, codigo_sit_tributaria_ibscbs, "
             "aliquota, aliquota_reducao, aliquota_efetiva, base_calculo, data_inicial_vigencia) "
             "values (1, 6, :c, '200', 0.9, 0, 0.9, 1, :s)",
             {{"c", classification}, {"s", day(2026, 1, 1)}});
        // The CBS tab has to be shown before the search, so that its rules are the ones loaded and
        // marked.
        showTab("TbS_CBS");
        click("B_Localiza");
        markKeys("Grd_CBS", "Qr_CBS", "ID_PARAMETROS_CBS", {1});
        ASSERT_TRUE(succeed([&](TF_ParametrosIBS_CBS_IS_Sucessao& d) {
            // The box is never created for CBS, so the pointer itself is null rather than the
            // widget being hidden.
            EXPECT_EQ(d.Edt_AliquotaUF, nullptr);  // CBS has one rate
            from2027(d);
            // The click lands near the left edge, on the round mark: the centre of a wide radio
            // button can lie beyond its clickable area.
            QTest::mouseClick(d.findChild<QRadioButton*>(c.radio), Qt::LeftButton, {}, QPoint(6, 6));
            // A rate can be typed only under the typed-rates option, so either of the other two
            // disables the box.
            EXPECT_FALSE(d.Edt_Aliquota->isEnabled());
            confirm(d);
        }));
        EXPECT_TRUE(errors.empty());
        // The table holds just the old rule and its successor, so this condition identifies the
        // new one.
        const std::string newRule = "id_parametros_cbs <> 1";
        EXPECT_EQ(column("parametros_cbs", "data_inicial_vigencia", newRule).toDateTime(), day(2027, 1, 1));
        // The nominal rate is the same in both cases; only the reduction and the effective rate
        // depend on the option.
        EXPECT_DOUBLE_EQ(column("parametros_cbs", "aliquota", newRule).toDouble(), 0.9);
        EXPECT_DOUBLE_EQ(column("parametros_cbs", "aliquota_reducao", newRule).toDouble(), c.reduction);
        EXPECT_DOUBLE_EQ(column("parametros_cbs", "aliquota_efetiva", newRule).toDouble(), c.effective);
        EXPECT_EQ(column("parametros_cbs", "data_final_vigencia", "id_parametros_cbs = 1").toDateTime(),
                  day(2026, 12, 31));
    }
}

TEST_P(Succession, ARuleStartingAfterTheDayIsListedBeforeAnythingIsWritten) {
    const db::Variant none;
    // Starts before 01/01/2027 and can be succeeded. Rule 2 starts a month after that day, so it
    // cannot be ended on 31/12/2026.
    storeIbs(1, 3, "SP", none, none, ncm, 0, day(2026, 1, 1), none);
    storeIbs(2, 3, "SP", none, none, ncm2, 0, day(2027, 2, 1), none);  // starts after the day
    click("B_Localiza");
    markKeys("Grd_IBS", "Qr_IBS", "ID_PARAMETROS_IBS", {1, 2});
    // "No": the dialog stays open with the refused rule listed; nothing is written.
    ASSERT_TRUE(succeed([&](TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        from2027(d);
        QTest::mouseClick(d.Rb_Mantidas, Qt::LeftButton, {}, QPoint(6, 6));
        // Queued before confirming, because the question is asked while the click is being
        // handled.
        responder->enqueue(app::MessageAnswer::No);
        confirm(d);
        EXPECT_TRUE(d.isVisible());
        // Fatal inside the answer only: it leaves the lambda, and succeed then closes the dialog.
        // The item read next needs the row to exist.
        ASSERT_EQ(d.Grd_Recusadas->topLevelItemCount(), 1);
        EXPECT_EQ(d.Grd_Recusadas->topLevelItem(0)->text(0), "2");
        EXPECT_EQ(d.Grd_Recusadas->topLevelItem(0)->text(1),
                  QString::fromUtf8("começa em 01/02/2027, não antes de 01/01/2027"));
        // Checked while the dialog is still open, so nothing can have been written ahead of the
        // user's consent.
        EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), 2);
        EXPECT_TRUE(column("parametros_ibs", "data_final_vigencia", "id_parametros_ibs = 1").isNull());
    }));
    const std::vector<QString> asked = shown(app::MessageKind::Confirmation);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QString::fromUtf8("1 das 2 regras marcadas não podem ser sucedidas em 01/01/2027 (veja a lista). "
                                          "Deixá-las de fora e suceder as outras 1?"));
    // The second attempt below relies on these marks: it confirms again without marking anything
    // anew.
    EXPECT_EQ(screen().ContarSelecionados(), 2);  // nothing happened: the marks stay
    // "Yes": the other rule is succeeded, the refused one is left as it is.
    ASSERT_TRUE(succeed([&](TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        from2027(d);
        QTest::mouseClick(d.Rb_Mantidas, Qt::LeftButton, {}, QPoint(6, 6));
        responder->enqueue(app::MessageAnswer::Yes);
        confirm(d);
    }));
    // The two stored rules plus one successor; the refused rule gets none.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), 3);
    EXPECT_EQ(column("parametros_ibs", "data_final_vigencia", "id_parametros_ibs = 1").toDateTime(), day(2026, 12, 31));
    EXPECT_TRUE(column("parametros_ibs", "data_final_vigencia", "id_parametros_ibs = 2").isNull());
    // The successor carries the NCM of rule 1, so it was the right one of the two that was
    // succeeded.
    EXPECT_EQ(count("parametros_ibs", "id_parametros_ibs > 2 and id_classificacao_fiscal = " +
                                          std::to_string(int64_t(ncm))),
              1);
    EXPECT_TRUE(errors.empty());
}

// A rule already stored from the day (loaded with the database's check off)
// meets the second of three successions: none of them is written.
TEST_P(Succession, AConflictInTheMiddleRollsBackEverySuccession) {
    const db::Variant none;
    // A third NCM, so rules 1 to 3 do not conflict with each other and only rule 50 stands in the
    // way.
    const double ncm3 = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal "
                               "where codigo_ncm is not null and id_classificacao_fiscal > :n",
                               {{"n", ncm2}})
                            .toDouble();
    storeIbs(1, 3, "SP", none, none, ncm, 0, day(2026, 1, 1), none);
    storeIbs(2, 3, "SP", none, none, ncm2, 0, day(2026, 1, 1), none);
    storeIbs(3, 3, "SP", none, none, ncm3, 0, day(2026, 1, 1), none);
    // Rule 2 is open and overlaps rule 50 from 01/01/2027, so the check must be off for this one
    // insert. It is switched back on before the screen does its work.
    suitedb::setRuleConflictCheck(db::Session::connectionOf(otherHandle), false);
    storeIbs(50, 3, "SP", none, none, ncm2, 0, day(2027, 1, 1), none);
    suitedb::setRuleConflictCheck(db::Session::connectionOf(otherHandle), true);
    // Counted after the rules are stored, so only rows added by the succession itself could change
    // it.
    const int64_t history = scalar("select count(*) from korva_fis.historico_parametros").toInt();
    click("B_Localiza");
    markKeys("Grd_IBS", "Qr_IBS", "ID_PARAMETROS_IBS", {1, 2, 3});
    ASSERT_TRUE(succeed([&](TF_ParametrosIBS_CBS_IS_Sucessao& d) {
        from2027(d);
        typeInto(d.Edt_AliquotaUF, "0,05");
        typeInto(d.Edt_AliquotaMunicipio, "0,05");
        confirm(d);
    }));
    const std::vector<QString> warnings = shown(app::MessageKind::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    // The warning names both sides, the rule whose successor fails and the stored one it meets,
    // and says that nothing was done.
    EXPECT_EQ(warnings[0], QString::fromUtf8("Não foi possível concluir a sucessão do IBS. Regra 2: a sucessora, de "
                                             "01/01/2027 em diante, estaria em conflito com a regra 50.\n"
                                             "Nenhuma regra foi sucedida."));
    // The three marked rules and rule 50. Rule 1 comes before the failing one, so a successor of
    // its own left behind would make this 5.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), 4);
    // The end date already given to an earlier rule must be undone too, or that rule would stop on
    // 31/12/2026 with nothing after it.
    EXPECT_EQ(count("parametros_ibs", "data_final_vigencia is not null"), 0);
    EXPECT_EQ(scalar("select count(*) from korva_fis.historico_parametros").toInt(), history);
    // The failure must also close the transaction, not just undo its rows.
    EXPECT_FALSE(ds("Qr_IBS").database()->inTransaction());
    EXPECT_EQ(screen().ContarSelecionados(), 3);  // the marks stay, to unmark the rule refused
    EXPECT_TRUE(errors.empty());
}

// The button's place and caption are checked first; then rules are loaded but none is marked, and
// the click must end in a message alone.
TEST_P(Succession, WithNoMarkedRuleItOnlySaysSo) {
    auto* bar = button("b_detalhe")->parentWidget()->layout();
    EXPECT_EQ(bar->indexOf(button("b_Sucessao")) + 1, bar->indexOf(button("b_detalhe"))) << "beside \"&Copiar\"";
    EXPECT_EQ(button("b_Sucessao")->text(), QString::fromUtf8("S&ucessão"));  // Alt+S is "&Sair"
    storeEachLevel();
    click("B_Localiza");
    // The empty answer is never run: false here says that no dialog opened.
    EXPECT_FALSE(succeed([](TF_ParametrosIBS_CBS_IS_Sucessao&) {}));
    const std::vector<QString> info = shown(app::MessageKind::Information);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0], QString::fromUtf8("É necessário selecionar regra para a realização da sucessão"));
    // Still the six rules stored above, so no successor was written.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs").toInt(), 6);
}

}  // namespace
}  // namespace screentest
