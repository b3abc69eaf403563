// The engine's one exception type. what() is the database's (or the engine's)
// own message text, never rewritten, so the suite's message translation and the
// error dialog see exactly what the database said.
#pragma once

#include <stdexcept>
#include <string>

namespace db {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// Text of the failure when a cached write touches no row or more than one.
inline constexpr const char* kUpdateFailed = "Update failed";

}  // namespace db
