// Datasets: states, events, navigation and cached updates, on both drivers.
#include "tests/db/db_fixture.h"

#include "platform/db/error.h"
#include "platform/db/updatesql.h"

using db::DatasetState;
using db::Query;
using db::Variant;
using dbtest::DbTest;

class DatasetTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        createTable("regra", "id integer primary key, nome varchar(40), aliquota numeric(9,4)");
        for (int i = 1; i <= 3; ++i)
            exec("insert into tst.regra values (:i, :n, :a)", {{"i", i}, {"n", "regra " + std::to_string(i)}, {"a", i * 1.5}});
        q.setDatabase(db.get());
        q.setSqlText("select 0 selecionado, r.id, r.nome, r.aliquota from tst.regra r order by r.id");
        upd.modifySql = {"update tst.regra set nome = :nome, aliquota = nvl(:aliquota,0)", " where id = :old_id"};
        upd.insertSql = {"insert into tst.regra (id, nome, aliquota) values (:id, :nome, :aliquota)"};
        upd.deleteSql = {"delete tst.regra where id = :old_id"};
        q.cachedUpdates = true;
        q.updateObject = &upd;
    }
    void TearDown() override {
        q.close();
        DbTest::TearDown();
    }
    // Writes the cache as the screen does: one transaction, rolled back on failure.
    void write() {
        db->startTransaction();
        try {
            q.applyUpdates();
            db->commit();
        } catch (...) {
            db->rollback();
            throw;
        }
        q.commitUpdates();
    }
    Query q{"Qr_Regra"};
    db::UpdateSql upd;
};
DB_TEST_P_BOTH(DatasetTest);

TEST_P(DatasetTest, NavigationAndStates) {
    q.open();
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.recordCount(), 3);
    EXPECT_EQ(q.recNo(), 1);
    int seen = 0;
    for (q.first(); !q.eof(); q.next()) ++seen;
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(q.recNo(), 3);
    EXPECT_TRUE(q.locate("NOME", Variant("REGRA 2"), true));
    EXPECT_EQ(q.fieldByName("id").asInteger(), 2);
    EXPECT_FALSE(q.locate("nome", Variant("nenhuma")));
    EXPECT_EQ(q.recNo(), 2);  // a failed locate stays
    EXPECT_THROW(q.fieldByName("id").setValue(9), db::Error);  // not editing
    q.edit();
    EXPECT_EQ(q.state(), DatasetState::Edit);
    q.fieldByName("nome").setValue("alterada");
    q.cancel();
    EXPECT_EQ(q.fieldByName("nome").asString(), "regra 2");
    q.close();
    EXPECT_EQ(q.state(), DatasetState::Inactive);
}

TEST_P(DatasetTest, EventsFireInOrder) {
    std::vector<std::string> log;
    auto on = [&](const char* n) { return [&log, n](db::Dataset&) { log.push_back(n); }; };
    q.beforeInsert = on("beforeInsert");
    q.onNewRecord = on("onNewRecord");
    q.afterInsert = on("afterInsert");
    q.beforeEdit = on("beforeEdit");
    q.afterEdit = on("afterEdit");
    q.beforePost = on("beforePost");
    q.afterPost = on("afterPost");
    q.beforeScroll = on("beforeScroll");
    q.afterScroll = on("afterScroll");
    q.beforeCancel = on("beforeCancel");
    q.afterCancel = on("afterCancel");
    q.beforeDelete = on("beforeDelete");
    q.afterDelete = on("afterDelete");
    q.open();
    q.append();
    q.fieldByName("id").setValue(10);
    q.post();
    q.edit();
    q.post();
    q.first();
    q.remove();
    q.append();
    q.cancel();
    const std::vector<std::string> expected = {
        "beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll",  // append
        "beforePost", "afterPost",                                                    // post
        "beforeEdit", "afterEdit", "beforePost", "afterPost",                         // edit, post
        "beforeScroll", "afterScroll",                                                // first
        "beforeDelete", "beforeScroll", "afterDelete", "afterScroll",                 // remove
        "beforeInsert", "beforeScroll", "onNewRecord", "afterInsert", "afterScroll",  // append
        "beforeCancel", "afterCancel"};
    EXPECT_EQ(log, expected);
}

TEST_P(DatasetTest, RefusedPostKeepsEditingAndMovingPostsFirst) {
    q.beforePost = [](db::Dataset& d) {
        if (d.fieldByName("nome").isNull()) throw db::Error("nome vazio");
    };
    q.open();
    q.edit();
    q.fieldByName("nome").setValue("");  // '' is NULL
    EXPECT_TRUE(q.fieldByName("nome").isNull());
    EXPECT_THROW(q.next(), db::Error);  // moving posts, and the post is refused
    EXPECT_EQ(q.state(), DatasetState::Edit);
    EXPECT_EQ(q.recNo(), 1);
    q.fieldByName("nome").setValue("ok");
    q.next();
    EXPECT_EQ(q.recNo(), 2);
    EXPECT_EQ(q.state(), DatasetState::Browse);
    EXPECT_EQ(q.pendingCount(), 1);
}

TEST_P(DatasetTest, CachedUpdatesAreAppliedInOneWrite) {
    q.open();
    q.locate("id", 2);
    q.edit();
    q.fieldByName("aliquota").setValue(Variant());  // empty rate becomes 0 in the update
    q.fieldByName("nome").setValue("alterada");
    q.post();
    q.locate("id", 3);
    q.remove();
    q.append();
    q.fieldByName("id").setValue("4");  // text typed into a number field
    q.fieldByName("nome").setValue("nova");
    q.post();
    EXPECT_EQ(q.pendingCount(), 3);
    EXPECT_EQ(scalar("select nome from tst.regra where id = 2").toString(), "regra 2");  // nothing sent yet
    write();
    EXPECT_FALSE(q.updatesPending());
    EXPECT_EQ(scalar("select nome from tst.regra where id = 2").toString(), "alterada");
    EXPECT_DOUBLE_EQ(scalar("select aliquota from tst.regra where id = 2").toDouble(), 0);
    EXPECT_EQ(scalar("select count(*) from tst.regra where id = 3").toInt(), 0);
    EXPECT_EQ(scalar("select nome from tst.regra where id = 4").toString(), "nova");
}

TEST_P(DatasetTest, UpdateFailsWhenNoRowOrTwoRowsMatch) {
    q.open();
    // Another user deletes rule 2 meanwhile.
    db::Database other("Other_Base");
    other.attach(openSecond());
    other.execute("delete tst.regra where id = 2");
    q.locate("id", 1);
    q.edit();
    q.fieldByName("nome").setValue("primeira");
    q.post();
    q.locate("id", 2);
    q.remove();
    try {
        write();
        FAIL() << "deleting a vanished row was reported as success";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), db::kUpdateFailed);
    }
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(q.pendingCount(), 2);  // the cache is kept whole
    EXPECT_EQ(scalar("select nome from tst.regra where id = 1").toString(), "regra 1");  // rolled back

    // Two rows matching one key is refused the same way.
    upd.deleteSql = {"delete tst.regra where id >= :old_id - 2"};
    q.cancelUpdates();
    q.locate("id", 3);
    q.remove();
    EXPECT_THROW(write(), db::Error);
    EXPECT_EQ(scalar("select count(*) from tst.regra").toInt(), 2);
}

TEST_P(DatasetTest, FailedWriteIsSentAgain) {
    q.open();
    q.append();
    q.fieldByName("id").setValue(1);  // duplicate key
    q.fieldByName("nome").setValue("duplicada");
    q.post();
    EXPECT_THROW(write(), db::Error);
    EXPECT_EQ(q.pendingCount(), 1);
    q.edit();
    q.fieldByName("id").setValue(5);
    q.post();
    write();
    EXPECT_EQ(scalar("select nome from tst.regra where id = 5").toString(), "duplicada");
    EXPECT_EQ(q.pendingCount(), 0);
}

TEST_P(DatasetTest, OldValuesAreThoseRead) {
    q.open();
    q.edit();
    q.fieldByName("id").setValue(100);  // the key itself changes; the update is keyed by the old one
    q.post();
    EXPECT_EQ(q.fieldByName("id").oldValue().toInt(), 1);
    upd.modifySql = {"update tst.regra set id = :id where id = :old_id"};
    write();
    EXPECT_EQ(scalar("select count(*) from tst.regra where id = 100").toInt(), 1);
}

TEST_P(DatasetTest, DisabledControlsNotifyOnceAtTheEnd) {
    struct Counter : db::DatasetListener {
        int resets = 0, rows = 0, moves = 0;
        void datasetReset(db::Dataset&) override { ++resets; }
        void rowChanged(db::Dataset&, int) override { ++rows; }
        void currentChanged(db::Dataset&) override { ++moves; }
    } counter;
    q.open();
    q.addListener(&counter);
    q.disableControls();
    q.disableControls();  // nested
    for (q.first(); !q.eof(); q.next()) {
        q.edit();
        q.fieldByName("selecionado").setValue(1);
        q.post();
    }
    q.enableControls();
    EXPECT_EQ(counter.resets, 0);
    q.enableControls();
    EXPECT_EQ(counter.resets, 1);
    EXPECT_EQ(counter.rows + counter.moves, 0);
    q.removeListener(&counter);
}

TEST_P(DatasetTest, ManyCachedWritesGoTogetherAndFailWhole) {
    createTable("lote", "id integer primary key, nome varchar(40) not null");
    db->startTransaction();
    for (int i = 1; i <= 1200; ++i) exec("insert into tst.lote values (:i, :n)", {{"i", i}, {"n", "n" + std::to_string(i)}});
    db->commit();
    Query lote("Qr_Lote");
    db::UpdateSql u;
    u.modifySql = {"update tst.lote set nome = :nome where id = :old_id"};
    lote.setDatabase(db.get());
    lote.setSqlText("select id, nome from tst.lote order by id");
    lote.cachedUpdates = true;
    lote.updateObject = &u;
    lote.open();
    for (lote.first(); !lote.eof(); lote.next()) {
        lote.edit();
        lote.fieldByName("nome").setValue(lote.fieldByName("id").asInteger() == 777 ? Variant() : Variant("novo"));
        lote.post();
    }
    // One run in the middle is refused by the database: nothing of the write stays.
    auto writeLote = [&] {
        db->startTransaction();
        try {
            lote.applyUpdates();
            db->commit();
        } catch (...) {
            db->rollback();
            throw;
        }
        lote.commitUpdates();
    };
    try {
        writeLote();
        FAIL() << "a NULL name was written";
    } catch (const db::Error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.find("NOT NULL") != std::string::npos || text.find("not-null") != std::string::npos) << text;
    }
    EXPECT_EQ(scalar("select count(*) from tst.lote where nome = 'novo'").toInt(), 0);
    EXPECT_EQ(lote.pendingCount(), 1200);
    lote.locate("id", 777);
    lote.edit();
    lote.fieldByName("nome").setValue("corrigido");
    lote.post();
    writeLote();
    EXPECT_EQ(scalar("select count(*) from tst.lote where nome = 'novo'").toInt(), 1199);
    EXPECT_EQ(scalar("select nome from tst.lote where id = 777").toString(), "corrigido");
}

// Cancelling the cache puts deleted rows back where they were read, also
// after inserts and a committed write changed the places of the rows.
TEST_P(DatasetTest, CancelledDeletionsGoBackWhereTheyWereRead) {
    for (int i = 4; i <= 6; ++i)
        exec("insert into tst.regra values (:i, :n, 1)", {{"i", i}, {"n", "regra " + std::to_string(i)}});
    q.open();
    const auto ids = [&] {
        std::vector<int64_t> out;
        for (int r = 0; r < q.recordCount(); ++r) out.push_back(q.valueAt(r, q.fieldIndex("ID")).toInt());
        return out;
    };
    const auto removeId = [&](int id) {
        ASSERT_TRUE(q.locate("ID", Variant(id)));
        q.remove();
    };
    removeId(4);
    removeId(2);
    removeId(1);
    q.setRecNo(1);
    q.insert();  // a new row in front
    q.fieldByName("ID").setValue(Variant(10));
    q.post();
    q.cancelUpdates();
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));

    // After a committed insert and deletion the places are those of the committed rows.
    q.setRecNo(3);
    q.insert();
    q.fieldByName("ID").setValue(Variant(20));
    q.post();
    removeId(5);
    write();
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 20, 3, 4, 6}));
    removeId(20);
    removeId(6);
    removeId(1);
    q.cancelUpdates();
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 20, 3, 4, 6}));
}
