/*
 * Builds and takes down what a form test runs on: the application, a message responder, a suite
 * database for the driver under test, and a named database object attached to its connection. The
 * SQL helpers run through that object, while the reset counter is installed on the connection
 * itself. A test calls countResets before the code it watches and resets afterwards.
 */
#include "tests/forms/forms_fixture.h"
#include "session/database_name.h"

#include "tests/support/pgtest.h"

#include "platform/app/formatting.h"

#include <QLocale>
#include <QTest>

namespace formstest {

void typeText(QWidget* widget, const QString& text) {
    for (QChar ch : text) {
        // A character beyond ASCII has no plain key code here, so it travels as the text of an
        // unknown key.
        if (ch.unicode() < 128) QTest::keyClick(widget, char(ch.unicode()));
        else QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
}

std::string driverName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

void FormsTest::SetUp() {
    if (isPostgres()) IBSCBS_REQUIRE_POSTGRES();
    app::applyLocaleFormats(QLocale(QLocale::Portuguese, QLocale::Brazil));
    application = std::make_unique<app::Application>();
    responder = std::make_unique<app::MessageResponder>();
    suite = std::make_unique<testsupport::SuiteDatabase>(GetParam());
    handle = suite->open();
    // Queries that set this same name, instead of a pointer, are served by this object.
    database = std::make_unique<db::Database>(session::kDatabaseName);
    database->attach(handle);
}

void FormsTest::TearDown() {
    // The pointer is still null when SetUp ended early.
    if (application) application->destroyAll();
    // No event loop runs after the test, so deletions still queued are carried out now, while the
    // database exists.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Goes before the suite, which owns the connection it is attached to.
    database.reset();
    suite.reset();  // closes its connections and drops the database
    responder.reset();
    application.reset();
}

int64_t FormsTest::exec(const std::string& sql, const Values& values) { return database->execute(sql, values); }

db::Variant FormsTest::scalar(const std::string& sql, const Values& values) {
    db::Query q;
    q.setDatabase(database.get());
    q.setSqlText(sql);
    for (const auto& [name, v] : values) q.paramByName(name).setValue(v);
    q.open();
    // No row gives an empty variant; otherwise the first column of the first row.
    return q.isEmpty() ? db::Variant() : q.field(0).value();
}

void FormsTest::countResets() {
    if (isPostgres()) {
        // The replacement still deletes the session's pending rows. Its log row belongs to the
        // caller's transaction, so a rolled-back call is not counted.
        connection().executeScript(
            "CREATE TABLE korva_fis.tst_reset_log (n integer);"
            "CREATE OR REPLACE PROCEDURE korva_fis.pkg_inconsistencia_contabil__zera_inconsistencia()"
            " LANGUAGE plpgsql AS $$ BEGIN"
            "  INSERT INTO korva_fis.tst_reset_log VALUES (1);"
            "  DELETE FROM korva_fis.inconsistencia_pendente WHERE sessao = korva.sessao_atual();"
            " END $$;");
    } else {
        // The lambda holds its own share of the counter, so it needs no pointer to the fixture. A
        // rollback does not undo this count.
        auto calls = sqliteResets;
        connection().createFunction("korva_fis__pkg_inconsistencia_contabil__zera_inconsistencia", 0, false,
                                    [calls](std::span<const db::Variant>) {
                                        ++*calls;
                                        return db::Variant();
                                    });
    }
}

int FormsTest::resets() {
    if (isPostgres()) return int(count("korva_fis.tst_reset_log"));
    return *sqliteResets;
}

}  // namespace formstest
