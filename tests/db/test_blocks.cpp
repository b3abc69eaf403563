// Datasets that read their rows in blocks answer as datasets read whole, and
// the connection stays usable while rows are still to come; both drivers.
#include "tests/db/db_fixture.h"

#include "platform/db/error.h"
#include "platform/db/updatesql.h"

#include <functional>
#include <string>
#include <vector>

using db::Query;
using db::Variant;
using dbtest::DbTest;

namespace {
constexpr int kRows = 1234;
constexpr int kBlock = 100;
}  // namespace

class BlocksTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        createTable("regra", "id integer primary key, nome varchar(40), descricao varchar(80)");
        db->startTransaction();
        for (int i = 1; i <= kRows; ++i)
            exec("insert into tst.regra values (:i, :n, :d)",
                 {{"i", i}, {"n", "regra " + std::to_string(i)}, {"d", "descrição repetida de nível " + std::to_string(i % 7)}});
        db->commit();
        for (Query* q : {&whole, &blocks}) {
            q->setDatabase(db.get());
            q->setSqlText("select 0 selecionado, r.id, r.nome, r.descricao from tst.regra r order by r.id desc");
        }
        blocks.blockRows = kBlock;
        upd.deleteSql = {"delete tst.regra where id = :old_id"};
        blocks.cachedUpdates = true;
        blocks.updateObject = &upd;
        whole.open();
    }
    void TearDown() override {
        blocks.close();
        whole.close();
        DbTest::TearDown();
    }

    // First column of the first row of a select, read by another user of the database.
    int64_t scalarOnSecond(const std::string& sql) {
        db::Database second("Blocks_Second");
        second.attach(openSecond());
        db::Query q;
        q.setDatabase(&second);
        q.setSqlText(sql);
        q.open();
        return q.field(0).asInteger();
    }
    // Sessions of this database's server still inside a transaction, other than the one asking.
    int64_t idleInTransaction() {
        return scalarOnSecond("select count(*) from pg_stat_activity where state like 'idle in transaction%' "
                              "and pid <> pg_backend_pid() and datname = current_database()");
    }
    // Rows committed, as another connection sees them.
    int64_t committedRows() { return scalarOnSecond("select count(*) from tst.regra"); }

    Query whole{"Qr_Inteira"};
    Query blocks{"Qr_Blocos"};
    db::UpdateSql upd;
};
DB_TEST_P_BOTH(BlocksTest);

TEST_P(BlocksTest, AnswersAsADatasetReadWhole) {
    blocks.open();
    EXPECT_EQ(blocks.loadedCount(), kBlock);
    EXPECT_FALSE(blocks.allRowsRead());
    EXPECT_EQ(blocks.recordCount(), whole.recordCount());
    EXPECT_TRUE(blocks.allRowsRead());

    // Walking row by row reads on as it goes; every value equals the whole read's.
    blocks.close();
    blocks.open();
    int row = 0;
    for (blocks.first(); !blocks.eof(); blocks.next(), ++row)
        for (int c = 0; c < whole.fieldCount(); ++c)
            ASSERT_EQ(blocks.valueAt(row, c), whole.valueAt(row, c)) << "row " << row << " column " << c;
    EXPECT_EQ(row, kRows);

    struct Case {
        const char* what;
        std::function<void(Query&)> step;
    };
    const std::vector<Case> cases = {
        {"locate of the last rule", [](Query& q) { EXPECT_TRUE(q.locate("ID", Variant(1))); }},
        {"locate of a missing rule", [](Query& q) { EXPECT_FALSE(q.locate("ID", Variant(kRows + 1))); }},
        {"a record number past the first block", [](Query& q) { q.setRecNo(kBlock * 7 + 3); }},
        {"a record number past the end", [](Query& q) { q.setRecNo(kRows * 2); }},
        {"last", [](Query& q) { q.last(); }},
        {"moving by more than a block", [](Query& q) { q.moveBy(kBlock + 50); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        blocks.close();
        blocks.open();
        whole.first();
        c.step(blocks);
        c.step(whole);
        EXPECT_EQ(blocks.recNo(), whole.recNo());
        EXPECT_EQ(blocks.fieldByName("ID").asInteger(), whole.fieldByName("ID").asInteger());
        EXPECT_EQ(blocks.eof(), whole.eof());
    }
}

TEST_P(BlocksTest, RemovingTheLastRowReadBringsTheNextOne) {
    blocks.open();
    blocks.setRecNo(kBlock);
    ASSERT_EQ(blocks.loadedCount(), kBlock);
    const int64_t gone = blocks.fieldByName("ID").asInteger();
    blocks.remove();
    EXPECT_EQ(blocks.fieldByName("ID").asInteger(), whole.valueAt(kBlock, 1).toInt());
    EXPECT_EQ(blocks.recNo(), kBlock);
    db->startTransaction();
    blocks.applyUpdates();
    db->commit();
    blocks.commitUpdates();
    EXPECT_EQ(blocks.recordCount(), kRows - 1);
    EXPECT_EQ(scalar("select count(*) from tst.regra where id = :id", {{"id", gone}}).toInt(), 0);
}

// Statements run on the same connection between blocks; each does what it
// would have done with no rows arriving, and the rows that come are those of
// the moment the dataset opened.
TEST_P(BlocksTest, StatementsBetweenBlocks) {
    blocks.open();
    // Reads first: a failing one takes nothing away, and each sees what
    // another user committed meanwhile.
    EXPECT_THROW(scalar("select 1 from tst.nao_existe"), db::Error);
    {
        db::Database second("Blocks_Other");
        second.attach(openSecond());
        second.execute("delete tst.regra where id = 2");
    }
    EXPECT_EQ(scalar("select count(*) from tst.regra").toInt(), kRows - 1);
    exec("insert into tst.regra values (2, 'regra 2', null)");
    exec("update tst.regra set nome = 'mudou' where id = 1");
    exec("insert into tst.regra values (:i, 'nova', null)", {{"i", kRows + 1}});
    EXPECT_EQ(committedRows(), kRows + 1);  // committed at once, as without a stream
    EXPECT_THROW(scalar("select 1 from tst.nao_existe"), db::Error);
    EXPECT_EQ(blocks.recordCount(), kRows);  // a failed statement took no rows away
    ASSERT_TRUE(blocks.locate("ID", Variant(1)));
    EXPECT_EQ(blocks.fieldByName("NOME").asString(), "regra 1");

    // Inside a transaction that is rolled back, the rows read are kept.
    blocks.close();
    db->startTransaction();
    blocks.open();
    exec("delete tst.regra where id > :n", {{"n", kRows}});
    db->rollback();
    EXPECT_EQ(blocks.recordCount(), kRows + 1);  // as they were when it opened
    EXPECT_EQ(committedRows(), kRows + 1);
    if (isPostgres()) EXPECT_EQ(idleInTransaction(), 0);
}

TEST_P(BlocksTest, ClosingWhileRowsArriveLeavesNothingOpen) {
    blocks.open();
    ASSERT_FALSE(blocks.allRowsRead());
    blocks.close();
    EXPECT_FALSE(db->inTransaction());
    {
        Query gone("Qr_Passageira");
        gone.setDatabase(db.get());
        gone.setSqlText("select id from tst.regra");
        gone.blockRows = 10;
        gone.open();
        ASSERT_EQ(gone.loadedCount(), 10);
    }  // destroyed with rows still to come
    if (isPostgres()) {
        EXPECT_EQ(idleInTransaction(), 0);
        EXPECT_EQ(scalar("select count(*) from pg_cursors where name like 'ibscbs%'").toInt(), 0);
    }
    // Read to the end, a stream holds nothing either.
    blocks.open();
    blocks.fetchAll();
    if (isPostgres()) EXPECT_EQ(idleInTransaction(), 0);
    exec("insert into tst.regra values (:i, 'depois', null)", {{"i", kRows + 2}});
    EXPECT_EQ(committedRows(), kRows + 1);
    db->startTransaction();
    db->commit();
}

// A read large enough to be stored in mapped blocks gives every block back
// when it is closed or destroyed, read whole or not (heap checkers do not see
// mapped memory).
TEST_P(BlocksTest, BigReadsGiveTheirMemoryBack) {
    const size_t before = db::RowSlabs::mappedBytes();
    const std::string sql =
        "with recursive n(i) as (select 1 union all select i + 1 from n where i < 60000) "
        "select i, 'uma descrição longa de regra ' || (i % 5) descricao from n order by i";
    {
        Query big("Qr_Grande");
        big.setDatabase(db.get());
        big.setSqlText(sql);
        big.blockRows = 500;
        big.open();
        big.fetchAll();
        EXPECT_GT(db::RowSlabs::mappedBytes(), before);
        // Every row intact: rows share their blocks, none may overlap another.
        int64_t expected = 1;
        for (big.first(); !big.eof(); big.next(), ++expected) {
            ASSERT_EQ(big.field(0).asInteger(), expected);
            ASSERT_EQ(big.field(1).asString(), "uma descrição longa de regra " + std::to_string(expected % 5));
        }
        EXPECT_EQ(expected, 60001);
        big.close();
        EXPECT_EQ(db::RowSlabs::mappedBytes(), before);
        big.open();
        while (db::RowSlabs::mappedBytes() == before && !big.allRowsRead()) big.fetchMore(5000);
        EXPECT_GT(db::RowSlabs::mappedBytes(), before);
        EXPECT_FALSE(big.allRowsRead());
    }  // destroyed with rows still to come
    EXPECT_EQ(db::RowSlabs::mappedBytes(), before);
}
