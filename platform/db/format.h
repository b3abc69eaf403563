// Display formats for values, with module-wide separators.
//
// Number patterns follow the host's convention: "#,0.00" means thousands
// grouping and two decimals; "0.0000" four decimals without grouping. Dates
// use "dd/mm/yyyy" (and "hh:nn:ss" for times). An empty format gives the plain
// text of the value with the decimal separator applied.
#pragma once

#include "db/variant.h"

#include <string>

namespace db {

struct FormatSettings {
    char decimalSeparator = ',';
    char thousandSeparator = '.';
    std::string shortDateFormat = "dd/mm/yyyy";
};

FormatSettings& formatSettings();  // the process's settings (GUI thread)

std::string formatValue(const Variant& v, const std::string& format);
std::string formatNumber(double d, const std::string& format);
std::string formatDate(DateTime d, const std::string& format);

}  // namespace db
