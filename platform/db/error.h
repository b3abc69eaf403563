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

// Text of every statement on a server connection that was lost and whose
// session could not be restored (see Connection::restoreSession).
inline constexpr const char* kConnectionLost =
    "no connection to the server: the connection was lost and its session could not be restored";
// Text of a statement sent after the connection was lost inside a transaction,
// before the caller rolled it back: the server ended that transaction.
inline constexpr const char* kTransactionLost =
    "no connection to the server: the connection was lost inside a transaction, which the server rolled back";

}  // namespace db
