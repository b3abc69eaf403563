#include "tests/host/suite_fixture.h"
#include "session/database_name.h"

#include "platform/db/query.h"

namespace hosttest {

db::Variant SuiteTest::scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values) {
    db::Query q;
    q.setDatabaseName(session::kDatabaseName);
    q.setSqlText(sql);
    for (const auto& [n, v] : values) q.paramByName(n).setValue(v);
    q.open();
    return q.isEmpty() ? db::Variant() : q.field(0).value();
}

}  // namespace hosttest
