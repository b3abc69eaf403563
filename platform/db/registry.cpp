/*
 * Holds the process's list of database drivers and the hooks to run on a connection of a given
 * driver. Both live in one Registry, built with its drivers on first use. Driver names are lowered
 * before they are compared, so callers may use any case.
 */
#include "platform/db/driver.h"
#include "platform/db/error.h"
#include "platform/db/names.h"

#include <algorithm>

namespace db {

// Each driver folder defines its factory.
std::unique_ptr<Driver> makeSqliteDriver();
std::unique_ptr<Driver> makePostgresDriver();

namespace {

struct Registry {
    std::vector<std::unique_ptr<Driver>> drivers;
    struct Hook {
        int token;
        std::string driver;
        ConnectHook fn;
    };
    std::vector<Hook> hooks;
    int nextToken = 1;
    Registry() {
        drivers.push_back(makeSqliteDriver());
        drivers.push_back(makePostgresDriver());
    }
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

Driver& driverByName(const std::string& name) {
    const std::string key = names::lower(name);
    for (auto& d : registry().drivers)
        if (d->name() == key) return *d;
    throw Error("Unknown database driver: " + name);
}

int addConnectHook(const std::string& driverName, ConnectHook hook) {
    auto& r = registry();
    // Tokens start at 1 and are not reused, so removing an old one cannot hit a newer hook.
    r.hooks.push_back({r.nextToken, names::lower(driverName), std::move(hook)});
    return r.nextToken++;
}

void removeConnectHook(int token) {
    auto& h = registry().hooks;
    h.erase(std::remove_if(h.begin(), h.end(), [&](const auto& x) { return x.token == token; }), h.end());
}

void runConnectHooks(const std::string& driverName, Connection& c) {
    const std::string key = names::lower(driverName);
    // Hooks run in the order they were added. A hook must not add or remove hooks, which would
    // change the vector under this loop.
    for (auto& h : registry().hooks)
        if (h.driver == key) h.fn(c);
}

}  // namespace db
