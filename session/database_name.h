// The database name of the module: Database1 of the data module registers
// under it, and every dataset and temporary query of the module names it
// (the engine matches database names without case).
#pragma once

namespace session {

inline constexpr const char* kDatabaseName = "Data_Base";

}  // namespace session
