/*
 * Builds and reads Pix payment texts made of fields, each a two-digit id, a two-digit length and
 * the value. Both builders check and shorten the receiver's data through commonFields(), write the
 * account template under id 26, then hand over to appendTail() for the shared fields and the CRC,
 * which has to come last because it covers everything before it. Input they refuse ends in a
 * BrCodeError. Reading runs the other way: parsePayload() verifies the CRC before parseTemplate()
 * splits the fields, and a malformed text gives nullopt instead of an exception.
 */
#include "platform/pix/brcode.h"

#include <array>

#include "platform/pix/keys.h"
#include "platform/pix/text.h"

namespace pix {

namespace {

constexpr std::string_view kGui = "br.gov.bcb.pix";

// Slicing-by-8 tables: kCrc[k][v] is the register after byte v followed by k
// zero bytes, from a zero register. Eight bytes then cost eight independent
// look-ups instead of eight dependent ones.
constexpr std::array<std::array<std::uint16_t, 256>, 8> makeCrcTables() {
  std::array<std::array<std::uint16_t, 256>, 8> t{};
  for (unsigned i = 0; i < 256; ++i) {
    std::uint16_t c = static_cast<std::uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<std::uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}
constexpr auto kCrc = makeCrcTables();

void appendTlv(std::string& out, const char* id, std::string_view value) {
  out += id;
  // Two digits hold the length, so value may have at most 99 bytes: 25 gives '2' and '5'.
  out += static_cast<char>('0' + value.size() / 10);
  out += static_cast<char>('0' + value.size() % 10);
  out += value;
}

void appendCrc(std::string& out) {
  // The CRC covers its own id and length, so "6304" is added before computing it.
  out += "6304";
  const std::uint16_t crc = crc16(out);
  static const char* hex = "0123456789ABCDEF";
  out += hex[(crc >> 12) & 15];
  out += hex[(crc >> 8) & 15];
  out += hex[(crc >> 4) & 15];
  out += hex[crc & 15];
}

std::string_view trimView(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\r' || v.front() == '\n')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) v.remove_suffix(1);
  return v;
}

std::optional<std::string> normalize(std::string_view text, std::size_t maxLen) {
  std::string folded;
  std::string_view v = text;
  if (!isPrintableAscii(text)) {
    auto f = foldToAscii(text);
    if (!f) return std::nullopt;
    folded = std::move(*f);
    v = folded;
  }
  v = trimView(v);
  // The cut can leave a space at the end, hence the second trim. An empty result is not a failure
  // here; commonFields() refuses it with its own message.
  if (v.size() > maxLen) v = trimView(v.substr(0, maxLen));
  return std::string(v);
}

struct Common {
  std::string name, city, cep, mcc;
};

Common commonFields(std::string_view name, std::string_view city, std::string_view postalCode, int mcc) {
  Common c;
  auto n = normalizeMerchantName(name);
  if (!n) throw BrCodeError("Nome do Recebedor com caracteres inválidos");
  if (n->empty()) throw BrCodeError("Nome do Recebedor não informado");
  auto ci = normalizeMerchantCity(city);
  if (!ci) throw BrCodeError("Cidade do Recebedor com caracteres inválidos");
  if (ci->empty()) throw BrCodeError("Cidade do Recebedor não informada");
  c.name = std::move(*n);
  c.city = std::move(*ci);
  c.cep = onlyDigits(postalCode);
  if (!c.cep.empty() && c.cep.size() != 8) throw BrCodeError("CEP do Recebedor inválido");
  if (mcc != 0 && (mcc < 100 || mcc > 9999)) throw BrCodeError("MCC fora da Faixa, 0100-9999");
  c.mcc.resize(4);
  // Fills from the right with leading zeros: 742 becomes "0742", and an mcc of 0 becomes "0000".
  for (int i = 3, v = mcc; i >= 0; --i, v /= 10) c.mcc[i] = static_cast<char>('0' + v % 10);
  return c;
}

void appendTail(std::string& out, const Common& c, std::string_view amount, std::string_view txId) {
  appendTlv(out, "52", c.mcc);
  out += "5303986";
  if (!amount.empty()) appendTlv(out, "54", amount);
  out += "5802BR";
  appendTlv(out, "59", c.name);
  appendTlv(out, "60", c.city);
  if (!c.cep.empty()) appendTlv(out, "61", c.cep);
  out += "62";
  // Id 62 wraps a single field 05, so its length is that field's four header characters plus the
  // value: "***" gives "62070503***".
  const std::size_t len = 4 + txId.size();
  out += static_cast<char>('0' + len / 10);
  out += static_cast<char>('0' + len % 10);
  appendTlv(out, "05", txId);
  appendCrc(out);
}

}  // namespace

std::uint16_t crc16(std::string_view data) {
  std::uint16_t crc = 0xFFFF;
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  while (n >= 8) {
    // The 16-bit register overlaps the first two bytes, its high half with p[0] and its low half
    // with p[1]; the other six are looked up as they are. Table 7 serves p[0] because seven more
    // bytes follow it.
    crc = static_cast<std::uint16_t>(kCrc[7][p[0] ^ (crc >> 8)] ^ kCrc[6][p[1] ^ (crc & 0xFF)] ^ kCrc[5][p[2]] ^
                                     kCrc[4][p[3]] ^ kCrc[3][p[4]] ^ kCrc[2][p[5]] ^ kCrc[1][p[6]] ^ kCrc[0][p[7]]);
    p += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++p) crc = static_cast<std::uint16_t>((crc << 8) ^ kCrc[0][((crc >> 8) ^ *p) & 0xFF]);
  return crc;
}

std::string crc16Hex(std::string_view data) {
  static const char* hex = "0123456789ABCDEF";
  const std::uint16_t crc = crc16(data);
  return {hex[(crc >> 12) & 15], hex[(crc >> 8) & 15], hex[(crc >> 4) & 15], hex[crc & 15]};
}

std::optional<std::string> normalizeMerchantName(std::string_view name) { return normalize(name, 25); }
std::optional<std::string> normalizeMerchantCity(std::string_view city) { return normalize(city, 15); }

std::string buildStaticPayload(const StaticPayload& p) {
  const Common c = commonFields(p.merchantName, p.merchantCity, p.postalCode, p.merchantCategoryCode);
  const std::string_view key = trimView(p.pixKey);
  if (key.empty()) throw BrCodeError("Chave Pix não informada");
  const KeyType type = detectKeyType(key);
  if (type == KeyType::None) throw BrCodeError("Chave Pix inválida");
  const bool lowerKey = type == KeyType::Email || type == KeyType::Random;
  const std::string_view canonical = key;  // written in lower case below when lowerKey

  std::string infoFolded;
  std::string_view infoView = p.additionalInfo;
  if (!isPrintableAscii(infoView)) {
    auto f = foldToAscii(infoView);
    if (!f) throw BrCodeError("Informação adicional com caracteres inválidos");
    infoFolded = std::move(*f);
    infoView = infoFolded;
  }
  const std::string_view infoTrimmed = trimView(infoView);
  const std::string_view* info = &infoTrimmed;
  // GUI, key and additional information share the 99 characters of ID 26.
  // A key of 77 characters fills ID 26 alone: then there is no room at all.
  const std::size_t used = (4 + kGui.size()) + (4 + canonical.size()) + 4;
  // A 77-character key needs 103, and the test keeps the unsigned subtraction from wrapping.
  const std::size_t room = used < 99 ? 99 - used : 0;
  if (!info->empty() && info->size() > room)
    throw BrCodeError("Informação adicional longa demais (máximo " + std::to_string(room) + " caracteres para esta chave)");

  const std::string_view txId = p.txId.empty() ? std::string_view("***") : std::string_view(p.txId);
  // An empty id is written as "***", which skips the check for letters and digits.
  if (txId != "***" && !isValidStaticTxId(txId))
    throw BrCodeError("TxId inválido: use de 1 a 25 letras ou dígitos, sem acentos");

  if (p.amount < 0) throw BrCodeError("Valor inválido");
  std::string amount;
  // An amount of exactly 0 skips this block and leaves field 54 out; a positive one that formats
  // as "0.00" is refused.
  if (p.amount != 0) {
    amount = formatMoney2(p.amount);
    if (amount == "0.00" || amount.size() > 13) throw BrCodeError("Valor inválido");
  }

  std::string out;
  out.reserve(160 + info->size() + canonical.size());
  out += "000201";
  // The template's length is written before its contents, so it is worked out ahead from the same
  // parts that are appended below; the two must change together.
  const std::size_t len26 = 4 + kGui.size() + 4 + canonical.size() + (info->empty() ? 0 : 4 + info->size());
  out += "26";
  out += static_cast<char>('0' + len26 / 10);
  out += static_cast<char>('0' + len26 % 10);
  appendTlv(out, "00", kGui);
  appendTlv(out, "01", canonical);
  if (lowerKey)
    for (std::size_t i = out.size() - canonical.size(); i < out.size(); ++i)
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  if (!info->empty()) appendTlv(out, "02", *info);
  appendTail(out, c, amount, txId);
  return out;
}

std::string buildDynamicPayload(const DynamicPayload& p) {
  const Common c = commonFields(p.merchantName, p.merchantCity, p.postalCode, p.merchantCategoryCode);
  std::string_view url = p.locationUrl;
  while (!url.empty() && url.front() == ' ') url.remove_prefix(1);
  while (!url.empty() && url.back() == ' ') url.remove_suffix(1);
  if (startsWithNoCase(url, "https://")) url.remove_prefix(8);
  if (url.empty()) throw BrCodeError("URL da Location não informada");
  // 77 is what remains of 99 after the 18 characters of the GUI field and the 4 of this field's
  // header.
  if (url.size() > 77) throw BrCodeError("URL da Location longa demais (máximo 77 caracteres)");
  for (char ch : url) {
    const auto u = static_cast<unsigned char>(ch);
    if (u <= 0x20 || u > 0x7E) throw BrCodeError("URL da Location com caracteres inválidos");
  }
  if (url.find("://") != std::string_view::npos) throw BrCodeError("URL da Location com protocolo inválido");

  std::string out;
  out.reserve(180);
  // Three pieces: 000201, then field 01 with value 12, which the static form does not write, then
  // id 26.
  out += "00020101021226";
  const std::size_t len26 = 4 + kGui.size() + 4 + url.size();
  out += static_cast<char>('0' + len26 / 10);
  out += static_cast<char>('0' + len26 % 10);
  appendTlv(out, "00", kGui);
  appendTlv(out, "25", url);
  appendTail(out, c, {}, "***");
  return out;
}

std::optional<std::map<std::string, std::string>> parseTemplate(std::string_view v) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < v.size()) {
    if (i + 4 > v.size()) return std::nullopt;
    const std::string_view id = v.substr(i, 2), len = v.substr(i + 2, 2);
    if (onlyDigits(id).size() != 2 || onlyDigits(len).size() != 2) return std::nullopt;
    const std::size_t n = static_cast<std::size_t>((len[0] - '0') * 10 + (len[1] - '0'));
    if (i + 4 + n > v.size()) return std::nullopt;
    // A repeated id keeps its last value. Nested templates such as 26 stay as raw text that can be
    // passed to this function again.
    out[std::string(id)] = std::string(v.substr(i + 4, n));
    i += 4 + n;
  }
  return out;
}

std::optional<std::map<std::string, std::string>> parsePayload(std::string_view payload) {
  if (payload.size() < 8 || payload.substr(payload.size() - 8, 4) != "6304") return std::nullopt;
  // The four hex digits are left out but "6304" stays in, as in appendCrc(). Lower-case digits do
  // not match.
  if (crc16Hex(payload.substr(0, payload.size() - 4)) != payload.substr(payload.size() - 4)) return std::nullopt;
  auto fields = parseTemplate(payload);
  // The map is sorted, so begin() is the lowest id, not the first in the text; the next test
  // checks the text itself.
  if (!fields || fields->empty() || fields->begin()->first != "00") return std::nullopt;
  if (payload.substr(0, 2) != "00") return std::nullopt;
  return fields;
}

}  // namespace pix
