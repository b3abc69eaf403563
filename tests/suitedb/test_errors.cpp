// korva.pkg_erro.mensagem_erro on the errors each driver really raises: every
// case provokes the failure, keeps the raw text and asks the database for the
// user message, as the error dialog does.
#include "tests/suitedb/suitedb_fixture.h"

#include "platform/db/error.h"
#include "platform/db/updatesql.h"

#include <functional>
#include <thread>

namespace suitedbtest {
namespace {

// Provokes real failures on each driver and compares the message the database gives for the raw
// text with the Portuguese sentence the user should see. The constants hold those sentences. A
// test passes the failing action to rawError, which returns the text of the db::Error, and hands
// that text to userMessage. Where the engines report a failure differently, the expected sentence
// depends on the driver. Locks, deadlocks and lost connections need a second session beside the
// one from conn.
const std::string kDuplicada =
    "Já existe um registro com estes dados (chave duplicada). Verifique os valores informados.";
const std::string kSemPai = "O valor informado não existe no cadastro relacionado. Selecione um valor cadastrado.";
const std::string kEmUso = "Este registro não pode ser excluído ou alterado porque está em uso em outro cadastro.";
// Covers both directions of a broken reference, because SQLite only says that a foreign key
// constraint failed, not whether the parent is missing or the row is in use.
const std::string kReferencia = "Operação não permitida: o valor informado não existe no cadastro relacionado, "
                                "ou o registro está em uso em outro cadastro.";
const std::string kGrande = "O valor informado é maior do que o campo permite.";
const std::string kConversao = "Valor inválido: o conteúdo informado não corresponde ao tipo do campo (número ou data).";
const std::string kBloqueio = "O registro está bloqueado por outro usuário. Aguarde alguns instantes e tente novamente.";
const std::string kDeadlock =
    "A operação foi cancelada porque entrou em conflito com a de outro usuário (deadlock). Tente novamente.";
const std::string kConexao = "A conexão com o banco de dados foi perdida. Feche a tela e conecte-se novamente.";
const std::string kGravacao = "Não foi possível gravar: o registro foi alterado ou excluído por outro usuário. "
                              "Atualize a tela e tente novamente.";

// Supplies the two helpers of the tests below: rawError runs an action and keeps its error text,
// statement wraps SQL as such an action.
class ErrorsTest : public SuiteDbTest {
protected:
    // The raw text of the failure the action raises; fails the test when it raises none.
    std::string rawError(const std::function<void()>& action) {
        // Only db::Error is caught; another exception type passes through and fails the test with
        // its own text.
        try {
            action();
        } catch (const db::Error& e) {
            return e.what();
        }
        // Records the failure and goes on, since GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        ADD_FAILURE() << "the action raised no error";
        return {};
    }
    std::function<void()> statement(const std::string& sql, Values v = {}) {
        // The SQL and its values are copied into the function, so it can run after the arguments
        // are gone; the fixture itself must still exist.
        return [this, sql, v] { exec(sql, v); };
    }
};

TEST_P(ErrorsTest, ConstraintViolationsBecomeUserMessages) {
    struct Case {
        const char* what;
        std::string sql;
        Values values;
        std::string sqliteMessage;
        std::string postgresMessage;
    };
    // The two foreign key cases are where the drivers part: PostgreSQL tells a missing parent from
    // a row in use, so it gets the exact sentence, while SQLite gets the combined one. The
    // not-null case also checks that the column name is taken out of the raw text and shown as
    // NIVEL.
    const std::vector<Case> cases = {
        {"unique key", "insert into korva_mat.estado (uf, nome, codigo_ibge) values ('SP', 'Outro', 99)", {},
         kDuplicada, kDuplicada},
        {"foreign key, missing parent", "update korva.config_korva set cod_sit_tributaria_ibscbs_dev = :cst",
         {{"cst", "999"}}, kReferencia, kSemPai},
        {"foreign key, row in use", "delete korva_mat.estado where uf = 'AC'", {}, kReferencia, kEmUso},
        {"not null", "insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel) values (:id, :nivel)",
         {{"id", 1.0}, {"nivel", db::Variant()}}, "O campo NIVEL é de preenchimento obrigatório.",
         "O campo NIVEL é de preenchimento obrigatório."},
        {"value too large", "insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino) "
                            "values (:id, 1, :uf)",
         {{"id", 2.0}, {"uf", "SPX"}}, kGrande, kGrande},
        {"number that is no number", "insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, aliquota) "
                                     "values (:id, 1, :aliquota)",
         {{"id", 3.0}, {"aliquota", "abc"}}, kConversao, kConversao},
    };
    for (const Case& c : cases) {
        const std::string raw = rawError(statement(c.sql, c.values));
        const std::string& expected = isPostgres() ? c.postgresMessage : c.sqliteMessage;
        // The raw text goes into the failure output, because it is what the message patterns have
        // to match.
        EXPECT_EQ(userMessage(raw), expected) << c.what << "; raw: " << raw;
    }
}

TEST_P(ErrorsTest, EngineErrorsBecomeUserMessages) {
    // A cached delete of a rule someone else deleted meanwhile touches no row.
    exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel) values (1, 6)");
    db::Query q;
    q.setDatabase(db.get());
    q.setSqlText("select * from korva_fis.parametros_cbs");
    db::UpdateSql upd;
    upd.deleteSql = {"delete korva_fis.parametros_cbs", " where id_parametros_cbs = :old_id_parametros_cbs"};
    // With cached updates, remove only notes the deletion; the delete statement runs in
    // applyUpdates.
    q.cachedUpdates = true;
    q.updateObject = &upd;
    q.open();
    q.remove();
    // Plays the other user. It must come after open, so the query still holds the row, and before
    // applyUpdates, so the cached delete finds nothing.
    exec("delete korva_fis.parametros_cbs where id_parametros_cbs = 1");
    const std::string updateFailed = rawError([&] { q.applyUpdates(); });
    EXPECT_EQ(updateFailed, db::kUpdateFailed);
    EXPECT_EQ(userMessage(updateFailed), kGravacao);

    // This error comes from converting a value in the program, without any statement reaching the
    // database, and must still map to the conversion message.
    const std::string conversion = rawError([] { db::Variant("12,5x").toDouble(); });
    EXPECT_EQ(userMessage(conversion), kConversao) << conversion;
}

TEST_P(ErrorsTest, LockHeldByAnotherSessionBecomesAUserMessage) {
    db::Handle* second = openSecond();
    auto& other = db::Session::connectionOf(second);
    // The other session gives up at once instead of waiting.
    other.executeScript(isPostgres() ? "SET lock_timeout = '100ms'" : "PRAGMA busy_timeout = 0");
    // The open transaction keeps the lock. Without it the update would commit at once and the
    // other session would not be blocked.
    conn().begin();
    exec("update korva.config_korva set cod_sit_tributaria_ibscbs_dev = '200'");
    auto otherDb = std::make_unique<db::Database>("Other_Base");
    otherDb->attach(second);
    const std::string raw = rawError([&] {
        otherDb->execute("update korva.config_korva set cod_sit_tributaria_ibscbs_dev = '410'");
    });
    // Gives up the lock and the changed setting before the message is looked up.
    conn().rollback();
    otherDb.reset();
    EXPECT_EQ(userMessage(raw), kBloqueio) << raw;
}

// Two sessions each wait for a row the other holds; the server cancels one of them.
// PostgreSQL only: SQLite has one writer at a time, so a deadlock shows there as the busy lock above.
class DeadlockTest : public ErrorsTest {};

TEST_P(DeadlockTest, DeadlockBecomesAUserMessage) {
    auto& a = conn();
    auto& b = db::Session::connectionOf(openSecond());
    // PostgreSQL looks for a deadlock only after a wait of this length, so 100 ms keeps the test
    // short. Ordinary roles may not change this setting by default.
    for (db::Connection* c : {&a, &b}) c->executeScript("SET deadlock_timeout = '100ms'");
    // Setting the name to itself takes the row lock without altering any data.
    const std::string lock = "UPDATE korva_mat.estado SET nome = nome WHERE uf = $1";
    auto update = [&](db::Connection& c, const char* uf) {
        const db::Variant args[] = {db::Variant(uf)};
        c.execute(lock, args);
    };
    a.begin();
    b.begin();
    // Each session first locks its own row; only then do they ask for each other's in the opposite
    // order, which closes the circle.
    update(a, "AC");
    update(b, "AL");
    std::string fromA, fromB;
    // The second update of a blocks until the deadlock is resolved, so it needs its own thread
    // while this one runs the update of b.
    std::thread waitingA([&] {
        try {
            // The error has to be caught inside the thread, since an exception leaving it would
            // end the whole program.
            update(a, "AL");
        } catch (const db::Error& e) {
            fromA = e.what();
        }
    });
    try {
        update(b, "AC");
    } catch (const db::Error& e) {
        fromB = e.what();
    }
    // The cancelled session's lock is gone, so the other one goes on; end it to free the first.
    if (!fromB.empty()) b.rollback();
    // Until the thread has ended, a and fromA belong to it; only after the join may they be used
    // here.
    waitingA.join();
    if (a.inTransaction()) a.rollback();
    if (b.inTransaction()) b.rollback();
    // The server may pick either session as the victim, so the check only asks that one text is
    // empty and the other is not.
    ASSERT_NE(fromA.empty(), fromB.empty()) << "exactly one session is cancelled: " << fromA << " / " << fromB;
    const std::string raw = fromA.empty() ? fromB : fromA;
    EXPECT_EQ(userMessage(raw), kDeadlock) << raw;
}

TEST_P(ErrorsTest, LostConnectionBecomesAUserMessage) {
    std::string raw;
    if (isPostgres()) {
        db::Handle* second = openSecond();
        auto otherDb = std::make_unique<db::Database>("Other_Base");
        otherDb->attach(second);
        // Asked through otherDb, so the number is that of the second session and not of the one
        // that will end it.
        const int64_t pid = scalar("select pg_backend_pid() pid from dual", {}, otherDb.get()).toInt();
        const db::Variant args[] = {db::Variant(pid)};
        db::Variant terminated;
        // The two-argument form waits until the other backend is gone.
        conn().query("SELECT pg_terminate_backend($1::integer, 5000)", args)->next(&terminated);
        ASSERT_TRUE(terminated.toBool());
        // The ended session notices the loss on its next statement, which raises the error under
        // test.
        raw = rawError([&] { otherDb->execute("update korva.config_korva set cod_sit_tributaria_ibscbs_dev = '200'"); });
    } else {
        // An embedded database is lost when its file can no longer be reached.
        raw = rawError([] {
            // The directory does not exist, so SQLite can neither open nor create the file.
            db::Session::defaultSession().open("sqlite", {{"DATABASE", "/nonexistent-dir/suite.db"}});
        });
    }
    // The lookup goes through the fixture's own connection, which is still alive.
    EXPECT_EQ(userMessage(raw), kConexao) << raw;
}

TEST_P(ErrorsTest, UnknownTextsComeBackUnchanged) {
    for (const std::string raw : {"Sequence KORVA_FIS.SQ_INEXISTENTE não existe!", "Algo inesperado aconteceu",
                                  "CTB_ONLINE: falha"})
        EXPECT_EQ(userMessage(raw), raw);
    EXPECT_TRUE(scalar("select korva.pkg_erro.mensagem_erro(:1) mensagem from dual", {{"1", ""}}).isNull());
}

TEST_P(ErrorsTest, MessagesCanBeAddedInTheDatabase) {
    // The pattern uses % on both sides and so matches the text anywhere. The test above shows
    // "CTB_ONLINE: falha" coming back unchanged, so the new sentence can only stem from this row.
    exec("insert into korva.mensagem_erro (ordem, padrao, captura, mensagem) values (5, '%CTB_ONLINE%', null, "
         "'Falha na contabilização on-line.')");
    EXPECT_EQ(userMessage("CTB_ONLINE: falha"), "Falha na contabilização on-line.");
}

SUITEDB_TEST_P_BOTH(ErrorsTest);
// Runs on PostgreSQL alone, because SQLite does not know the SET statement this test begins with.
// Although the class derives from ErrorsTest, it does not repeat the tests of that suite.
INSTANTIATE_TEST_SUITE_P(Drivers, DeadlockTest, ::testing::Values("postgres"), driverName);

}  // namespace
}  // namespace suitedbtest
