// OpenSSL helpers of the Pix client: keys and certificates from PEM or DER,
// PEM to DER, and certificate signing requests signed with SHA-512.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace pix {

class CryptoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PKeyFree { void operator()(EVP_PKEY* k) const; };
struct X509Free { void operator()(X509* x) const; };
using PrivateKey = std::unique_ptr<EVP_PKEY, PKeyFree>;
using Certificate = std::unique_ptr<X509, X509Free>;

// True when the text holds a "-----BEGIN " and an "-----END " line.
bool isPem(std::string_view text);
// The DER bytes of the first PEM block; throws CryptoError when there is none
// or its base64 is broken.
std::string pemToDer(std::string_view pem);

// From PEM or DER (PKCS#8, traditional RSA/EC); the password opens an
// encrypted key. Throws CryptoError; the message never holds the password.
PrivateKey loadPrivateKey(std::string_view data, const std::string& password = {});
Certificate loadCertificate(std::string_view data);
std::string readFile(const std::string& path);  // throws CryptoError

struct CsrSubject {
  std::string commonName, organization, organizationalUnit, locality, state, country = "BR";
};
// A PEM certificate signing request signed with SHA-512 by `key`. Subject
// texts are written as UTF-8 strings; empty parts are left out.
std::string makeCsrPem(EVP_PKEY* key, const CsrSubject& subject);

}  // namespace pix
