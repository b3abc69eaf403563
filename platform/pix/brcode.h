// EMV BR Code payloads of Pix (the text of a Pix QR code and of its
// copy-and-paste form), as the central bank's manual of Pix initiation
// defines them: static codes carry the receiver's key, dynamic codes the URL
// of a payload location. Builders validate every field and throw BrCodeError
// rather than emit a malformed payload.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pix {

class BrCodeError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// CRC-16/CCITT-FALSE (polynomial 0x1021, initial value 0xFFFF).
std::uint16_t crc16(std::string_view data);
// Four upper-case hexadecimal digits.
std::string crc16Hex(std::string_view data);

// Receiver name and city as a payload holds them: accents folded to ASCII,
// trimmed, then cut to 25 (name) or 15 (city) characters. nullopt when the
// text holds a character that cannot be folded to printable ASCII.
std::optional<std::string> normalizeMerchantName(std::string_view name);
std::optional<std::string> normalizeMerchantCity(std::string_view city);

struct StaticPayload {
  std::string merchantName;   // any text; normalised as above
  std::string merchantCity;   // any text; normalised as above
  std::string postalCode;     // CEP: only its digits count (8, or none)
  std::string pixKey;         // a valid key of any type (see keys.h)
  std::int64_t amount = 0;    // ten-thousandths; 0 leaves the amount to the payer
  std::string additionalInfo; // shown to the payer; folded to ASCII
  std::string txId;           // 1..25 [A-Za-z0-9], "***" or empty (= "***")
  int merchantCategoryCode = 0;  // 0 (not given) or 100..9999
};

struct DynamicPayload {
  std::string merchantName;
  std::string merchantCity;
  std::string postalCode;
  std::string locationUrl;    // as the PSP returns it: no scheme ("https://" is dropped), at most 77
  int merchantCategoryCode = 0;
};

// Both throw BrCodeError with a Portuguese message naming the field.
std::string buildStaticPayload(const StaticPayload& p);
// The amount and the transaction id of a dynamic code live in the charge the
// URL points to; the payload carries "***" as reference label, as the manual
// requires.
std::string buildDynamicPayload(const DynamicPayload& p);

// Reads a payload's top-level data objects (ID -> value) after checking the
// TLV structure and the CRC; nullopt when either is wrong.
std::optional<std::map<std::string, std::string>> parsePayload(std::string_view payload);
// Reads the data objects inside a template value (e.g. of ID 26 or 62).
std::optional<std::map<std::string, std::string>> parseTemplate(std::string_view value);

}  // namespace pix
