// Salted password hashes of the database roles: PBKDF2-HMAC-SHA256, one
// 32-byte block, as the PostgreSQL package computes it too.
#pragma once

#include <string>
#include <string_view>

namespace suitedb {

struct PasswordHash {
    int iterations = 0;
    std::string saltHex;  // lower-case hex
    std::string hashHex;  // lower-case hex
};

// Iterations used for new hashes: the hash is checked once per connection.
inline constexpr int kPasswordIterations = 50000;

// A new hash with a fresh random 16-byte salt. Throws std::runtime_error when
// the system has no randomness to give.
PasswordHash hashPassword(std::string_view password, int iterations = kPasswordIterations);

// True when the password gives the stored hash; compares in constant time.
// A malformed stored hash never matches.
bool verifyPassword(std::string_view password, const PasswordHash& stored);

}  // namespace suitedb
