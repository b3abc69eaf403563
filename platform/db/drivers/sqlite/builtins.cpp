// Functions SQLite lacks and the dialect rewrites call.
#include "db/drivers/sqlite/driver.h"

#include "db/error.h"

#include <cmath>
#include <map>
#include <memory>

namespace db::sqlite {

namespace {

// Oracle TRUNC: a date loses its time; a number (or a text holding one) loses its decimals.
Variant trunc(std::span<const Variant> a) {
    const Variant& v = a[0];
    if (v.isNull()) return v;
    if (v.type() == Type::Text) {
        DateTime d;
        if (DateTime::parse(v.textView(), d)) return Variant(d.date());
    }
    if (v.type() == Type::Date) return Variant(v.toDateTime().date());
    const double x = v.toDouble();  // a text that is no number raises the conversion error
    const int digits = a.size() > 1 && !a[1].isNull() ? int(a[1].toInt()) : 0;
    const double scale = std::pow(10.0, digits);
    const double t = std::trunc(x * scale) / scale;
    if (digits <= 0 && std::fabs(t) < 9.2e18) return Variant(static_cast<long long>(t));
    return Variant(t);
}

}  // namespace

void addBuiltins(sqlite3*, Connection& c, const std::string& userName) {
    c.createFunction("ora_user", 0, true, [userName](std::span<const Variant>) { return Variant(userName); });
    // SYSDATE is one value for a whole statement: deterministic lets SQLite evaluate it once.
    c.createFunction("sysdate", 0, true, [](std::span<const Variant>) {
        DateTime now = DateTime::now();
        return Variant(DateTime{now.msecs - now.msecs % 1000});
    });
    c.createFunction("trunc", 1, true, trunc);
    c.createFunction("trunc", 2, true, trunc);

    // Sequences live in the table ora_sequences(name, last_value, increment_by).
    auto current = std::make_shared<std::map<std::string, Variant>>();
    Connection* conn = &c;
    c.createFunction("ora_nextval", 1, false, [conn, current](std::span<const Variant> a) {
        const std::string name = a[0].toString();
        const Variant args[] = {Variant(name)};
        std::unique_ptr<Cursor> cur;
        try {
            cur = conn->query(
                "UPDATE ora_sequences SET last_value = last_value + increment_by WHERE name = lower(?1) "
                "RETURNING last_value",
                args);
        } catch (const Error&) {
            throw Error("sequence " + name + " does not exist");
        }
        Variant v;
        if (!cur->next(&v)) throw Error("sequence " + name + " does not exist");
        (*current)[name] = v;
        return v;
    });
    c.createFunction("ora_currval", 1, false, [current](std::span<const Variant> a) {
        auto it = current->find(a[0].toString());
        if (it == current->end())
            throw Error("currval of sequence " + a[0].toString() + " is not yet defined in this session");
        return it->second;
    });
}

}  // namespace db::sqlite
