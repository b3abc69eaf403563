#include "suite_fixture.h"

#include "db/query.h"

namespace hosttest {

db::Variant SuiteTest::scalar(const std::string& sql, const std::vector<std::pair<std::string, db::Variant>>& values) {
    db::Query q;
    q.setDatabaseName("Data_Base");
    q.setSqlText(sql);
    for (const auto& [n, v] : values) q.paramByName(n).setValue(v);
    q.open();
    return q.isEmpty() ? db::Variant() : q.field(0).value();
}

}  // namespace hosttest
