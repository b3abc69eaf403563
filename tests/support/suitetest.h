// Suite databases for tests, on either driver.
//
// Building a suite database with its reference data takes about a second, so
// each test process builds one template per driver and every test gets a copy:
// a copied file on SQLite, CREATE DATABASE ... TEMPLATE on PostgreSQL.
#pragma once

#include "platform/db/session.h"

#include <string>

namespace testsupport {

// The role password the test databases are made with (a test fixture value).
inline constexpr const char* kTestRolePassword = "senha-de-teste";

class SuiteDatabase {
public:
    // driver: "sqlite" or "postgres". Throws db::Error when it cannot be made.
    explicit SuiteDatabase(const std::string& driver);
    ~SuiteDatabase();
    SuiteDatabase(const SuiteDatabase&) = delete;
    SuiteDatabase& operator=(const SuiteDatabase&) = delete;

    // A new connection of the default session to this database.
    db::Handle* open();
    // Connection parameters as NAME=value pairs ("DRIVER=sqlite", "DATABASE=...").
    std::vector<std::string> params() const;
    const std::string& driver() const { return driver_; }

private:
    std::string driver_;
    std::string sqlitePath_;
    std::string pgConninfo_;
    std::vector<db::Handle*> handles_;
};

// Skips (or fails, under CI) a test that needs PostgreSQL when none is configured.
// Returns false when the test must stop.
bool postgresAvailable();

}  // namespace testsupport
