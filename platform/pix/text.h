// Text helpers of the Pix layer: trimming, digit filtering, accent folding,
// URL encoding, XOR scrambling, decimal formatting. No locale is consulted:
// every function works on UTF-8 bytes and gives the same result everywhere.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pix {

std::string trim(std::string_view s);
std::string trimRight(std::string_view s, char c);
std::string onlyDigits(std::string_view s);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
bool containsNoCase(std::string_view s, std::string_view part);

// Folds accented Latin letters (Latin-1 and Latin Extended-A) to their ASCII
// base letter ("São" -> "Sao", "Ç" -> "C"). Returns nullopt when the text is
// not valid UTF-8 or holds a character outside printable ASCII that has no
// such folding (control characters, other scripts, symbols).
std::optional<std::string> foldToAscii(std::string_view utf8);

// True when every byte is printable ASCII (0x20..0x7E).
bool isPrintableAscii(std::string_view s);

// Cuts a UTF-8 text to at most n characters (never in the middle of one).
std::string utf8Left(std::string_view s, std::size_t n);

// Percent-encoding of everything but the unreserved characters of RFC 3986.
std::string urlEncode(std::string_view s);
// Decodes %XX and '+' (as a blank); a malformed escape is kept as it is.
std::string urlDecode(std::string_view s);

// XOR of every byte of the text with the key, repeated; applying it twice with
// the same key gives the text back. The result is binary.
std::string xorScramble(std::string_view text, std::string_view key);

// Money held as a fixed-point value with four decimal places (ten-thousandths).
// fromDouble rounds half away from zero.
std::int64_t moneyFromDouble(double value);
// "123.45": two decimals, point separator, no grouping (rounded half away
// from zero from the four-decimal value).
std::string formatMoney2(std::int64_t tenThousandths);
// General number format with a point: "10", "10.5", "0.0001".
std::string formatGeneral(std::int64_t tenThousandths);

// Parses "123", "123.4" or "123.45" (no sign, no grouping, no comma) into
// ten-thousandths; nullopt for anything else or more than ten integer digits.
std::optional<std::int64_t> parseMoney(std::string_view s);

}  // namespace pix
