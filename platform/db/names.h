// Case rules for names inside the engine (identifiers, parameter and field
// names, keywords): ASCII letters only, so that a UTF-8 name is never corrupted.
// Internal to platform/db.
#pragma once

#include <string>
#include <string_view>

namespace db::names {

inline char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }
inline char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

inline std::string upper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = upperAscii(c);
    return r;
}

inline std::string lower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = lowerAscii(c);
    return r;
}

// Equal without regard to case; allocates nothing.
inline bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

}  // namespace db::names
