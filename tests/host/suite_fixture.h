// A test on both drivers with a fresh suite database, attached as "Data_Base"
// through the session data module's Database1, as the module runs after DBSync.
#pragma once

#include "session/datamodule.h"
#include "tests/support/pgtest.h"
#include "tests/support/suitetest.h"

#include <gtest/gtest.h>

#include <memory>

namespace hosttest {

class SuiteTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam() == "postgres") IBSCBS_REQUIRE_POSTGRES();
        suite = std::make_unique<testsupport::SuiteDatabase>(GetParam());
        handle = suite->open();
        module = std::make_unique<TDataModule_Library>();
        DataModule_Library = module.get();
        module->Database1.attach(handle);
    }
    void TearDown() override {
        DataModule_Library = nullptr;
        module.reset();
        suite.reset();
    }
    db::Database& database() { return module->Database1; }
    // Runs Oracle-dialect text on the test database.
    db::Variant scalar(const std::string& sql,
                       const std::vector<std::pair<std::string, db::Variant>>& values = {});

    std::unique_ptr<testsupport::SuiteDatabase> suite;
    db::Handle* handle = nullptr;
    std::unique_ptr<TDataModule_Library> module;
};

#define SUITE_TEST_BOTH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Drivers, Suite, ::testing::Values("sqlite", "postgres"), \
                             [](const auto& info) { return info.param; })

}  // namespace hosttest
