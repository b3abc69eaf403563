/*
 * Converts UTF-8 text and fixed-point amounts to and from the forms they are exchanged and shown
 * in, using nothing but its arguments and constant tables. Most helpers work byte by byte and
 * change or compare only ASCII letters and digits; foldToAscii alone decodes whole code points,
 * through decodeUtf8 and the two folding tables. Amounts are 64-bit integers in which 10000 is one
 * unit, so formatting and parsing stay in integer arithmetic, and moneyFromDouble is the one place
 * where floating point comes in. foldToAscii and parseMoney report unusable input as nullopt.
 */
#include "platform/pix/text.h"

#include <cmath>
#include <cstdio>

namespace pix {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Base letters of U+00C0..U+00FF; '\0' marks a character without folding,
// '*' a two-letter folding handled apart.
constexpr char kLatin1[] =
    "AAAAAA*CEEEEIIIIDNOOOOO\0OUUUUY\0*"
    "aaaaaa*ceeeeiiiidnooooo\0ouuuuy\0y";
// The table is indexed by code point minus 0xC0 with no bounds check, so a lost or added letter
// has to fail here. sizeof also counts the embedded '\0' entries and the terminator, hence the +
// 1.
static_assert(sizeof(kLatin1) == 64 + 1);

// Base letters of U+0100..U+017F (Latin Extended-A).
constexpr char kLatinExtA[] =
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIiIiJjKkkLlLlLlLlLlNnNnNnnNnOoOoOoOo"
    "RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(sizeof(kLatinExtA) == 128 + 1);

// Decodes one UTF-8 sequence at s[i]; returns the code point or -1.
long decodeUtf8(std::string_view s, std::size_t& i) {
  // i must be below s.size(). It moves past the sequence only on success; after -1 it still points
  // at the bad byte, so a loop over i has to stop there, as foldToAscii does.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) { ++i; return b0; }
  int extra;
  long cp;
  if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
  else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
  else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
  else return -1;
  // The last byte needed is s[i + extra], so a sequence cut short by the end of the text is
  // refused before anything past the end is read.
  if (i + extra >= s.size()) return -1;
  for (int k = 1; k <= extra; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Smallest code point that needs each number of extra bytes; anything lower is an overlong form.
  // C0 AF gives 0x2F with one extra byte, below 0x80, and is refused.
  static const long kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
  i += extra + 1;
  return cp;
}

}  // namespace

// The second loop stops at b, so a text of blanks alone gives an empty string.
std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && isBlank(s[b])) ++b;
  while (e > b && isBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string trimRight(std::string_view s, char c) {
  std::size_t e = s.size();
  while (e > 0 && s[e - 1] == c) --e;
  return std::string(s.substr(0, e));
}

std::string onlyDigits(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// An empty prefix matches any text. Letters outside ASCII must agree byte for byte, since lower
// leaves them alone.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(s.substr(0, prefix.size())) == lower(prefix);
}

bool containsNoCase(std::string_view s, std::string_view part) {
  return lower(s).find(lower(part)) != std::string::npos;
}

std::optional<std::string> foldToAscii(std::string_view s) {
  if (isPrintableAscii(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const long cp = decodeUtf8(s, i);
    if (cp < 0) return std::nullopt;
    if (cp >= 0x20 && cp <= 0x7E) { out += static_cast<char>(cp); continue; }
    if (cp >= 0x0300 && cp <= 0x036F) continue;  // combining accents of decomposed text
    if (cp == 0xA0) { out += ' '; continue; }
    if (cp == 0xAA) { out += 'a'; continue; }
    if (cp == 0xBA) { out += 'o'; continue; }
    if (cp >= 0xC0 && cp <= 0xFF) {
      const char c = kLatin1[cp - 0xC0];
      if (c == '\0') return std::nullopt;
      if (c == '*') {
        // The table holds '*' at U+00C6, U+00E6 and U+00DF only, so whatever is neither of the
        // first two is the sharp s.
        out += cp == 0xC6 ? "AE" : cp == 0xE6 ? "ae" : "ss";
        continue;
      }
      out += c;
      continue;
    }
    if (cp >= 0x100 && cp <= 0x17F) { out += kLatinExtA[cp - 0x100]; continue; }
    return std::nullopt;
  }
  return out;
}

bool isPrintableAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
  return true;
}

std::string utf8Left(std::string_view s, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < s.size() && count < n) {
    // Takes one byte whatever it is, then the continuation bytes (10xxxxxx) after it, so i ends on
    // a character boundary and the loop advances even on malformed text.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    ++count;
  }
  return std::string(s.substr(0, i));
}

std::string urlEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (char ch : s) {
    // A negative char would give a negative index into hex below. Each byte is escaped by itself:
    // "ç" (C3 A7) becomes "%C3%A7".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string urlDecode(std::string_view s) {
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string xorScramble(std::string_view text, std::string_view key) {
  std::string out(text);
  // The modulo below would divide by zero with an empty key.
  if (key.empty()) return out;
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ key[i % key.size()]);
  return out;
}

std::int64_t moneyFromDouble(double value) { return static_cast<std::int64_t>(std::llround(value * 10000.0)); }

std::string formatMoney2(std::int64_t v) {
  const bool neg = v < 0;
  // Negating the smallest 64-bit value would overflow, so 1 is added before the negation and again
  // once the number is unsigned.
  const std::uint64_t a = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  // Rounding the absolute value half up is rounding away from zero for both signs: 12349 gives 123
  // cents, 12350 gives 124.
  std::uint64_t cents = (a + 50) / 100;
  char buf[32];
  // Digits are written backwards from the end of the buffer. Both decimals are unconditional and
  // the do-while writes at least one whole digit, so 500 gives "0.05".
  char* p = buf + sizeof buf;
  *--p = static_cast<char>('0' + cents % 10);
  cents /= 10;
  *--p = static_cast<char>('0' + cents % 10);
  cents /= 10;
  *--p = '.';
  do {
    *--p = static_cast<char>('0' + cents % 10);
    cents /= 10;
  } while (cents != 0);
  if (neg) *--p = '-';
  return std::string(p, static_cast<std::size_t>(buf + sizeof buf - p));
}

std::string formatGeneral(std::int64_t v) {
  const bool neg = v < 0;
  std::uint64_t a = neg ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
  std::string out = (neg ? "-" : "") + std::to_string(a / 10000);
  std::uint64_t frac = a % 10000;
  if (frac != 0) {
    char buf[8];
    // The padding keeps the leading zeros of the fraction: 10500 splits into "1" and "0500",
    // trimmed to "1.05". As frac is not zero, a digit always remains after the point.
    std::snprintf(buf, sizeof buf, "%04llu", static_cast<unsigned long long>(frac));
    out += '.';
    out += trimRight(buf, '0');
  }
  return out;
}

std::optional<std::int64_t> parseMoney(std::string_view s) {
  const std::size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
  // Ten digits keep v * 10000 below 10^14, far inside the 64-bit range.
  if (whole.empty() || whole.size() > 10) return std::nullopt;
  if (dot != std::string_view::npos && (frac.empty() || frac.size() > 2)) return std::nullopt;
  std::int64_t v = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  std::int64_t f = 0;
  // A missing second decimal counts as zero: for "123.4" f becomes 4, then 40, and the result is
  // 1230000 + 4000 = 1234000.
  for (std::size_t i = 0; i < 2; ++i) {
    f *= 10;
    if (i < frac.size()) {
      if (frac[i] < '0' || frac[i] > '9') return std::nullopt;
      f += frac[i] - '0';
    }
  }
  return v * 10000 + f * 100;
}

}  // namespace pix
