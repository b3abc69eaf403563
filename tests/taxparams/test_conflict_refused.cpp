// Two users save the same rule at the same moment: the screen's own check
// passes for both, because neither rule is committed when it looks, and the
// database refuses the second write. The error dialog shows the database's
// message and the cache keeps the row, as for any failed write.
//
// How the moment is made: the other user's connection stores the rule in an
// open transaction, so the screen's check (run at Save, before the write)
// cannot see it. The screen's write then waits for the other user (PostgreSQL:
// the scope's lock taken by the database's check; SQLite: the one writer's
// lock), the other user commits from a thread, and the screen's write meets
// the committed rule.
#include "tests/taxparams/screen_fixture.h"

#include "platform/widgets/datagrid.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace screentest {
namespace {

// A session of this database waiting for a lock of the conflict check (lock
// classes 1 and 2); other databases' sessions (other tests) do not count.
const char* const kWaitingForTheCheck =
    "select count(*) from pg_locks where locktype = 'advisory' and not granted and objsubid = 2 "
    "and classid::text in ('1', '2') and database = (select oid from pg_database where datname = current_database())";

using db::DatasetState;

class ConflictRefused : public ScreenTest {};
SCREEN_TEST_BOTH(ConflictRefused);

TEST_P(ConflictRefused, TheSecondOfTwoUsersSavingTheSameRuleGetsTheDatabasesRefusal) {
    const bool postgres = GetParam() == "postgres";
    db::Query& q = ds("Qr_IBS");
    exec("delete from korva_fis.parametros_ibs where nivel = 5");  // no state-only rule yet
    const std::string level =
        scalar("select descricao from korva_fis.v_regras_ibs where nivel = 5").toString();
    const db::Variant cclasstrib = scalar("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = '000001'");

    // The user types a state-only rule for SP, in force from the reform start with no end.
    click("Btn_NovoIBS");
    const db::Variant key = q.fieldByName("ID_PARAMETROS_IBS").value();
    chooseInCell("Grd_IBS", "View_IBSDESCRICAO_REGRA_NIVEL", QString::fromStdString(level));
    enterInCell("Grd_IBS", "View_IBSUF_DESTINO", "SP");
    chooseInCell("Grd_IBS", "View_IBSID_CCLASSTRIB", "000001");

    // Meanwhile another user stores the same rule and has not committed yet.
    const int64_t otherKey = 900001;
    other->startTransaction();
    exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, id_cclasstrib, "
         "codigo_sit_tributaria_ibscbs, usuario_criacao) values (:k, 5, 'SP', :c, '000', 'OUTRO')",
         {{"k", otherKey}, {"c", cclasstrib}});
    std::atomic<bool> sawWaiting{false};
    std::thread otherUser([&] {
        if (postgres) {
            // Commit once the screen's write waits for this transaction's lock.
            for (int i = 0; i < 400 && !sawWaiting; ++i) {
                sawWaiting = scalar(kWaitingForTheCheck)
                                 .toInt() > 0;
                if (!sawWaiting) std::this_thread::sleep_for(std::chrono::milliseconds(25));
            }
        } else {
            // SQLite shows no waiting writer; the screen's write waits up to 5 s for the lock.
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        other->commit();
    });
    click("Btn_GravarIBS");
    otherUser.join();
    if (postgres) {
        EXPECT_TRUE(sawWaiting) << "the screen's write did not wait for the other user";
    }

    // The screen's check saw nothing (no warning); the database refused the write.
    EXPECT_TRUE(shown(app::MessageKind::Warning).empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].shown, "Esta regra está em conflito com uma regra já existente.");
    EXPECT_NE(errors[0].technical.find("REGRA_EM_CONFLITO"), std::string::npos) << errors[0].technical;
    // The new rule is still being typed, as typed, ready to be saved again
    // (its change is out of the cache until its checks pass again).
    EXPECT_EQ(q.pendingCount(), 0);
    EXPECT_EQ(q.state(), DatasetState::Insert);
    EXPECT_TRUE(enabled("Btn_GravarIBS"));
    EXPECT_EQ(q.fieldByName("ID_PARAMETROS_IBS").value().toDouble(), key.toDouble());
    EXPECT_EQ(q.fieldByName("UF_DESTINO").asString(), "SP");
    EXPECT_EQ(q.fieldByName("NIVEL").asInteger(), 5);
    // Exactly one rule stored: the other user's.
    EXPECT_EQ(scalar("select count(*) from korva_fis.parametros_ibs where nivel = 5").toInt(), 1);
    EXPECT_EQ(scalar("select id_parametros_ibs from korva_fis.parametros_ibs where nivel = 5").toInt(), otherKey);

    // Saving again now meets the committed rule at the screen's own check, with focus on the row.
    click("Btn_GravarIBS");
    EXPECT_EQ(shown(app::MessageKind::Warning),
              std::vector<QString>{QString::fromUtf8("Esta regra está em conflito com uma regra já existente.")});
    EXPECT_EQ(errors.size(), 1u);
}

}  // namespace
}  // namespace screentest
