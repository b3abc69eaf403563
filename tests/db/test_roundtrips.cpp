// The round trips a connection counts: one per request the server answers
// (a statement, its preparation, a block of rows, a batch of runs sent
// together), none on SQLite, which runs inside the process.
#include "tests/db/db_fixture.h"

namespace dbtest {
namespace {

class RoundTrips : public DbTest {
protected:
    db::Connection& conn() { return db::Session::connectionOf(handle); }
    // Round trips made by `work`.
    template <class Work>
    uint64_t tripsOf(Work work) {
        const auto before = conn().roundTrips();
        work();
        const auto after = conn().roundTrips();
        EXPECT_GE(after.seconds, before.seconds);
        return after.count - before.count;
    }
};
DB_TEST_P_BOTH(RoundTrips);

TEST_P(RoundTrips, EachRequestTheServerAnswersCountsOnce) {
    createTable("rt", "id integer, nome varchar(20)");
    const std::string table = isPostgres() ? "tst.rt" : "tst__rt";
    const std::string insert = "INSERT INTO " + table + " (id, nome) VALUES (" +
                               (isPostgres() ? "$1, $2" : "?, ?") + ")";
    const db::Variant row[] = {db::Variant(int64_t(1)), db::Variant("um")};
    const uint64_t server = isPostgres() ? 1 : 0;
    // A statement's first run prepares it; later runs only execute.
    EXPECT_EQ(tripsOf([&] { conn().execute(insert, row); }), 2 * server);
    EXPECT_EQ(tripsOf([&] { conn().execute(insert, row); }), server);
    // 1,200 runs in a transaction: three batches of 500 (the statement is prepared already).
    std::vector<std::vector<db::Variant>> rows(1200, std::vector<db::Variant>(row, row + 2));
    EXPECT_EQ(tripsOf([&] {
                  conn().begin();
                  conn().executeMany(insert, rows);
                  conn().commit();
              }),
              (1 + 3 + 1) * server);
    // 1,202 rows read as a stream: its transaction, the cursor, a first block
    // of 500, the rest in a block that ends it (the cursor closed, the transaction ended).
    EXPECT_EQ(tripsOf([&] {
                  auto s = conn().stream("SELECT id, nome FROM " + table, {});
                  std::vector<db::Variant> v(2);
                  int n = 0;
                  while (s->next(v.data())) ++n;
                  EXPECT_EQ(n, 1202);
              }),
              (1 + 1 + 1 + 1 + 1 + 1) * server);
}

}  // namespace
}  // namespace dbtest
