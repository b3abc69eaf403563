// The engine on real databases: every dialect rule, Oracle NULL semantics,
// parameters, errors, sessions and attach/connect.
#include "tests/db/db_fixture.h"

#include "platform/db/error.h"

using db::DateTime;
using db::Query;
using db::Variant;
using dbtest::DbTest;

class Engine : public DbTest {};
DB_TEST_P_BOTH(Engine);

TEST_P(Engine, PackageCallsSequencesAndBuiltins) {
    createTable("t", "id integer primary key, nome varchar(40), valor numeric(15,4), codigo varchar(10), dia date");
    auto& c = db->connection();
    if (isPostgres()) {
        c.executeScript(
            "CREATE SEQUENCE tst.sq_t; "
            "CREATE FUNCTION tst.pkg__dobro(x numeric) RETURNS numeric LANGUAGE sql AS $$ SELECT x * 2 $$; "
            "CREATE FUNCTION tst.pkg__um() RETURNS integer LANGUAGE sql AS $$ SELECT 1 $$; "
            "CREATE PROCEDURE tst.pkg__grava(x numeric) LANGUAGE sql AS "
            "$$ INSERT INTO tst.t (id, nome) VALUES (x, 'proc') $$;");
    } else {
        c.executeScript("INSERT INTO ora_sequences (name, last_value) VALUES ('tst__sq_t', 0)");
        c.createFunction("tst__pkg__dobro", 1, true, [](std::span<const Variant> a) { return Variant(a[0].toDouble() * 2); });
        c.createFunction("tst__pkg__um", 0, true, [](std::span<const Variant>) { return Variant(1); });
        db::Connection* conn = &c;
        c.createFunction("tst__pkg__grava", 1, false, [conn](std::span<const Variant> a) {
            const Variant args[] = {a[0]};
            conn->execute("INSERT INTO tst__t (id, nome) VALUES (?1, 'proc')", args);
            return Variant();
        });
    }
    exec("insert into tst.t (id, nome, valor, codigo, dia) values (1, 'Alfa', 12.75, '000123', :d)",
         {{"d", DateTime::fromParts(2026, 3, 10, 15, 30)}});
    exec("insert into tst.t (id, nome, valor) values (2, 'beta', -3.5)");

    // user, sysdate, sequences
    EXPECT_EQ(scalar("select user \"USER\" from dual").toString(), isPostgres() ? "POSTGRES" : "TESTER");
    const DateTime now = scalar("SELECT SYSDATE \"Data\" FROM DUAL").toDateTime();
    EXPECT_LT(std::llabs(now.msecs - DateTime::now().msecs), 5000);
    EXPECT_EQ(scalar("SELECT TST.SQ_T.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 1);
    EXPECT_EQ(scalar("SELECT TST.SQ_T.NEXTVAL SEQUENCIAL FROM DUAL").toInt(), 2);
    EXPECT_THROW(scalar("SELECT TST.SQ_NADA.NEXTVAL SEQUENCIAL FROM DUAL"), db::Error);

    // package members, with and without arguments
    EXPECT_DOUBLE_EQ(scalar("select TST.PKG.DOBRO(21) r from dual").toDouble(), 42);
    EXPECT_EQ(scalar("select TST.PKG.UM r from dual").toInt(), 1);

    // nvl, decode (NULL matches NULL), trunc of dates, numbers and numeric text, substr/upper/lower/abs
    EXPECT_EQ(scalar("select nvl(max(dia), sysdate) d from tst.t where id = 2").type(), db::Type::Date);
    EXPECT_EQ(scalar("select decode(dia, null, 'vazio', 'cheio') d from tst.t where id = 2").toString(), "vazio");
    EXPECT_EQ(scalar("select decode(id, 1, 'um', 2, 'dois', 'outro') d from tst.t where id = 2").toString(), "dois");
    EXPECT_EQ(scalar("select trunc(dia) d from tst.t where id = 1").toDateTime(), DateTime::fromParts(2026, 3, 10));
    EXPECT_EQ(scalar("select trunc(valor) v from tst.t where id = 1").toInt(), 12);
    EXPECT_EQ(scalar("select trunc(codigo) v from tst.t where id = 1").toInt(), 123);
    // a stored day is its own truncation; a day that does not exist is no date
    EXPECT_EQ(scalar("select trunc(trunc(dia)) d from tst.t where id = 1").toDateTime(), DateTime::fromParts(2026, 3, 10));
    EXPECT_EQ(scalar("select count(*) n from tst.t where trunc(dia) = trunc(:d)", {{"d", DateTime::fromParts(2026, 3, 10)}})
                  .toInt(),
              1);
    EXPECT_THROW(scalar("select trunc('2026-02-30 00:00:00') d from dual"), db::Error);
    EXPECT_EQ(scalar("select count(*) n from tst.t where dia >= trunc(sysdate) - 36500").toInt(), 1);
    EXPECT_EQ(scalar("select upper(substr(nome, 1, 3)) || lower('X') s from tst.t where id = 2").toString(), "BETx");
    EXPECT_EQ(scalar("select upper('ação índio') || lower(' ÉÇÑ') s from dual").toString(), "AÇÃO ÍNDIO éçñ");
    EXPECT_DOUBLE_EQ(scalar("select abs(valor) v from tst.t where id = 2").toDouble(), 3.5);

    // DELETE without FROM; sub-query in FROM without alias
    EXPECT_EQ(scalar("select count(*) n from (select id from tst.t where id > :m)", {{"m", 0}}).toInt(), 2);
    exec("delete tst.t where id = :id", {{"id", 2}});
    EXPECT_EQ(scalar("select count(*) n from tst.t").toInt(), 1);

    // An anonymous block with a procedure call and DML runs whole
    exec("BEGIN TST.PKG.GRAVA(:id); update tst.t set valor = :id where id = :id; END;", {{"id", 7}});
    EXPECT_DOUBLE_EQ(scalar("select valor from tst.t where id = 7").toDouble(), 7);
    // ...or not at all
    EXPECT_THROW(exec("BEGIN TST.PKG.GRAVA(:id); TST.PKG.GRAVA(:id); END;", {{"id", 8}}), db::Error);
    EXPECT_EQ(scalar("select count(*) from tst.t where id = 8").toInt(), 0);
}

TEST_P(Engine, EmptyTextIsNullBothWays) {
    createTable("t", "id integer, nome varchar(20)");
    exec("insert into tst.t (id, nome) values (1, :n)", {{"n", ""}});
    EXPECT_EQ(scalar("select count(*) from tst.t where nome is null").toInt(), 1);
    db->connection().executeScript(isPostgres() ? "INSERT INTO tst.t VALUES (2, '')" : "INSERT INTO tst__t VALUES (2, '')");
    EXPECT_TRUE(scalar("select nome from tst.t where id = 2").isNull());
}

TEST_P(Engine, ColumnNamesComeBackUpperCaseUnlessQuoted) {
    createTable("t", "id integer, nome varchar(20)");
    exec("insert into tst.t values (1, 'x')");
    Query q;
    q.setDatabase(db.get());
    q.setSqlText("select id, nome \"Código\", nome as \"Id Cidade\", t.nome apelido from tst.t t");
    q.open();
    ASSERT_EQ(q.fieldCount(), 4);
    EXPECT_EQ(q.field(0).name(), "ID");
    EXPECT_EQ(q.field(1).name(), "Código");
    EXPECT_EQ(q.field(2).name(), "Id Cidade");
    EXPECT_EQ(q.field(3).name(), "APELIDO");
    EXPECT_EQ(q.fieldByName("apelido").asString(), "x");  // names found without case
    // An all-upper quoted name is the column itself, on every driver.
    Query o;
    o.setDatabase(db.get());
    o.setSqlText("select * from (select id, nome \"CODIGO\" from tst.t) order by \"ID\", \"CODIGO\"");
    o.open();
    EXPECT_EQ(o.field(0).name(), "ID");
    EXPECT_EQ(o.field(1).name(), "CODIGO");
    EXPECT_EQ(o.fieldByName("CODIGO").asString(), "x");
}

TEST_P(Engine, LikeTellsCaseApart) {
    EXPECT_EQ(scalar("select count(*) from dual where 'Abc' like 'A%'").toInt(), 1);
    EXPECT_EQ(scalar("select count(*) from dual where 'abc' like 'A%'").toInt(), 0);
    EXPECT_EQ(scalar("select count(*) from dual where upper('são') like upper('SÃ%')").toInt(), 1);
}

TEST_P(Engine, ParametersBindEveryTypeAndOneValuePerName) {
    createTable("t", "i integer, f numeric(15,4), s varchar(20), d timestamp, b integer");
    Query ins;
    ins.setDatabase(db.get());
    ins.setSqlText("insert into tst.t (i, f, s, d, b) values (:i, :f, :s, :d, :b)");
    ins.paramByName("i").setAsInteger(42);
    ins.paramByName("f").setAsFloat(0.1);
    ins.paramByName("s").setAsString("ação 'aspas'");
    ins.paramByName("d").setAsDateTime(DateTime::fromParts(2026, 12, 31, 23, 59, 58));
    ins.paramByName("b").setAsInteger(1);
    EXPECT_EQ(ins.execSQL(), 1);
    ins.paramByName("i").setValue(Variant());
    ins.paramByName("s").setValue(Variant());
    ins.execSQL();

    Query q;
    q.setDatabase(db.get());
    q.setSqlText("select i, f, s, d from tst.t where i = :1 and (s = :x or :x is null)");
    q.paramByName("1").setAsString("42");  // text compared with a number, as Oracle converts
    q.paramByName("x").setAsString("ação 'aspas'");
    q.open();
    ASSERT_EQ(q.recordCount(), 1);
    EXPECT_EQ(q.fieldByName("i").asInteger(), 42);
    EXPECT_DOUBLE_EQ(q.fieldByName("f").asFloat(), 0.1);
    EXPECT_EQ(q.fieldByName("s").asString(), "ação 'aspas'");
    EXPECT_EQ(q.fieldByName("d").asDateTime(), DateTime::fromParts(2026, 12, 31, 23, 59, 58));
    EXPECT_EQ(scalar("select count(*) from tst.t where i is null and s is null").toInt(), 1);
}

TEST_P(Engine, BadParametersAreRefusedClearly) {
    createTable("t", "i integer");
    Query q;
    q.setDatabase(db.get());
    q.setSqlText("select * from tst.t where i = :i");
    q.paramByName("i").setAsFloat(1);
    try {
        q.paramByName("i").setValue(Variant("abc"));
        FAIL() << "a text that is no number was taken for a float parameter";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid Float value for parameter 'I'");
    }
    Query unbound;
    unbound.setDatabase(db.get());
    unbound.setSqlText("select * from tst.t where i = :nada");
    EXPECT_THROW(unbound.open(), db::Error);
    EXPECT_THROW(q.paramByName("outro"), db::Error);
    // Values survive a statement change for names that stay.
    q.paramByName("i").setAsInteger(5);
    q.setSqlText("select * from tst.t where i = :i or i = :j");
    EXPECT_EQ(q.paramByName("i").value().toInt(), 5);
    EXPECT_FALSE(q.paramByName("j").bound());
}

TEST_P(Engine, DatabaseErrorsCarryTheDatabasesText) {
    createTable("t", "id integer primary key, nome varchar(5) not null");
    exec("insert into tst.t values (1, 'a')");
    struct Case { const char* sql; const char* sqliteText; const char* pgText; };
    const Case cases[] = {
        {"insert into tst.t values (1, 'b')", "UNIQUE constraint failed", "duplicate key value violates unique constraint"},
        {"insert into tst.t values (2, null)", "NOT NULL constraint failed", "violates not-null constraint"},
        {"selec 1 from dual", "syntax error", "syntax error"},
        {"select nada from tst.t", "no such column", "column \"nada\" does not exist"},
    };
    for (const auto& c : cases) {
        try {
            exec(c.sql);
            ADD_FAILURE() << c.sql << " was accepted";
        } catch (const db::Error& e) {
            EXPECT_NE(std::string(e.what()).find(isPostgres() ? c.pgText : c.sqliteText), std::string::npos)
                << c.sql << " -> " << e.what();
        }
    }
    if (isPostgres()) {  // SQLite does not enforce lengths
        EXPECT_THROW(exec("insert into tst.t values (3, 'longo demais')"), db::Error);
    }
}

// A connection whose set-up fails after the driver opened it is refused with
// the database's text and leaves nothing open behind (the sanitizer build
// reports a leaked handle).
TEST_P(Engine, ConnectionRefusedDuringItsSetUpIsClosed) {
    auto& s = db::Session::defaultSession();
    if (isPostgres()) {
        EXPECT_THROW(s.open("postgres", {{"CONNINFO", pgConninfo_ + " dbname=ibscbs_nao_existe"}}), db::Error);
        return;
    }
    const std::string path = sqlitePath + ".texto";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("isto não é um banco de dados, só um texto comprido o bastante para ter um cabeçalho\n", f);
    std::fclose(f);
    try {
        s.open("sqlite", {{"DATABASE", path}});
        ADD_FAILURE() << "a text file opened as a database";
    } catch (const db::Error& e) {
        EXPECT_NE(std::string(e.what()).find("not a database"), std::string::npos) << e.what();
    }
    std::remove(path.c_str());
}

TEST_P(Engine, FailedTransactionLeavesNothingHalfWritten) {
    createTable("t", "id integer primary key");
    db->startTransaction();
    exec("insert into tst.t values (1)");
    EXPECT_THROW(exec("insert into tst.t values (1)"), db::Error);
    db->rollback();
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(scalar("select count(*) from tst.t").toInt(), 0);
}

TEST_P(Engine, TwoConnectionsSeeEachOthersCommits) {
    createTable("t", "id integer primary key");
    db::Database other("Other_Base");
    other.attach(openSecond());
    auto countOther = [&] {
        db::Query q;
        q.setDatabase(&other);
        q.setSqlText("select count(*) from tst.t");
        q.open();
        return q.field(0).asInteger();
    };
    db->startTransaction();
    exec("insert into tst.t values (1)");
    EXPECT_EQ(countOther(), 0);  // not committed yet: unseen, and the reader is not blocked
    db->commit();
    EXPECT_EQ(countOther(), 1);
    other.execute("insert into tst.t values (2)");  // autocommit outside a transaction
    EXPECT_EQ(scalar("select count(*) from tst.t").toInt(), 2);
}

TEST(Session, HandlesBelongToTheirSession) {
    db::Session mine("Mine");
    db::Handle* h = mine.open("sqlite", {{"DATABASE", ":memory:"}});
    db::Database d("Attach_Test");
    try {
        d.attach(h);
        FAIL() << "a handle of another session was taken";
    } catch (const db::Error& e) {
        EXPECT_STREQ(e.what(), "Database handle owned by a different session");
    }
    EXPECT_THROW(d.attach(reinterpret_cast<db::Handle*>(0x1234)), db::Error);
    EXPECT_THROW(db::driverByName("ORACLE"), db::Error);
    EXPECT_EQ(db::Session::defaultSession().name(), "Default");
}

TEST(Session, AttachRunsNoAfterConnectAndOwnConnectionDoes) {
    auto& s = db::Session::defaultSession();
    db::Handle* h = s.open("sqlite", {{"DATABASE", ":memory:"}});
    db::Database d("data_base_attach");
    int afterConnect = 0;
    d.afterConnect = [&](db::Database&) { ++afterConnect; };
    d.setParams({"DRIVER=sqlite", "DATABASE=:memory:", "DEFAULT COMPANY=7"});
    d.attach(h);
    EXPECT_EQ(afterConnect, 0);
    EXPECT_THROW(d.setParams({"X=1"}), db::Error);  // the list is fixed while in use
    d.close();
    EXPECT_EQ(d.param("default company"), "7");
    d.open();
    EXPECT_EQ(afterConnect, 1);
    EXPECT_TRUE(d.connected());
    EXPECT_FALSE(d.attached());
    d.close();
    s.close(h);
    // Found by name without case, as datasets name it.
    EXPECT_EQ(s.findDatabase("DATA_BASE_ATTACH"), &d);
}
