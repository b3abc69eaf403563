// Pix keys (chaves), state codes and transaction ids, as the central bank's
// directory (DICT) and Pix API define them.
#pragma once

#include <string>
#include <string_view>

namespace pix {

enum class KeyType { None, Cpf, Cnpj, Phone, Email, Random };

const char* keyTypeName(KeyType t);  // "CPF", "CNPJ", "Telefone", "E-mail", "Aleatória", "Nenhuma"

// Detects the type of a key as written in a BR Code: "+55" and 10 or 11
// digits (phone); an e-mail of at most 77 characters; a UUID (random key,
// any case); 14 characters [0-9A-Z] with valid CNPJ check digits; 11 digits
// with valid CPF check digits. Anything else, including masks, blanks and
// control characters, is KeyType::None. The text is taken as given (callers
// trim first).
KeyType detectKeyType(std::string_view key);

// The form a key takes in a payload: e-mail and random keys in lower case,
// the others as given.
std::string canonicalKey(std::string_view key, KeyType type);

bool isValidCpf(std::string_view digits11);
bool isValidCnpj(std::string_view chars14);  // numeric or alphanumeric CNPJ

// Empty when `uf` is one of the 27 state codes (upper case) or empty;
// otherwise the error text "UF inválida: <uf>".
std::string checkUF(std::string_view uf);

// Transaction ids. A charge's txid has 26 to 35 characters [A-Za-z0-9]; the
// reference label of a static QR code 1 to 25.
bool isValidChargeTxId(std::string_view txid);
bool isValidStaticTxId(std::string_view txid);
// A fresh charge txid: 32 random characters [A-Za-z0-9] from OpenSSL's
// generator. Throws std::runtime_error when the generator fails.
std::string generateTxId();

}  // namespace pix
