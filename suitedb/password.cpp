/*
 * Turns a password into a storable record and checks a password against such a record. Both
 * directions go through derive, so a check repeats the computation with the salt and iteration
 * count kept in the record. Changing the default count therefore leaves older records verifiable.
 */
#include "suitedb/password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>
#include <vector>

namespace suitedb {

namespace {

std::string toHex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Accepts both letter cases. On false, out may hold the bytes decoded before the bad digit, so
// callers must not use it. An empty text succeeds with no bytes.
bool fromHex(std::string_view hex, std::vector<unsigned char>& out) {
    if (hex.size() % 2) return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        // "7f" gives 7 * 16 + 15 = 127.
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return true;
}

std::vector<unsigned char> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                  int iterations) {
    std::vector<unsigned char> key(32);
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt.data(), int(salt.size()), iterations,
                          EVP_sha256(), int(key.size()), key.data()) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

}  // namespace

PasswordHash hashPassword(std::string_view password, int iterations) {
    if (iterations < 1) throw std::invalid_argument("hashPassword: iterations must be positive");
    std::vector<unsigned char> salt(16);
    if (RAND_bytes(salt.data(), int(salt.size())) != 1)
        throw std::runtime_error("no random bytes for the password salt");
    const auto key = derive(password, salt, iterations);
    return {iterations, toHex(salt.data(), salt.size()), toHex(key.data(), key.size())};
}

bool verifyPassword(std::string_view password, const PasswordHash& stored) {
    std::vector<unsigned char> salt, expected;
    // The length test has to come before the comparison, which reads 32 bytes from both buffers.
    if (stored.iterations < 1 || !fromHex(stored.saltHex, salt) || !fromHex(stored.hashHex, expected) ||
        expected.size() != 32)
        return false;
    // The count must be the stored one: another value would give a different key for the right
    // password.
    const auto key = derive(password, salt, stored.iterations);
    return CRYPTO_memcmp(key.data(), expected.data(), key.size()) == 0;
}

}  // namespace suitedb
