// Module-wide formatting settings.
//
// The module keeps its own settings: the engine is shared with the host, and
// the host's (db::formatSettings()) stay as the host set them. Every view of
// the module formats with these. This layer fills them from the user's
// locale: decimal and thousand separators from the locale, the short date
// format always "dd/mm/yyyy". A locale whose separator is not a single ASCII
// character (a narrow no-break space, say) gets the nearest ASCII one.
// GUI thread only.
#pragma once

#include "platform/db/format.h"

#include <QLocale>
#include <QString>

namespace app {

// Sets separators from locale and the short date format "dd/mm/yyyy".
void applyLocaleFormats(const QLocale& locale);

const db::FormatSettings& formatSettings();
void setShortDateFormat(const std::string& format);

// A value in the module's settings (db::formatValue with formatSettings()).
std::string formatValue(const db::Variant& v, const std::string& format);
std::string formatNumber(double d, const std::string& format);

// Reads a number typed with the module's separators ("1.234,5" with ',' as
// the decimal separator; thousand separators are ignored). Returns false on
// anything else, including an empty text.
bool parseNumber(const QString& text, double& out);
// A number as an editor shows it: no grouping, the module's decimal
// separator, as many decimals as it needs.
QString editText(double value);

}  // namespace app
