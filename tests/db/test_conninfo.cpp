// Connection strings of the PostgreSQL driver, read with libpq's own parser:
// a password never survives, in any of the forms libpq accepts.
#include "platform/db/drivers/postgres/driver.h"
#include "platform/db/error.h"

#include <gtest/gtest.h>

namespace {

TEST(Conninfo, PasswordLeavesEveryForm) {
    struct Case {
        const char* given;
        const char* secret;
        const char* database;
    };
    const Case cases[] = {
        {"host=/tmp port=5432 user=ana password=segredo1 dbname=korva", "segredo1", "korva"},
        {"host=/tmp password = 'com espaco' dbname = korva", "com espaco", "korva"},
        {"password='a\\'b' dbname=korva", "a'b", "korva"},
        {"postgresql://ana:segredo2@localhost:5432/korva", "segredo2", "korva"},
        {"postgres://ana:se%40gredo@db.local/korva?sslmode=disable", "se@gredo", "korva"},
        {"postgresql://ana@localhost/korva?password=segredo3", "segredo3", "korva"},
        {"postgresql:///korva?host=/tmp&user=ana", "", "korva"},
    };
    for (const auto& c : cases) {
        const std::string safe = db::postgres::withoutPassword(c.given);
        if (*c.secret) EXPECT_EQ(safe.find(c.secret), std::string::npos) << c.given << " -> " << safe;
        EXPECT_EQ(safe.find("password"), std::string::npos) << safe;
        EXPECT_EQ(db::postgres::databaseOf(safe), c.database) << safe;
        EXPECT_EQ(db::postgres::databaseOf(db::postgres::withDatabase(safe, "postgres")), "postgres");
    }
    EXPECT_NE(db::postgres::withoutPassword("host=/tmp user=ana").find("user='ana'"), std::string::npos);
    EXPECT_THROW(db::postgres::withoutPassword("host='sem fim"), db::Error);
    EXPECT_THROW(db::postgres::withoutPassword("postgresql://[::1"), db::Error);
}

}  // namespace
