// Functions SQLite lacks and the dialect rewrites call.
#include "platform/db/drivers/sqlite/driver.h"

#include "platform/db/error.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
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

// TRUNC of a date as a table stores one ("YYYY-MM-DD 00:00:00") is that
// value: answered without converting it, since the resolver and the conflict
// checks truncate a day once per rule they read. Anything else goes the way
// of trunc() above.
void truncDeUmDia(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    sqlite3_value* v = argv[0];
    if (sqlite3_value_type(v) == SQLITE_TEXT && sqlite3_value_bytes(v) == 19) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
        DateTime dia;
        if (std::memcmp(t + 10, " 00:00:00", 9) == 0 && DateTime::parse(std::string_view(t, 19), dia)) {
            sqlite3_result_value(ctx, v);
            return;
        }
    }
    answerWith(ctx, argc, argv, trunc);
}

// Case of one code point: ASCII, Latin-1 Supplement and Latin Extended-A, which
// cover Portuguese and Spanish (SQLite's own UPPER changes ASCII letters only).
char32_t caseOf(char32_t c, bool up) {
    if (up) {
        if (c >= 'a' && c <= 'z') return c - 32;
        if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
        if (c == 0xFF) return 0x178;
        if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
            const bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
            if (oddLower ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
        }
        return c;
    }
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c == 0x178) return 0xFF;
    if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
        const bool oddLower = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        if (oddLower ? (c % 2 == 1) : (c % 2 == 0)) return c + 1;
    }
    return c;
}

Variant changeCase(std::span<const Variant> a, bool up) {
    if (a[0].isNull()) return a[0];
    const std::string in = a[0].toString();
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        const unsigned char b = static_cast<unsigned char>(in[i]);
        char32_t cp;
        size_t n;
        if (b < 0x80) { cp = b; n = 1; }
        else if ((b >> 5) == 0x6 && i + 1 < in.size()) { cp = ((b & 0x1F) << 6) | (in[i + 1] & 0x3F); n = 2; }
        else { out += in[i++]; continue; }  // other scripts pass through unchanged
        cp = caseOf(cp, up);
        if (cp < 0x80) out += char(cp);
        else {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        }
        i += n;
    }
    return Variant(out);
}

// One code point of UTF-8 at i (Latin letters are one or two bytes); n its length.
char32_t codePoint(const unsigned char* s, size_t size, size_t i, size_t& n) {
    const unsigned char b = s[i];
    if (b >= 0x80 && (b >> 5) == 0x6 && i + 1 < size) {
        n = 2;
        return char32_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F));
    }
    n = 1;
    return b;
}

// The letter under the accents, in lower case: what a reader sorts by first.
char32_t baseLetter(char32_t c) {
    c = caseOf(c, false);
    if (c < 0xE0 || c > 0xFF) return c;
    static const char base[] = "aaaaaaaceeeeiiiidnooooo/ouuuuyty";  // U+00E0 .. U+00FF
    return char32_t(static_cast<unsigned char>(base[c - 0xE0]));
}

// LINGUISTIC: letters first ("Pará" before "Paraíba", "ágata" among the a's),
// then accents and case, as the bytes order them.
int compareAsRead(void*, int sizeA, const void* a, int sizeB, const void* b) {
    const auto* pa = static_cast<const unsigned char*>(a);
    const auto* pb = static_cast<const unsigned char*>(b);
    size_t i = 0, j = 0;
    while (i < size_t(sizeA) && j < size_t(sizeB)) {
        size_t na = 1, nb = 1;
        const char32_t ca = baseLetter(codePoint(pa, size_t(sizeA), i, na));
        const char32_t cb = baseLetter(codePoint(pb, size_t(sizeB), j, nb));
        if (ca != cb) return ca < cb ? -1 : 1;
        i += na;
        j += nb;
    }
    if (i < size_t(sizeA) || j < size_t(sizeB)) return i < size_t(sizeA) ? 1 : -1;
    const int common = std::min(sizeA, sizeB);
    const int c = common > 0 ? std::memcmp(a, b, size_t(common)) : 0;
    return c != 0 ? c : (sizeA < sizeB ? -1 : sizeA > sizeB ? 1 : 0);
}

}  // namespace

void addBuiltins(sqlite3* db, Connection& c, const std::string& userName) {
    if (sqlite3_create_collation_v2(db, "LINGUISTIC", SQLITE_UTF8, nullptr, compareAsRead, nullptr) != SQLITE_OK)
        throw Error(std::string("could not register the LINGUISTIC collation: ") + sqlite3_errmsg(db));
    c.createFunction("ora_user", 0, true, [userName](std::span<const Variant>) { return Variant(userName); });
    // SYSDATE is one value for a whole statement: deterministic lets SQLite evaluate it once.
    c.createFunction("sysdate", 0, true, [](std::span<const Variant>) {
        DateTime now = DateTime::now();
        return Variant(DateTime{now.msecs - now.msecs % 1000});
    });
    c.createFunction("upper", 1, true, [](std::span<const Variant> a) { return changeCase(a, true); });
    c.createFunction("lower", 1, true, [](std::span<const Variant> a) { return changeCase(a, false); });
    c.createFunction("trunc", 2, true, trunc);
    if (sqlite3_create_function_v2(db, "trunc", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, truncDeUmDia, nullptr,
                                   nullptr, nullptr) != SQLITE_OK)
        throw Error(std::string("could not register trunc: ") + sqlite3_errmsg(db));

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
