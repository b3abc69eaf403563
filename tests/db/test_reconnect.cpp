// A server connection lost under the engine (the server ends the backend):
// the statement that meets the loss fails with the database's own message; the
// next one gets a connection with the driver's session set-up and its owner's
// (a host's restore step, or a Database's after-connect), or, when the owner
// cannot restore its session, a clear "connection lost" failure every time.
// A cached write that failed keeps its cache and is sent once, later.
#include "tests/db/db_fixture.h"

#include "platform/db/error.h"
#include "platform/db/updatesql.h"

#include <thread>

using db::Variant;
using dbtest::DbTest;

namespace {

class Reconnect : public DbTest {
protected:
    // The server's process id of a connection.
    int64_t backendOf(db::Connection& c) {
        auto cur = c.query("SELECT pg_backend_pid()", {});
        Variant v;
        EXPECT_TRUE(cur->next(&v));
        return v.toInt();
    }
    // Another connection ends that backend, as an administrator or a network failure would.
    void killBackend(int64_t pid) {
        db::Connection& other = db::Session::connectionOf(openSecond());
        const Variant args[] = {Variant(pid)};
        other.query("SELECT pg_terminate_backend($1::integer)", args);
        for (int i = 0; i < 500; ++i) {
            auto cur = other.query("SELECT count(*) FROM pg_stat_activity WHERE pid = $1::integer", args);
            Variant n;
            cur->next(&n);
            if (n.toInt() == 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        FAIL() << "backend " << pid << " did not end";
    }
    std::string text(db::Database& base, const std::string& sql) {
        db::Query q;
        q.setDatabase(&base);
        q.setSqlText(sql);
        q.open();
        return q.field(0).asString();
    }
    int64_t rowsWithId(int id) {
        return scalar("select count(*) n from tst.r where id = :id", {{"id", Variant(id)}}).toInt();
    }
};
INSTANTIATE_TEST_SUITE_P(Server, Reconnect, ::testing::Values(dbtest::DriverCase{"postgres"}), dbtest::testName);

// libpq's own words for a backend that went away (with the server's, when it could send them).
bool lossMessage(const std::string& m) {
    return m.find("server closed the connection") != std::string::npos ||
           m.find("terminating connection") != std::string::npos;
}

// What a host sets on its session after opening it.
const char* kHostSetUp = "SELECT set_config('app.empresa', '7', false)";

TEST_P(Reconnect, FailedWriteKeepsItsCacheAndTheNextSaveReconnects) {
    createTable("r", "id integer primary key, nome varchar(40)");
    exec("insert into tst.r (id, nome) values (1, 'um')");
    int restored = 0;
    auto& s = db::Session::defaultSession();
    db::Handle* h = s.open("postgres", {{"CONNINFO", pgConninfo_}}, [&](db::Connection& c) {
        ++restored;
        c.executeScript(kHostSetUp);
    });
    extra.push_back(h);
    db::Connection& hostConn = db::Session::connectionOf(h);
    hostConn.executeScript(kHostSetUp);
    db::Database base("Screen_Base");
    base.attach(h);
    db::UpdateSql upd;
    upd.insertSql = {"insert into tst.r (id, nome) values (:id, :nome)"};
    upd.modifySql = {"update tst.r set nome = :nome where id = :old_id"};
    upd.deleteSql = {"delete tst.r where id = :old_id"};
    db::Query q;
    q.setDatabase(&base);
    q.setSqlText("select id, nome from tst.r order by id");
    q.cachedUpdates = true;
    q.updateObject = &upd;
    q.open();
    // A save as the screen makes it: its own transaction, rolled back on failure.
    const auto save = [&] {
        try {
            base.startTransaction();
            q.applyUpdates();
            base.commit();
        } catch (...) {
            if (base.inTransaction()) base.rollback();
            throw;
        }
        q.commitUpdates();
    };
    const auto addRow = [&](int id, const char* nome) {
        q.append();
        q.fieldByName("ID").setValue(Variant(id));
        q.fieldByName("NOME").setValue(Variant(nome));
        q.post();
    };
    addRow(2, "dois");
    save();

    // The loss met by the first statement of a save, and the loss met inside its transaction.
    struct Case {
        int id;
        bool insideTransaction;
    };
    for (const Case c : {Case{3, false}, Case{4, true}}) {
        addRow(c.id, "novo");
        if (c.insideTransaction) {
            base.startTransaction();
            killBackend(backendOf(hostConn));
            try {
                q.applyUpdates();
                ADD_FAILURE() << "the write went through a lost connection";
            } catch (const db::Error& e) {
                EXPECT_TRUE(lossMessage(e.what())) << e.what();
            }
            ASSERT_TRUE(base.inTransaction());  // the caller still rolls it back
            // Nothing of the lost transaction runs on a new session by itself.
            EXPECT_THROW(base.execute("update tst.r set nome = 'solto' where id = 1"), db::Error);
            base.rollback();
        } else {
            killBackend(backendOf(hostConn));
            try {
                save();
                ADD_FAILURE() << "the save went through a lost connection";
            } catch (const db::Error& e) {
                EXPECT_TRUE(lossMessage(e.what())) << e.what();
            }
        }
        EXPECT_EQ(q.pendingCount(), 1) << c.id;  // the cache is kept
        EXPECT_EQ(rowsWithId(c.id), 0);
        save();  // reconnects and sends it
        EXPECT_EQ(q.pendingCount(), 0);
        EXPECT_EQ(rowsWithId(c.id), 1) << "written once";
    }
    EXPECT_EQ(restored, 2);
    EXPECT_EQ(rowsWithId(1) + rowsWithId(2), 2);
    EXPECT_EQ(scalar("select nome from tst.r where id = 1").toString(), "um");
    // The driver's session set-up came back (search path with the compatibility
    // functions, dates, time zone), and so did the host's.
    EXPECT_EQ(text(base, "select current_setting('app.empresa') e from dual"), "7");
    EXPECT_EQ(text(base, "select to_char(trunc(sysdate), 'HH24:MI') t from dual"), "00:00");
    EXPECT_EQ(text(base, "select current_setting('search_path') p from dual"), "public, oracle, ora_compat");
    db::Handle* fresh = openSecond();
    const auto zoneOf = [](db::Connection& c) {
        auto cur = c.query("SELECT current_setting('TimeZone')", {});
        Variant v;
        cur->next(&v);
        return v.toString();
    };
    EXPECT_EQ(zoneOf(hostConn), zoneOf(db::Session::connectionOf(fresh)));
}

TEST_P(Reconnect, WithoutItsOwnersSetUpTheConnectionStaysLost) {
    auto& s = db::Session::defaultSession();
    db::Handle* h = s.open("postgres", {{"CONNINFO", pgConninfo_}});  // the host gave no restore step
    extra.push_back(h);
    db::Connection& c = db::Session::connectionOf(h);
    c.executeScript(kHostSetUp);
    killBackend(backendOf(c));
    EXPECT_THROW(c.executeScript("SELECT 1"), db::Error);  // the database's own message
    for (int i = 0; i < 2; ++i) {
        try {
            c.executeScript("SELECT 1");
            ADD_FAILURE() << "a statement ran on a session without the host's set-up";
        } catch (const db::Error& e) {
            EXPECT_STREQ(e.what(), db::kConnectionLost);
        }
    }
}

TEST_P(Reconnect, OwnConnectionRunsItsAfterConnectAgain) {
    db::Database own("Own_Base");
    own.setDriverName("postgres");
    own.setParams({"CONNINFO=" + pgConninfo_});
    int setUps = 0;
    own.afterConnect = [&](db::Database& d) {
        ++setUps;
        d.execute("select set_config('app.empresa', '9', false) from dual");
    };
    own.open();
    killBackend(backendOf(own.connection()));
    EXPECT_THROW(text(own, "select 1 x from dual"), db::Error);
    EXPECT_EQ(text(own, "select current_setting('app.empresa') e from dual"), "9");
    EXPECT_EQ(setUps, 2);
}

}  // namespace
