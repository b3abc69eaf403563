// How the Oracle rewrites are spelled for PostgreSQL: package members are
// owner.package__member, procedures run with CALL, sequences are native.
#include "platform/db/drivers/postgres/driver.h"

#include "platform/db/names.h"

namespace db::postgres {

namespace {

class PgDialect final : public Dialect {
public:
    const char* name() const override { return "postgres"; }
    std::string placeholder(size_t n) const override { return "$" + std::to_string(n); }
    std::string currentUser() const override { return "upper(current_user)"; }
    // schema.routine, or schema.package__member.
    std::string routineName(const std::vector<std::string>& parts) const override {
        std::string r;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i == 1) r += '.';
            else if (i > 1) r += "__";
            r += parts[i];
        }
        return r;
    }
    // ICU's root collation orders Portuguese names as people read them.
    std::string linguisticSort(const std::string& expr) const override { return "(" + expr + ") COLLATE \"und-x-icu\""; }
    std::string sequenceCall(const std::vector<std::string>& parts, bool next) const override {
        std::string seq;
        for (size_t i = 0; i < parts.size(); ++i) seq += (i ? "." : "") + parts[i];
        return std::string(next ? "nextval" : "currval") + "('" + seq + "')";
    }
    // Oracle folds unquoted names to upper case, so "DESCRICAO" and DESCRICAO are
    // one name. PostgreSQL folds to lower case: an all-upper quoted name is
    // written in lower case here, so it still meets the unquoted column.
    std::string quotedIdentifier(std::string_view q) const override {
        if (q.size() < 3) return std::string(q);
        const std::string_view body = q.substr(1, q.size() - 2);
        if (body[0] >= '0' && body[0] <= '9') return std::string(q);
        for (char c : body)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#'))
                return std::string(q);
        return "\"" + names::lower(body) + "\"";
    }
};

}  // namespace

const Dialect& dialect() {
    static const PgDialect d;
    return d;
}

}  // namespace db::postgres
