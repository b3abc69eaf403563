// Text files of this folder (SQL scripts, reference data) compiled into the
// library, so a database can be created wherever the program runs.
#pragma once

#include <string_view>

namespace suitedb::resources {

// The file at this path relative to suitedb/ ("sql/sqlite/schema.sql").
// Throws std::out_of_range for a path that was not embedded.
std::string_view get(std::string_view name);

}  // namespace suitedb::resources
