// Display formats for values, with module-wide separators.
//
// Number patterns follow the host's convention: "#,0.00" means thousands
// grouping and two decimals; "0.0000" four decimals without grouping. Dates
// use "dd/mm/yyyy" (and "hh:nn:ss" for times). An empty format gives the plain
// text of the value with the decimal separator applied.
#pragma once

#include "platform/db/variant.h"

#include <string>

namespace db {

struct FormatSettings {
    char decimalSeparator = ',';
    char thousandSeparator = '.';
    std::string shortDateFormat = "dd/mm/yyyy";
};

// The process's settings: what a host that formats through the engine uses.
// A module keeps settings of its own and passes them (app::formatSettings()),
// so loading a module never changes the host's. GUI thread.
FormatSettings& formatSettings();

std::string formatValue(const Variant& v, const std::string& format, const FormatSettings& settings);
std::string formatNumber(double d, const std::string& format, const FormatSettings& settings);
// The same with the process's settings.
inline std::string formatValue(const Variant& v, const std::string& format) {
    return formatValue(v, format, formatSettings());
}
inline std::string formatNumber(double d, const std::string& format) {
    return formatNumber(d, format, formatSettings());
}
std::string formatDate(DateTime d, const std::string& format);

}  // namespace db
