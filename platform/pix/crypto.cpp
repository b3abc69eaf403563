/*
 * Reads keys and certificates from PEM or DER, strips PEM down to its DER bytes, and signs
 * certificate requests, all through OpenSSL. The loaders pick the format with isPem and read the
 * caller's bytes through a memory BIO; the smart pointers they return free the OpenSSL object.
 * OpenSSL reports failures through a per-thread error queue, so the functions that quote it empty
 * it on entry, and lastError turns what a failed call left there into the text of a CryptoError.
 */
#include "platform/pix/crypto.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace pix {

void PKeyFree::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
void X509Free::operator()(X509* x) const { X509_free(x); }

namespace {

// Takes the oldest queued entry and drops the rest, so that they cannot show up in a later,
// unrelated message. With an empty queue the text comes back unchanged.
std::string lastError(const std::string& what) {
  const unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return what;
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return what + " (" + buf + ")";
}

struct BioFree { void operator()(BIO* b) const { BIO_free_all(b); } };
using Bio = std::unique_ptr<BIO, BioFree>;

// The BIO reads the caller's bytes in place, so data must outlive it.
Bio memBio(std::string_view data) { return Bio(BIO_new_mem_buf(data.data(), static_cast<int>(data.size()))); }

// OpenSSL goes by the returned length and needs no terminating NUL; a password longer than size is
// cut to fit. Passing a callback also keeps OpenSSL from prompting on the terminal.
int passwordCallback(char* buf, int size, int, void* user) {
  const auto* pw = static_cast<const std::string*>(user);
  const int n = static_cast<int>(std::min<std::size_t>(pw->size(), static_cast<std::size_t>(size)));
  std::copy_n(pw->data(), n, buf);
  return n;
}

}  // namespace

bool isPem(std::string_view text) {
  return text.find("-----BEGIN ") != std::string_view::npos && text.find("-----END ") != std::string_view::npos;
}

std::string pemToDer(std::string_view pem) {
  const std::size_t begin = pem.find("-----BEGIN ");
  if (begin == std::string_view::npos) throw CryptoError("Conteúdo PEM inválido");
  const std::size_t bodyStart = pem.find('\n', begin);
  const std::size_t end = pem.find("-----END ", begin);
  // The last test catches an end marker on the same line as the begin marker.
  if (bodyStart == std::string_view::npos || end == std::string_view::npos || end < bodyStart)
    throw CryptoError("Conteúdo PEM inválido");
  std::string b64;
  for (char c : pem.substr(bodyStart, end - bodyStart))
    if (c != '\n' && c != '\r' && c != ' ' && c != '\t') b64 += c;
  // Encrypted traditional keys carry "Proc-Type:" headers: their base64 is
  // not the whole key, so they are refused here.
  if (b64.find(':') != std::string::npos) throw CryptoError("Conteúdo PEM com cabeçalhos não suportado");
  std::string der(b64.size() * 3 / 4 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(der.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
  if (n < 0 || b64.size() % 4 != 0) throw CryptoError("Conteúdo PEM inválido");
  // EVP_DecodeBlock counts padding as zero bytes, so each trailing '=' takes one off: "TQ=="
  // decodes to n = 3 and len ends at 1.
  std::size_t len = static_cast<std::size_t>(n);
  if (!b64.empty() && b64.back() == '=') --len;
  if (b64.size() > 1 && b64[b64.size() - 2] == '=') --len;
  der.resize(len);
  return der;
}

PrivateKey loadPrivateKey(std::string_view data, const std::string& password) {
  ERR_clear_error();
  EVP_PKEY* key = nullptr;
  if (isPem(data)) {
    Bio bio = memBio(data);
    key = PEM_read_bio_PrivateKey(bio.get(), nullptr, passwordCallback, const_cast<std::string*>(&password));
  } else {
    Bio bio = memBio(data);
    key = d2i_PrivateKey_bio(bio.get(), nullptr);
    if (!key && !password.empty()) {
      // The first attempt has consumed its BIO, so the encrypted PKCS#8 attempt starts from a
      // fresh one.
      Bio again = memBio(data);
      key = d2i_PKCS8PrivateKey_bio(again.get(), nullptr, passwordCallback, const_cast<std::string*>(&password));
    }
  }
  if (!key) throw CryptoError(lastError("Chave privada inválida ou senha incorreta"));
  return PrivateKey(key);
}

Certificate loadCertificate(std::string_view data) {
  ERR_clear_error();
  Bio bio = memBio(data);
  X509* x = isPem(data) ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : d2i_X509_bio(bio.get(), nullptr);
  if (!x) throw CryptoError(lastError("Certificado inválido"));
  return Certificate(x);
}

std::string readFile(const std::string& path) {
  // Binary mode keeps DER bytes from newline translation. An empty file gives an empty string, not
  // an error.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw CryptoError("Arquivo não encontrado: " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string makeCsrPem(EVP_PKEY* key, const CsrSubject& s) {
  ERR_clear_error();
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(X509_REQ_new(), X509_REQ_free);
  if (!req) throw CryptoError(lastError("Falha ao criar a requisição de certificado"));
  X509_REQ_set_version(req.get(), 0);
  // The name belongs to req, so add edits the request in place. It must be complete before
  // signing, because the signature covers it.
  X509_NAME* name = X509_REQ_get_subject_name(req.get());
  auto add = [&](const char* field, const std::string& value) {
    if (value.empty()) return;
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(value.c_str()),
                                    -1, -1, 0))
      throw CryptoError(lastError(std::string("Campo inválido na requisição de certificado: ") + field));
  };
  add("CN", s.commonName);
  add("OU", s.organizationalUnit);
  add("O", s.organization);
  add("L", s.locality);
  add("ST", s.state);
  add("C", s.country);
  if (!X509_REQ_set_pubkey(req.get(), key) || !X509_REQ_sign(req.get(), key, EVP_sha512()))
    throw CryptoError(lastError("Falha ao assinar a requisição de certificado"));
  Bio out(BIO_new(BIO_s_mem()));
  if (!PEM_write_bio_X509_REQ(out.get(), req.get())) throw CryptoError(lastError("Falha ao gravar a requisição"));
  char* p = nullptr;
  // p points into the BIO's own buffer, hence the copy before out is destroyed.
  const long n = BIO_get_mem_data(out.get(), &p);
  return std::string(p, static_cast<std::size_t>(n));
}

}  // namespace pix
