/*
 * Looks a setting up in the environment first and in an ini file only when no variable exists,
 * working out the file's path anew at each lookup.
 */
#include "host/settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QString>

#include <cstdlib>

namespace host {

std::string settingsPath() {
    if (const char* p = std::getenv("TAXPARAMS_CONFIG"); p && *p) return p;
    std::string base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) base = x;
    else if (const char* h = std::getenv("HOME"); h && *h) base = std::string(h) + "/.config";
    else base = ".";
    return base + "/taxparams/taxparams.ini";
}

std::string setting(const std::string& groupKey) {
    std::string env = "TAXPARAMS_" + groupKey;
    for (char& c : env) c = c == '/' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
    // A variable that is set but empty still overrides the file, unlike in settingsPath(), where
    // an empty one counts as unset.
    if (const char* v = std::getenv(env.c_str())) return v;
    QSettings s(QString::fromStdString(settingsPath()), QSettings::IniFormat);
    return s.value(QString::fromStdString(groupKey)).toString().toStdString();
}

}  // namespace host
