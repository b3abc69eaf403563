// Loading the module registers every binding unit once, and unloading unregisters nothing.
#include <gtest/gtest.h>

#include "host/module.h"
#include "platform/soap/registry.h"
#include "soap/units.h"

namespace {

TEST(SoapAtLoad, TheModuleRegistersEveryUnitOnceAndNothingGoesAtUnload) {
    // Registration state belongs to the process, so this test needs to be the first thing there to
    // register a unit. An earlier registerAllUnits in the same executable would break this check
    // and the initCount checks around moduleLoad.
    ASSERT_EQ(soap::registrationCallCount(), 0u);
    for (const soap::UnitDef* u : soap::units::all()) ASSERT_EQ(u->runtime->initCount, 0) << u->name;

    host::moduleLoad();
    ASSERT_NE(host::moduleApplication(), nullptr);
    const std::size_t registered = soap::registrationCallCount();
    EXPECT_EQ(registered, 2528u);
    for (const soap::UnitDef* u : soap::units::all()) EXPECT_EQ(u->runtime->initCount, 1) << u->name;
    const auto calls = soap::registrationCalls();
    EXPECT_EQ(calls.front().operation, "RegisterInterface");
    EXPECT_EQ(calls.front().unit, "WS_CEP");
    EXPECT_EQ(calls.back().unit, "ApisulLog");
    EXPECT_NE(soap::invokableRegistry().findInterface("WSCargas", "ICargas"), nullptr);

    host::moduleUnload();
    EXPECT_EQ(soap::registrationCallCount(), registered);  // nothing unregistered
    // The call count alone would stay the same if an interface were dropped without a logged call,
    // so the lookup is repeated to show that the registry still holds its entries after unloading.
    EXPECT_NE(soap::invokableRegistry().findInterface("WSCargas", "ICargas"), nullptr);

    host::moduleLoad();  // loading again in this process registers nothing anew
    EXPECT_EQ(soap::registrationCallCount(), registered);
    host::moduleUnload();
}

}  // namespace
