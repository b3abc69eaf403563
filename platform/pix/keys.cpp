/*
 * Classifies Pix keys by their shape and check digits, brings them to payload form, checks state
 * codes, and checks or makes transaction ids. detectKeyType hands the text to the small predicates
 * defined before it, and canonicalKey relies on the type it is given without checking the key
 * again. Nothing is kept between calls, so no order of calls is needed.
 */
#include "platform/pix/keys.h"

#include <openssl/rand.h>

#include <array>
#include <stdexcept>

#include "platform/pix/text.h"

namespace pix {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerAlnum(char c) { return (c >= 'a' && c <= 'z') || isDigit(c); }
bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c); }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allDigits(std::string_view s) {
  for (char c : s)
    if (!isDigit(c)) return false;
  return !s.empty();
}

bool isPhone(std::string_view k) {
  return (k.size() == 13 || k.size() == 14) && k.substr(0, 3) == "+55" && allDigits(k.substr(3));
}

bool isEmailLabel(std::string_view l) {
  // The empty test comes first because front() and back() on an empty view are undefined.
  if (l.empty() || l.size() > 63) return false;
  if (!isLowerAlnum(l.front()) || !isLowerAlnum(l.back())) return false;
  for (char c : l)
    if (!isLowerAlnum(c) && c != '-') return false;
  return true;
}

bool isEmail(std::string_view key) {
  if (key.size() > 77) return false;
  // Lower-casing first lets upper-case addresses through tests that know only lower-case letters.
  const std::string k = lower(key);
  const std::size_t at = k.find('@');
  if (at == std::string::npos || at == 0 || k.find('@', at + 1) != std::string::npos) return false;
  static const std::string_view kLocalExtra = ".!#$&'*+/=?^_`{|}~-";
  for (std::size_t i = 0; i < at; ++i)
    if (!isLowerAlnum(k[i]) && kLocalExtra.find(k[i]) == std::string_view::npos) return false;
  std::string_view domain = std::string_view(k).substr(at + 1);
  if (domain.empty()) return false;
  // Takes the domain one label at a time; a trailing or doubled dot leaves an empty label, which
  // isEmailLabel refuses.
  while (true) {
    const std::size_t dot = domain.find('.');
    if (!isEmailLabel(domain.substr(0, dot))) return false;
    if (dot == std::string_view::npos) break;
    domain = domain.substr(dot + 1);
  }
  return true;
}

bool isUuid(std::string_view k) {
  if (k.size() != 36) return false;
  for (std::size_t i = 0; i < 36; ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (k[i] != '-') return false;
    } else if (!isHex(k[i])) {
      return false;
    }
  }
  return true;
}

}  // namespace

const char* keyTypeName(KeyType t) {
  switch (t) {
    case KeyType::Cpf: return "CPF";
    case KeyType::Cnpj: return "CNPJ";
    case KeyType::Phone: return "Telefone";
    case KeyType::Email: return "E-mail";
    case KeyType::Random: return "Aleatória";
    case KeyType::None: break;
  }
  return "Nenhuma";
}

bool isValidCpf(std::string_view d) {
  if (d.size() != 11 || !allDigits(d)) return false;
  // One digit repeated can satisfy the check digits, so it is refused here: for 11111111111 both
  // sums give 1.
  if (d.find_first_not_of(d[0]) == std::string_view::npos) return false;
  int s1 = 0, s2 = 0;
  for (int i = 0; i < 9; ++i) s1 += (d[i] - '0') * (10 - i);
  for (int i = 0; i < 10; ++i) s2 += (d[i] - '0') * (11 - i);
  // For 12345678909, s1 is 210 and 2100 % 11 is 10, which the last % 10 turns into 0; s2 is 255
  // and 2550 % 11 is 9.
  return (s1 * 10 % 11 % 10) == d[9] - '0' && (s2 * 10 % 11 % 10) == d[10] - '0';
}

bool isValidCnpj(std::string_view c) {
  if (c.size() != 14 || !isDigit(c[12]) || !isDigit(c[13])) return false;
  for (std::size_t i = 0; i < 12; ++i)
    if (!isDigit(c[i]) && !(c[i] >= 'A' && c[i] <= 'Z')) return false;
  // Fourteen zeros would pass the sums below, since both come to 0.
  if (allDigits(c) && c.find_first_not_of(c[0]) == std::string_view::npos) return false;
  static const int w1[] = {5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  static const int w2[] = {6, 5, 4, 3, 2, 9, 8, 7, 6, 5, 4, 3, 2};
  int s1 = 0, s2 = 0;
  // Subtracting '0' gives letters their ASCII distance, so A counts 17. For 12ABC34501DE35, s1 is
  // 459 with remainder 8, giving 3, and s2 is 424 with remainder 6, giving 5.
  for (int i = 0; i < 12; ++i) s1 += (c[i] - '0') * w1[i];
  for (int i = 0; i < 13; ++i) s2 += (c[i] - '0') * w2[i];
  const int r1 = s1 % 11, r2 = s2 % 11;
  return (r1 < 2 ? 0 : 11 - r1) == c[12] - '0' && (r2 < 2 ? 0 : 11 - r2) == c[13] - '0';
}

KeyType detectKeyType(std::string_view k) {
  if (k.empty()) return KeyType::None;
  // A leading + or an @ leaves one possible type, so a failed check ends in None without trying
  // the others.
  if (k.front() == '+') return isPhone(k) ? KeyType::Phone : KeyType::None;
  if (k.find('@') != std::string_view::npos) return isEmail(k) ? KeyType::Email : KeyType::None;
  if (isUuid(k)) return KeyType::Random;
  if (k.size() == 14 && isValidCnpj(k)) return KeyType::Cnpj;
  if (k.size() == 11 && isValidCpf(k)) return KeyType::Cpf;
  return KeyType::None;
}

std::string canonicalKey(std::string_view key, KeyType type) {
  if (type == KeyType::Email || type == KeyType::Random) return lower(key);
  return std::string(key);
}

std::string checkUF(std::string_view uf) {
  static const std::array<std::string_view, 27> kStates = {
      "AC", "AL", "AM", "AP", "BA", "CE", "DF", "ES", "GO", "MA", "MG", "MS", "MT", "PA",
      "PB", "PE", "PI", "PR", "RJ", "RN", "RO", "RR", "RS", "SC", "SE", "SP", "TO"};
  if (uf.empty()) return {};
  for (auto s : kStates)
    if (s == uf) return {};
  return "UF inválida: " + std::string(uf);
}

// The minimum of 26 lies just above the 25 that isValidStaticTxId allows, so no id passes both.
bool isValidChargeTxId(std::string_view t) {
  if (t.size() < 26 || t.size() > 35) return false;
  for (char c : t)
    if (!isAlnum(c)) return false;
  return true;
}

bool isValidStaticTxId(std::string_view t) {
  if (t.empty() || t.size() > 25) return false;
  for (char c : t)
    if (!isAlnum(c)) return false;
  return true;
}

std::string generateTxId() {
  static const char kAlphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string out;
  out.reserve(32);
  unsigned char buf[64];
  while (out.size() < 32) {
    if (RAND_bytes(buf, sizeof buf) != 1) throw std::runtime_error("Falha no gerador de números aleatórios");
    for (unsigned char b : buf) {
      if (b >= 248) continue;  // 248 = 4 * 62: keeps every character equally likely
      // 256 is 4 * 62 + 8, so without the skip above the first 8 characters would come up 5 times
      // in 256 instead of 4.
      out += kAlphabet[b % 62];
      if (out.size() == 32) break;
    }
  }
  return out;
}

}  // namespace pix
