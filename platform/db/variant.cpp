/*
 * Converts values between numbers, text, dates and booleans, and dates between calendar parts, day
 * counts and text. Text and host day counts meet in one form, milliseconds from 1970-01-01, which
 * a Date Variant holds in its integer payload. Reading a date from text goes through the part
 * readers, a range check and then the day arithmetic; writing one runs the inverse. A Variant
 * conversion switches on the type tag, gives a zero value for Null and throws through
 * badConversion() when a text does not fit. Text storage is set up here too, inline or in a
 * counted block.
 */
#include "platform/db/variant.h"

#include "platform/db/error.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace db {

// ---------------------------------------------------------------- DateTime

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (H. Hinnant).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first to get the floor:
    // year -1 belongs to era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 1970-01-01 the era is 4, doy 306 and doe 135080, so 584388 + 135080 - 719468 gives 0.
    return era * 146097 + int64_t(doe) - 719468;
}

void civilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Removes the leap days from doe so that dividing by 365 cannot run ahead into the next year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // Undoes the March shift: mp 10 and 11 are January and February of the next calendar year.
    y = int(yy + (m <= 2));
}

int daysInMonth(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return kDays[m - 1];
}

constexpr int64_t kMsPerDay = 86400000;
// 1899-12-30, the host's day zero, counted from 1970-01-01.
constexpr int64_t kHostEpochDays = -25569;

// Wants exactly `digits` digits and leaves pos and out alone on failure, so "7" is refused where
// two are wanted.
bool readInt(std::string_view s, size_t& pos, size_t digits, int& out) {
    if (pos + digits > s.size()) return false;
    int v = 0;
    for (size_t i = 0; i < digits; ++i) {
        char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    pos += digits;
    out = v;
    return true;
}

// Reads 1 or 2 digits (dd/mm written without leading zero is common).
bool readInt12(std::string_view s, size_t& pos, int& out) {
    if (pos >= s.size() || s[pos] < '0' || s[pos] > '9') return false;
    int v = s[pos++] - '0';
    if (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') v = v * 10 + (s[pos++] - '0');
    out = v;
    return true;
}

bool validParts(int y, int mo, int d, int h, int mi, int se) {
    // The month is tested before daysInMonth() indexes its table with it, so this order must stay.
    return y >= 1 && y <= 9999 && mo >= 1 && mo <= 12 && d >= 1 && d <= daysInMonth(y, mo) &&
           h >= 0 && h <= 23 && mi >= 0 && mi <= 59 && se >= 0 && se <= 59;
}

}  // namespace

DateTime DateTime::fromParts(int year, int month, int day, int hour, int minute, int second,
                             int msec) {
    return DateTime{daysFromCivil(year, unsigned(month), unsigned(day)) * kMsPerDay +
                    ((hour * 60 + minute) * 60 + second) * int64_t(1000) + msec};
}

DateTime DateTime::now() {
    using namespace std::chrono;
    const auto t = system_clock::now();
    const int64_t ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = std::time_t(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    return fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min, local.tm_sec, int(ms % 1000));
}

void DateTime::toParts(int& year, int& month, int& day, int& hour, int& minute, int& second,
                       int& msec) const {
    int64_t days = msecs / kMsPerDay;
    int64_t rest = msecs % kMsPerDay;
    // Before 1970 the remainder is negative, so a day is borrowed: -1 ms becomes day -1 with
    // 86399999 ms left, 1969-12-31 23:59:59.999.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    civilFromDays(days, year, month, day);
    msec = int(rest % 1000);
    rest /= 1000;
    second = int(rest % 60);
    rest /= 60;
    minute = int(rest % 60);
    hour = int(rest / 60);
}

DateTime DateTime::date() const {
    int64_t days = msecs / kMsPerDay;
    if (msecs % kMsPerDay < 0) --days;
    return DateTime{days * kMsPerDay};
}

// kHostEpochDays is negative, so subtracting it adds 25569: 1970-01-01 at noon gives 25569.5, and
// fromDays() takes that back to 43200000 ms.
double DateTime::toDays() const { return double(msecs) / double(kMsPerDay) - double(kHostEpochDays); }

DateTime DateTime::fromDays(double days) {
    return DateTime{int64_t(std::llround((days + double(kHostEpochDays)) * double(kMsPerDay)))};
}

std::string DateTime::toIso() const {
    int y, mo, d, h, mi, s, ms;
    toParts(y, mo, d, h, mi, s, ms);
    // put() below has room for four year digits and would drop the rest or garble a sign.
    if (y < 0 || y > 9999) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, d, h, mi, s);
        return buf;
    }
    // Written digit by digit: SQLite's date functions of the engine turn every
    // date they return into this text, once per row they read.
    std::string out = "0000-00-00 00:00:00";
    const auto put = [&out](size_t at, int value, int width) {
        for (int i = width - 1; i >= 0; --i, value /= 10) out[at + size_t(i)] = char('0' + value % 10);
    };
    put(0, y, 4), put(5, mo, 2), put(8, d, 2), put(11, h, 2), put(14, mi, 2), put(17, s, 2);
    return out;
}

std::string DateTime::toDisplay() const {
    int y, mo, d, h, mi, s, ms;
    toParts(y, mo, d, h, mi, s, ms);
    char buf[32];
    if (h == 0 && mi == 0 && s == 0)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, mo, y);
    else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
    return buf;
}

bool DateTime::parse(std::string_view t, DateTime& out) {
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
    size_t p = 0;
    // A dash at index 4 picks the ISO form; the length test also keeps the reads of both dashes
    // inside the text.
    if (t.size() >= 10 && t[4] == '-') {  // ISO
        if (!readInt(t, p, 4, y) || t[p++] != '-' || !readInt(t, p, 2, mo) || t[p++] != '-' ||
            !readInt(t, p, 2, d))
            return false;
    } else {
        // The day comes first and may have one digit: "1/2/2025" is 1 February. The year needs all
        // four digits.
        if (!readInt12(t, p, d) || p >= t.size() || t[p++] != '/' || !readInt12(t, p, mo) ||
            p >= t.size() || t[p++] != '/' || !readInt(t, p, 4, y))
            return false;
    }
    if (p < t.size()) {
        if (t[p] != ' ' && t[p] != 'T') return false;
        ++p;
        if (!readInt12(t, p, h) || p >= t.size() || t[p++] != ':' || !readInt(t, p, 2, mi))
            return false;
        if (p < t.size() && t[p] == ':') {
            ++p;
            if (!readInt(t, p, 2, se)) return false;
            if (p < t.size() && t[p] == '.') {
                ++p;
                int frac = 0, n = 0;
                while (p < t.size() && t[p] >= '0' && t[p] <= '9') {
                    // Three digits are kept and the rest skipped without rounding; the loop after
                    // pads with zeros, so ".5" is 500 ms and ".1239" is 123.
                    if (n < 3) frac = frac * 10 + (t[p] - '0'), ++n;
                    ++p;
                }
                while (n++ < 3) frac *= 10;
                ms = frac;
            }
        }
        // A zone suffix (PostgreSQL timestamptz: "+00", "-03") is dropped: dates are naive.
        if (p < t.size() && (t[p] == '+' || t[p] == '-')) p = t.size();
        if (p != t.size()) return false;
    }
    // out is written after this check, so a failed parse leaves the caller's value as it was.
    if (!validParts(y, mo, d, h, mi, se)) return false;
    out = fromParts(y, mo, d, h, mi, se, ms);
    return true;
}

// ---------------------------------------------------------------- Variant

const char* typeName(Type t) {
    switch (t) {
        case Type::Null: return "Null";
        case Type::Int: return "Integer";
        case Type::Float: return "Float";
        case Type::Text: return "String";
        case Type::Date: return "Date";
        case Type::Bool: return "Boolean";
    }
    return "?";
}

Variant::Variant(std::string_view s) : type_(Type::Text) {
    if (s.size() <= kInlineMax) {
        small_ = uint8_t(s.size());
        // The payload is cleared before the copy because inline text starts at byte 2 and runs
        // through it: 6 characters in the padding, 8 here. Clearing afterwards would wipe the
        // seventh character onward.
        u_.i = 0;
        std::memcpy(inlineChars(), s.data(), s.size());
        return;
    }
    small_ = kHeap;
    // One allocation holds the header, the text and a closing zero that size leaves out. The count
    // starts at 1 for this Variant; release() frees the block when the last copy goes.
    auto* rep = static_cast<TextRep*>(std::malloc(offsetof(TextRep, data) + s.size() + 1));
    if (!rep) throw std::bad_alloc();
    rep->refs = 1;
    rep->size = uint32_t(s.size());
    std::memcpy(rep->data, s.data(), s.size());
    rep->data[s.size()] = '\0';
    u_.s = rep;
}

// The whole 16 bytes are copied: inline text spans the padding and the payload.
void Variant::freeText() noexcept { std::free(u_.s); }

namespace {

[[noreturn]] void badConversion(const Variant& v, const char* wanted) {
    throw Error("'" + v.toString() + "' is not a valid " + wanted + " value");
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Numbers typed by users may use the decimal comma; thousands separators are refused.
bool parseDouble(std::string_view s, double& out) {
    s = trimmed(s);
    if (s.empty() || s.size() > 64) return false;
    char buf[65];
    size_t n = 0;
    // "1,5" turns into 1.5, while "1.234,5" ends up with two points and fails the end test below.
    for (char c : s) buf[n++] = c == ',' ? '.' : c;
    // from_chars reads the same whatever the C locale says (a Qt host may set it).
    const char* b = buf;
    if (n > 1 && buf[0] == '+') ++b;
    const auto res = std::from_chars(b, buf + n, out);
    // The whole text must be used up, and isfinite() turns away "inf" and "nan", which from_chars
    // would accept.
    return res.ec == std::errc() && res.ptr == buf + n && std::isfinite(out);
}

}  // namespace

int64_t Variant::toInt() const {
    switch (type_) {
        case Type::Null: return 0;
        case Type::Int: return u_.i;
        // Halves round away from zero, so 2.5 gives 3, whereas a date below loses its time of day:
        // 25569.5 gives 25569.
        case Type::Float: return int64_t(std::llround(u_.d));
        case Type::Bool: return u_.b ? 1 : 0;
        case Type::Date: return int64_t(toDateTime().toDays());
        case Type::Text: {
            std::string_view s = trimmed(textView());
            int64_t v = 0;
            auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
            // Whole numbers are read directly, since a double would lose digits beyond 2^53.
            if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) return v;
            double d;
            // "12,0" passes as 12 and "12,5" is refused; the 9.2e18 limit keeps the cast within
            // int64_t.
            if (parseDouble(s, d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return int64_t(d);
            badConversion(*this, "integer");
        }
    }
    return 0;
}

double Variant::toDouble() const {
    switch (type_) {
        case Type::Null: return 0;
        case Type::Int: return double(u_.i);
        case Type::Float: return u_.d;
        case Type::Bool: return u_.b ? 1 : 0;
        case Type::Date: return toDateTime().toDays();
        case Type::Text: {
            double d;
            if (parseDouble(textView(), d)) return d;
            badConversion(*this, "floating point");
        }
    }
    return 0;
}

std::string Variant::toString() const {
    switch (type_) {
        case Type::Null: return {};
        case Type::Int: return std::to_string(u_.i);
        case Type::Float: {
            // Shortest text that reads back to the same double ("0.1", not "0.1000000000000000055").
            char buf[32];
            auto [p, ec] = std::to_chars(buf, buf + sizeof buf, u_.d);
            return std::string(buf, p);
        }
        case Type::Bool: return u_.b ? "True" : "False";
        case Type::Date: return DateTime{u_.i}.toDisplay();
        case Type::Text: return std::string(textView());
    }
    return {};
}

DateTime Variant::toDateTime() const {
    switch (type_) {
        case Type::Null: return DateTime{};
        case Type::Date: return DateTime{u_.i};
        case Type::Int:
        case Type::Float: return DateTime::fromDays(toDouble());
        case Type::Text: {
            DateTime d;
            if (DateTime::parse(textView(), d)) return d;
            badConversion(*this, "date");
        }
        case Type::Bool: badConversion(*this, "date");
    }
    return DateTime{};
}

bool Variant::toBool() const {
    switch (type_) {
        case Type::Null: return false;
        case Type::Bool: return u_.b;
        case Type::Int: return u_.i != 0;
        case Type::Float: return u_.d != 0;
        case Type::Date: return u_.i != 0;
        case Type::Text: {
            // After trimming, a text must match one of these spellings exactly; an empty text
            // throws, unlike Null.
            std::string_view s = trimmed(textView());
            if (s == "1" || s == "True" || s == "true" || s == "TRUE" || s == "S" || s == "T") return true;
            if (s == "0" || s == "False" || s == "false" || s == "FALSE" || s == "N" || s == "F") return false;
            badConversion(*this, "boolean");
        }
    }
    return false;
}

bool operator==(const Variant& a, const Variant& b) {
    if (a.type_ == Type::Null || b.type_ == Type::Null) return a.type_ == b.type_;
    if (a.isNumber() && b.isNumber()) {
        // Two integers are compared as integers, because large neighbours can become the same
        // double.
        if (a.type_ == Type::Int && b.type_ == Type::Int) return a.u_.i == b.u_.i;
        return a.toDouble() == b.toDouble();
    }
    // No conversion happens past this point: Bool true differs from Int 1, and so does text "1".
    if (a.type_ != b.type_) return false;
    switch (a.type_) {
        case Type::Text: return a.textView() == b.textView();
        case Type::Date: return a.u_.i == b.u_.i;
        case Type::Bool: return a.u_.b == b.u_.b;
        default: return false;
    }
}

}  // namespace db
