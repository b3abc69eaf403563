// Installation settings of the module (never built into the code).
//
// Read from an ini file: $TAXPARAMS_CONFIG when set, else
// $XDG_CONFIG_HOME/taxparams/taxparams.ini (~/.config/taxparams/taxparams.ini).
// An environment variable TAXPARAMS_<GROUP>_<KEY> (upper case) overrides a key,
// for instance TAXPARAMS_DATABASE_ROLE_PASSWORD. Values are never logged.
#pragma once

#include <string>

namespace session {

// "group/key" -> value, or "" when not set.
std::string setting(const std::string& groupKey);
// Where the settings file is looked for.
std::string settingsPath();
// Stores a value in the settings file, which is kept readable by its owner only.
void setSetting(const std::string& groupKey, const std::string& value);
// A new random secret (24 letters and digits) for a setting nobody chose yet.
std::string randomSecret();

}  // namespace session
