/*
 * Keeps one set of separators and a date format for the whole module and passes it to the db
 * formatting calls. parseNumber() and editText() use the same set to translate between the
 * module's decimal separator and the '.' of the standard conversions. A change to the set
 * therefore affects the next text formatted or read.
 */
#include "platform/app/formatting.h"

#include <charconv>
#include <cmath>

namespace app {

namespace {

// Empty or longer texts, and a non-ASCII character that is not a space, give fallback.
char asciiSeparator(const QString& s, char fallback) {
    if (s.size() == 1 && s[0].unicode() < 0x80) return char(s[0].unicode());
    // Spaces of any width group digits as a plain space would.
    if (s.size() == 1 && s[0].isSpace()) return ' ';
    return fallback;
}

db::FormatSettings& moduleSettings() {
    static db::FormatSettings s;
    return s;
}

}  // namespace

const db::FormatSettings& formatSettings() { return moduleSettings(); }

std::string formatValue(const db::Variant& v, const std::string& format) {
    return db::formatValue(v, format, moduleSettings());
}

std::string formatNumber(double d, const std::string& format) { return db::formatNumber(d, format, moduleSettings()); }

void applyLocaleFormats(const QLocale& locale) {
    db::FormatSettings& fs = moduleSettings();
    fs.decimalSeparator = asciiSeparator(locale.decimalPoint(), '.');
    // Needs decimalSeparator already set: if the locale's group separator is unusable, a decimal
    // ',' gives '.' here and a decimal '.' gives ','.
    fs.thousandSeparator = asciiSeparator(locale.groupSeparator(), fs.decimalSeparator == ',' ? '.' : ',');
    fs.shortDateFormat = "dd/mm/yyyy";
}

void setShortDateFormat(const std::string& format) { moduleSettings().shortDateFormat = format; }

// Rebuilds the text in plain form, so "1.234,5" with decimal ',' becomes "1234.5". out is written
// only on success.
bool parseNumber(const QString& text, double& out) {
    const db::FormatSettings& fs = moduleSettings();
    std::string plain;
    for (QChar qc : text.trimmed()) {
        if (qc.unicode() >= 0x80) return false;
        const char c = char(qc.unicode());
        if (c == fs.decimalSeparator) plain += '.';
        else if (c == fs.thousandSeparator) continue;
        else if ((c >= '0' && c <= '9') || c == '-' || c == '+') plain += c;
        else return false;
    }
    if (plain.empty() || plain == "-" || plain == "+") return false;
    // from_chars, not strtod: QApplication sets the C locale from the
    // environment, and strtod would then expect the user's separator.
    const char* begin = plain.c_str() + (plain[0] == '+' ? 1 : 0);
    double d = 0;
    const auto [end, ec] = std::from_chars(begin, plain.c_str() + plain.size(), d);
    // The end check refuses leftovers: with decimal ',', "1,2,3" becomes "1.2.3" and from_chars
    // stops at the second '.'.
    if (ec != std::errc() || end != plain.c_str() + plain.size() || !std::isfinite(d)) return false;
    out = d;
    return true;
}

QString editText(double value) {
    char buf[64];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives "0.3" before the
    // separator is replaced.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    s.replace(QLatin1Char('.'), QChar::fromLatin1(moduleSettings().decimalSeparator));
    return s;
}

}  // namespace app
