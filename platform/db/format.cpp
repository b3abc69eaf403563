/*
 * Turns numbers, dates and Variant values into display text from a pattern and a set of
 * separators. formatValue picks the path by the value's type: a number with a pattern goes to
 * formatNumber, a date with one to formatDate, and the rest start from the value's own text.
 * formatNumber writes plain digits with a point first, then splits them and puts in the given
 * separators.
 */
#include "platform/db/format.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace db {

FormatSettings& formatSettings() {
    static FormatSettings s;
    return s;
}

std::string formatNumber(double d, const std::string& format, const FormatSettings& fs) {
    const size_t dot = format.find('.');
    int decimals = 0;
    if (dot != std::string::npos)
        for (size_t i = dot + 1; i < format.size() && (format[i] == '0' || format[i] == '#'); ++i) ++decimals;
    // A comma counts only before the point, if there is one: with "#,0.00" and the default
    // separators 1234567.891 becomes "1.234.567,89".
    const bool group = format.find(',') != std::string::npos &&
                       (dot == std::string::npos || format.find(',') < dot);
    // to_chars ignores the C locale, which a Qt host may have set to a decimal comma.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed, decimals);
    // If the digits do not fit in buf, s stays empty and so does the result.
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    if (s == "-0" || s.rfind("-0.", 0) == 0) {
        // "-0,00" reads as a negative zero to users; a rounded zero has no sign.
        bool allZero = true;
        for (char c : s) if (c >= '1' && c <= '9') allZero = false;
        // -0.001 at two decimals loses its sign here; -0.05 keeps it.
        if (allZero) s.erase(0, 1);
    }
    // The sign comes off before grouping, which must count digits only: -123456 would otherwise
    // become "-.123.456".
    const bool neg = !s.empty() && s[0] == '-';
    if (neg) s.erase(0, 1);
    std::string intPart = s.substr(0, s.find('.'));
    std::string frac = s.find('.') == std::string::npos ? "" : s.substr(s.find('.') + 1);
    std::string out;
    for (size_t i = 0; i < intPart.size(); ++i) {
        if (group && i > 0 && (intPart.size() - i) % 3 == 0) out += fs.thousandSeparator;
        out += intPart[i];
    }
    if (!frac.empty()) out += fs.decimalSeparator + frac;
    return neg ? "-" + out : out;
}

std::string formatDate(DateTime d, const std::string& format) {
    int y, mo, da, h, mi, se, ms;
    d.toParts(y, mo, da, h, mi, se, ms);
    std::string out;
    for (size_t i = 0; i < format.size();) {
        // Moves i past the token only on a match; otherwise the last branch copies one character.
        // Tokens are lower case, and minutes are "nn" because "mm" is the month.
        auto take = [&](const char* tok) {
            size_t n = std::char_traits<char>::length(tok);
            if (format.compare(i, n, tok) == 0) { i += n; return true; }
            return false;
        };
        char buf[8];
        if (take("yyyy")) { std::snprintf(buf, sizeof buf, "%04d", y); out += buf; }
        else if (take("dd")) { std::snprintf(buf, sizeof buf, "%02d", da); out += buf; }
        else if (take("mm")) { std::snprintf(buf, sizeof buf, "%02d", mo); out += buf; }
        else if (take("hh")) { std::snprintf(buf, sizeof buf, "%02d", h); out += buf; }
        else if (take("nn")) { std::snprintf(buf, sizeof buf, "%02d", mi); out += buf; }
        else if (take("ss")) { std::snprintf(buf, sizeof buf, "%02d", se); out += buf; }
        else out += format[i++];
    }
    return out;
}

std::string formatValue(const Variant& v, const std::string& format, const FormatSettings& fs) {
    switch (v.type()) {
        case Type::Null: return {};
        case Type::Int:
        case Type::Float:
            if (format.empty()) {
                std::string s = v.toString();
                for (char& c : s) if (c == '.') c = fs.decimalSeparator;
                return s;
            }
            return formatNumber(v.toDouble(), format, fs);
        case Type::Date:
            if (!format.empty()) return formatDate(v.toDateTime(), format);
            return v.toString();
        default: return v.toString();
    }
}

}  // namespace db
