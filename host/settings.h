// Installation settings of the module (never built into the code).
//
// Read from an ini file: $TAXPARAMS_CONFIG when set, else
// $XDG_CONFIG_HOME/taxparams/taxparams.ini (~/.config/taxparams/taxparams.ini).
// An environment variable TAXPARAMS_<GROUP>_<KEY> (upper case) overrides a key,
// for instance TAXPARAMS_DATABASE_ROLE_PASSWORD. Values are never logged.
#pragma once

#include <string>

namespace host {

// "group/key" -> value, or "" when not set.
std::string setting(const std::string& groupKey);
// Where the settings file is looked for.
std::string settingsPath();

}  // namespace host
