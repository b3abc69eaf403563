// How the Oracle rewrites are spelled for SQLite, which has no schemas,
// sequences or stored procedures: suite objects are named schema__table,
// sequences are rows of ora_sequences, package members are functions.
#include "platform/db/drivers/sqlite/driver.h"

#include "platform/db/names.h"

namespace db::sqlite {

namespace {

std::string joined(const std::vector<std::string>& parts, const char* sep) {
    std::string r;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) r += sep;
        r += parts[i];
    }
    return r;
}

class SqliteDialect final : public Dialect {
public:
    const char* name() const override { return "sqlite"; }
    std::string placeholder(size_t n) const override { return "?" + std::to_string(n); }
    std::string currentUser() const override { return "ora_user()"; }
    // owner__package__member, a function the suite registers through the connect hook.
    std::string routineName(const std::vector<std::string>& parts) const override { return joined(parts, "__"); }
    // A procedure is a function whose result nobody reads.
    const char* callVerb() const override { return "SELECT"; }
    // The collation the driver registers on every connection.
    std::string linguisticSort(const std::string& expr) const override { return "(" + expr + ") COLLATE LINGUISTIC"; }
    std::string sequenceCall(const std::vector<std::string>& parts, bool next) const override {
        return std::string(next ? "ora_nextval" : "ora_currval") + "('" + joined(parts, "__") + "')";
    }
    std::string tableName(std::string_view schema, std::string_view table) const override {
        return names::lower(schema) + "__" + names::lower(table);
    }
    // SQLite's IS is true for two NULLs.
    const char* nullSafeEqual() const override { return " IS "; }
};

}  // namespace

const Dialect& dialect() {
    static const SqliteDialect d;
    return d;
}

}  // namespace db::sqlite
