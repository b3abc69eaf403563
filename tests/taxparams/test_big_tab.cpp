// A tab with more rules than one block: the first rules show at once, the
// rest arrive while the user works, and every action answers as it does on
// a tab read whole.
#include "tests/taxparams/screen_fixture.h"

#include "suitedb/suitedb.h"
#include "platform/widgets/datagrid.h"
#include "platform/widgets/gridview.h"

#include <QTest>

namespace screentest {
namespace {

using db::DatasetState;

// Copies of the demo IBS rules: many blocks, more than a few moments between
// events read.
constexpr int kCopies = 400;

class BigTab : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Copies of the demo rules under keys of their own; they share scope and
        // period with their originals, so the database's conflict check is off
        // while they go in.
        db::Connection& c = other->connection();
        suitedb::setRuleConflictCheck(c, false);
        for (int copy = 1; copy <= kCopies; ++copy)
            exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, " + std::string(kColumns) +
                     ") select id_parametros_ibs + :deslocamento, " + kColumns +
                     " from korva_fis.parametros_ibs where id_parametros_ibs < 100000",
                 {{"deslocamento", 100000 * copy}});
        suitedb::setRuleConflictCheck(c, true);
        total = scalar("select count(*) from korva_fis.parametros_ibs").toInt();
        reopen();
    }

    // Back to the first rule, then "Localizar": the tab is read again, its first block only.
    void reopen() {
        view()->setFocus();
        key(Qt::Key_Home, Qt::ControlModifier);
        click("B_Localiza");
        ASSERT_FALSE(ibs().allRowsRead());
        ASSERT_LT(ibs().loadedCount(), total);
    }

    db::Query& ibs() { return ds("Qr_IBS"); }
    widgets::GridView* view() { return grid("Grd_IBS")->mainView(); }
    void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(view(), Qt::Key(k), m); }

    // The same statement read whole: what the tab must answer.
    std::unique_ptr<db::Query> readWhole() {
        auto q = std::make_unique<db::Query>("Qr_Inteira");
        q->setDatabase(other.get());
        q->setSql(ibs().sql());
        q->open();
        return q;
    }
    db::Variant keyAt(db::Query& q, int row) { return q.valueAt(row, q.fieldIndex("ID_PARAMETROS_IBS")); }

    static constexpr const char* kColumns =
        "nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, "
        "codigo_sit_tributaria_ibscbs, usuario_criacao, data_criacao, usuario_alteracao, data_alteracao, "
        "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_reducao, aliquota_uf_efetiva, "
        "aliquota_municipio_efetiva, aliquota_total_efetiva, base_calculo, data_inicial_vigencia, "
        "data_final_vigencia";
    int64_t total = 0;
};
SCREEN_TEST_BOTH(BigTab);

TEST_P(BigTab, CountLastRuleMarksAndRefreshAnswerAsReadWhole) {
    const auto whole = readWhole();
    EXPECT_EQ(ibs().recordCount(), whole->recordCount());
    EXPECT_EQ(ibs().recordCount(), total);

    // Ctrl+End goes to the last rule of the tab, not of the rows read so far.
    reopen();
    view()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(ibs().recNo(), total);
    EXPECT_EQ(ibs().fieldByName("ID_PARAMETROS_IBS").value(), keyAt(*whole, int(total) - 1));

    // "Select all" marks the rules still to come too.
    reopen();
    click("b_SelecionarTodos_ICMS");
    EXPECT_EQ(screen().ContarSelecionados(), total);
    click("b_InverterSelecao_ICMS");
    EXPECT_EQ(screen().ContarSelecionados(), 0);

    // A refresh keeps the record number, also past the first block.
    reopen();
    const int block = ibs().loadedCount();
    view()->setFocus();
    for (int i = 0; i < 5000 && ibs().recNo() <= block; ++i) key(Qt::Key_PageDown);
    const int far = ibs().recNo();
    ASSERT_GT(far, block);
    ASSERT_FALSE(ibs().allRowsRead());
    click("B_Localiza");
    EXPECT_EQ(ibs().recNo(), far);
    EXPECT_EQ(ibs().fieldByName("ID_PARAMETROS_IBS").value(), keyAt(*whole, far - 1));
    EXPECT_TRUE(errors.empty());
}

TEST_P(BigTab, DeletingMarkedRulesOfTheFirstAndLastBlocks) {
    const auto whole = readWhole();
    const db::Variant first = keyAt(*whole, 0), last = keyAt(*whole, int(total) - 1);
    clickMark("Grd_IBS", 0);
    ASSERT_FALSE(ibs().allRowsRead());
    view()->setFocus();
    key(Qt::Key_End, Qt::ControlModifier);
    clickMark("Grd_IBS", ibs().recNo() - 1);
    key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(screen().ContarSelecionados(), 2);

    responder->enqueue(app::MessageAnswer::Yes);
    click("Btn_ExcluirIBS");
    for (const db::Variant& k : {first, last})
        EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", k}}).toInt(), 0);
    EXPECT_EQ(ibs().recordCount(), total - 2);
    EXPECT_EQ(ibs().pendingCount(), 0);
    EXPECT_TRUE(errors.empty());
}

TEST_P(BigTab, DeletingAMarkedRuleWhileRowsStillArrive) {
    const auto whole = readWhole();
    clickMark("Grd_IBS", 1);
    ASSERT_FALSE(ibs().allRowsRead());
    const int where = ibs().recNo();
    responder->enqueue(app::MessageAnswer::Yes);
    click("Btn_ExcluirIBS");
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where id_parametros_ibs = :k",
                     {{"k", keyAt(*whole, 1)}})
                  .toInt(),
              0);
    EXPECT_EQ(ibs().recordCount(), total - 1);
    EXPECT_EQ(ibs().recNo(), where);
    EXPECT_TRUE(errors.empty());
}

// A rule changed and saved while rows still arrive (the change is the
// stamp of who changed it): the write commits, and the rows read afterwards
// are the tab's own.
TEST_P(BigTab, SavingARuleWhileRowsStillArrive) {
    const auto whole = readWhole();
    ASSERT_FALSE(ibs().allRowsRead());
    const db::Variant key = ibs().fieldByName("ID_PARAMETROS_IBS").value();
    // Its twins (the same demo rule copied) would make the save a conflict: another user removes them.
    for (int copy = 0; copy <= kCopies; ++copy) {
        const int64_t twin = key.toInt() % 100000 + 100000 * copy;
        if (twin != key.toInt())
            exec("delete korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", twin}});
    }
    exec("update korva_fis.parametros_ibs set usuario_alteracao = null where id_parametros_ibs = :k", {{"k", key}});
    click("Btn_ModificaIBS");
    click("Btn_GravarIBS");
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(ibs().state(), DatasetState::Browse);
    EXPECT_EQ(scalar("select usuario_alteracao from korva_fis.parametros_ibs where id_parametros_ibs = :k", {{"k", key}}),
              ibs().fieldByName("USUARIO_ALTERACAO").value());
    EXPECT_FALSE(ibs().fieldByName("USUARIO_ALTERACAO").isNull());
    EXPECT_EQ(ibs().recordCount(), total);
    for (int r = 0; r < ibs().loadedCount(); ++r)
        ASSERT_EQ(keyAt(ibs(), r), keyAt(*whole, r)) << "row " << r;
}

TEST_P(BigTab, ClosingTheScreenWhileRowsArriveLeavesNothingOpen) {
    ASSERT_FALSE(ibs().allRowsRead());
    screen().close();  // modeless: freed on close
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(screen_.isNull());
    if (GetParam() == "postgres") {
        EXPECT_EQ(scalar("select count(*) from pg_stat_activity where state like 'idle in transaction%' "
                         "and datname = current_database()")
                      .toInt(),
                  0);
    }
    // The connection takes a write at once.
    exec("update korva_fis.parametros_ibs set aliquota_uf = 1 where id_parametros_ibs < 100000");
    EXPECT_TRUE(errors.empty());
}

// Between events the rest of the rules arrive by themselves.
TEST_P(BigTab, TheRestArrivesBetweenEvents) {
    ASSERT_FALSE(ibs().allRowsRead());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ibs().allRowsRead(); }, 10000));
    EXPECT_EQ(grid("Grd_IBS")->mainView()->model()->rowCount(), total);
    EXPECT_EQ(ibs().state(), DatasetState::Browse);
}

}  // namespace
}  // namespace screentest
