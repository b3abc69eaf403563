/*
 * Makes throwaway certificates with OpenSSL and serves HTTP/1.1 over TLS from a loopback port. The
 * two halves meet in the server's constructor, which loads the server pair and, when client
 * certificates are wanted, the CA that must have signed them. One thread then accepts connections
 * and starts a worker for each; the worker does the handshake, cuts requests out of the byte
 * stream, records them, calls the handler and writes its answer. All these threads wait in slices
 * of 50 ms and look at the stop flag in between, so the destructor can join them. The mutex guards
 * the worker list and the request log but is not held during the handler, which connections may
 * therefore call at the same time.
 */
#include "tests/pix/support/tlsserver.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace pixtest {

namespace {

// Takes the oldest entry of this thread's OpenSSL error queue, so call it right after the failing
// call, before another one adds to the queue or clears it.
[[noreturn]] void fail(const std::string& what) {
  char buf[256] = {0};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(what + ": " + buf);
}

// The free function is a template argument, so the deleter has no state to carry. It must return
// void, which is why the BIO alias uses BIO_free_all: BIO_free returns an int and would not match
// F.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// The pointer leads into the BIO's own buffer, which has no terminator and may hold zero bytes
// when the content is DER. Hence the explicit length, and the copy made before the BIO is freed.
std::string bioText(BIO* b) {
  char* p = nullptr;
  const long n = BIO_get_mem_data(b, &p);
  return std::string(p, static_cast<std::size_t>(n));
}

PKey newKey() {
  PKey k(EVP_EC_gen("P-256"));
  if (!k) fail("EVP_EC_gen");
  return k;
}

// With no cipher and no passphrase the key is written as unencrypted PKCS#8.
std::string keyPem(EVP_PKEY* k) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_PrivateKey(b.get(), k, nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(b.get());
}

std::string certPem(X509* x) {
  Bio b(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(b.get(), x);
  return bioText(b.get());
}

PKey readKey(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  PKey k(PEM_read_bio_PrivateKey(b.get(), nullptr, nullptr, nullptr));
  if (!k) fail("read key");
  return k;
}

Cert readCert(const std::string& pem) {
  Bio b(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  Cert c(PEM_read_bio_X509(b.get(), nullptr, nullptr, nullptr));
  if (!c) fail("read cert");
  return c;
}

// The context gives OpenSSL both certificates because "hash" is computed from the subject's public
// key and "keyid" is read from the issuer's subject key identifier. The public key must therefore
// be set before this is called. X509_add_ext stores a copy, so the extension made here is freed
// here.
void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) fail("extension");
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// A null issuer makes a self-signed certificate, and issuerKey must then be the private half of
// pub. The signature covers everything set before it, so a new field or extension belongs above
// X509_sign.
Cert makeCert(X509_NAME* subject, EVP_PKEY* pub, X509* issuer, EVP_PKEY* issuerKey, int days, bool ca,
              const char* san, bool clientAuth) {
  Cert x(X509_new());
  // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the DER integer within 16 bytes, since a leading 0xF3, for example,
  // would need a zero byte before it to stay positive; here it becomes 0x73.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(x.get()), -3600);
  // Counted from now, not from notBefore: 30 days are 2,592,000 seconds ahead.
  X509_gmtime_adj(X509_getm_notAfter(x.get()), static_cast<long>(days) * 86400);
  X509_set_subject_name(x.get(), subject);
  X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : subject);
  X509_set_pubkey(x.get(), pub);
  X509* iss = issuer ? issuer : x.get();
  if (ca) {
    addExt(x.get(), iss, NID_basic_constraints, "critical,CA:TRUE");
    addExt(x.get(), iss, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    addExt(x.get(), iss, NID_basic_constraints, "critical,CA:FALSE");
    // OpenSSL checks this purpose when it verifies a peer, so the server's certificate can't stand
    // in for a client's, although the same CA signed both.
    addExt(x.get(), iss, NID_ext_key_usage, clientAuth ? "clientAuth" : "serverAuth");
  }
  addExt(x.get(), iss, NID_subject_key_identifier, "hash");
  // Works because the CA got its own subject key identifier from the line above when it was made.
  if (issuer) addExt(x.get(), iss, NID_authority_key_identifier, "keyid");
  if (san) addExt(x.get(), iss, NID_subject_alt_name, san);
  if (!X509_sign(x.get(), issuerKey, EVP_sha256())) fail("X509_sign");
  return x;
}

// The caller owns the name. Certificates copy it when it is set, so it can be freed as soon as
// makeCert returns.
X509_NAME* nameOf(const std::string& cn) {
  X509_NAME* n = X509_NAME_new();
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  return n;
}

// Used when a response brings no reason of its own. A code not listed, such as 422, gets "Status",
// so the status line still has its three parts.
std::string reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
  }
  return "Status";
}

std::string lowerCopy(std::string s) {
  // The cast to unsigned char matters: std::tolower is undefined for the negative values that
  // bytes above 127 have where char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// The CA comes first because its name and key sign the other two. Only the server certificate gets
// alternative names, which is where TLS clients look for the host they called.
TestPki TestPki::create(const std::string& caName, const std::string& clientCommonName, const std::string& serverNames) {
  TestPki p;
  PKey caKey = newKey(), serverKey = newKey(), clientKey = newKey();
  X509_NAME* caSubject = nameOf(caName);
  Cert ca = makeCert(caSubject, caKey.get(), nullptr, caKey.get(), 30, true, nullptr, false);
  X509_NAME_free(caSubject);
  X509_NAME* srv = nameOf("127.0.0.1");
  Cert server = makeCert(srv, serverKey.get(), ca.get(), caKey.get(), 30, false, serverNames.c_str(), false);
  X509_NAME_free(srv);
  X509_NAME* cli = nameOf(clientCommonName);
  Cert client = makeCert(cli, clientKey.get(), ca.get(), caKey.get(), 30, false, nullptr, true);
  X509_NAME_free(cli);
  p.caCertPem = certPem(ca.get());
  p.caKeyPem = keyPem(caKey.get());
  p.serverCertPem = certPem(server.get());
  p.serverKeyPem = keyPem(serverKey.get());
  p.clientCertPem = certPem(client.get());
  p.clientKeyPem = keyPem(clientKey.get());
  return p;
}

std::string TestPki::newKeyPem() { return keyPem(newKey().get()); }

std::string TestPki::signCsr(const std::string& csrPem, int days) const {
  Bio b(BIO_new_mem_buf(csrPem.data(), static_cast<int>(csrPem.size())));
  std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>> req(PEM_read_bio_X509_REQ(b.get(), nullptr, nullptr, nullptr));
  if (!req) fail("read CSR");
  PKey pub(X509_REQ_get_pubkey(req.get()));
  // Checking the request against its own key proves that whoever made it holds the private half.
  // Only the subject and the public key are taken over; extensions asked for in the CSR are
  // ignored.
  if (!pub || X509_REQ_verify(req.get(), pub.get()) != 1) fail("CSR signature");
  Cert ca = readCert(caCertPem);
  PKey caKey = readKey(caKeyPem);
  Cert x = makeCert(X509_REQ_get_subject_name(req.get()), pub.get(), ca.get(), caKey.get(), days, false, nullptr, true);
  return certPem(x.get());
}

// Text that can't be read as a CSR gives an empty string and leaves *sha512 as it was, so the
// caller should initialize it.
std::string TestPki::csrSubject(const std::string& csrPem, bool* sha512) {
  Bio b(BIO_new_mem_buf(csrPem.data(), static_cast<int>(csrPem.size())));
  std::unique_ptr<X509_REQ, Deleter<X509_REQ, X509_REQ_free>> req(PEM_read_bio_X509_REQ(b.get(), nullptr, nullptr, nullptr));
  if (!req) return {};
  if (sha512) *sha512 = X509_REQ_get_signature_nid(req.get()) == NID_ecdsa_with_SHA512 ||
                        X509_REQ_get_signature_nid(req.get()) == NID_sha512WithRSAEncryption;
  Bio out(BIO_new(BIO_s_mem()));
  // Without the ESC_MSB flag accented letters stay UTF-8; with it "ç" would print as \C3\A7. The
  // RFC 2253 form lists the name's parts from last to first.
  X509_NAME_print_ex(out.get(), X509_REQ_get_subject_name(req.get()), 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return bioText(out.get());
}

std::string TestPki::clientPfx(const std::string& password) const {
  Cert c = readCert(clientCertPem);
  PKey k = readKey(clientKeyPem);
  // The null pointer means no CA chain in the bundle, and the zeros leave the algorithms and
  // iteration counts to OpenSSL's defaults.
  PKCS12* p12 = PKCS12_create(password.c_str(), "client", k.get(), c.get(), nullptr, 0, 0, 0, 0, 0);
  if (!p12) fail("PKCS12_create");
  Bio b(BIO_new(BIO_s_mem()));
  i2d_PKCS12_bio(b.get(), p12);
  PKCS12_free(p12);
  return bioText(b.get());
}

std::string TestPki::toDerCert(const std::string& pem) {
  Cert c = readCert(pem);
  Bio b(BIO_new(BIO_s_mem()));
  i2d_X509_bio(b.get(), c.get());
  return bioText(b.get());
}

std::string TestPki::toDerKey(const std::string& pem) {
  PKey k = readKey(pem);
  Bio b(BIO_new(BIO_s_mem()));
  i2d_PKCS8PrivateKey_bio(b.get(), k.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return bioText(b.get());
}

// When a name is repeated, the first one received wins.
std::string ServerRequest::header(const std::string& name) const {
  const std::string n = lowerCopy(name);
  for (const auto& [k, v] : headers)
    if (lowerCopy(k) == n) return v;
  return {};
}

bool ServerRequest::hasHeader(const std::string& name) const {
  const std::string n = lowerCopy(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return lowerCopy(h.first) == n; });
}

ServerResponse ServerResponse::json(int status, std::string body) {
  ServerResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", status >= 400 ? "application/problem+json" : "application/json");
  r.body = std::move(body);
  return r;
}

TlsServer::TlsServer(const TestPki& pki, ClientCert mode, Handler handler) : handler_(std::move(handler)) {
  // A client that gives up (time-out) must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  ctx_ = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  Cert cert = readCert(pki.serverCertPem);
  PKey key = readKey(pki.serverKeyPem);
  if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) fail("server cert");
  if (mode != ClientCert::None) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    Cert ca = readCert(pki.caCertPem);
    // The store takes its own reference, so the local certificate may go out of scope.
    X509_STORE_add_cert(store, ca.get());
    // In both modes a certificate that is presented must chain to the CA. The extra flag only
    // decides whether presenting none fails the handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | (mode == ClientCert::Required ? SSL_VERIFY_FAIL_IF_NO_PEER_CERT : 0),
                       nullptr);
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, so servers can run side by side; getsockname below
  // reads back which it was.
  addr.sin_port = 0;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 16) != 0)
    throw std::runtime_error("bind/listen failed");
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last: the thread uses the context, the socket and the handler, and port() already has
  // its value when the constructor returns.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The accept thread is joined first so that no worker can be added afterwards,
// then the workers, and only then are the socket and the context they used released.
TlsServer::~TlsServer() {
  stop_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    // Moved out so the joins happen without the lock, which a worker may still need to record a
    // request.
    workers.swap(workers_);
  }
  for (auto& t : workers) t.join();
  ::close(listenFd_);
  SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

std::vector<ServerRequest> TlsServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TlsServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

void TlsServer::acceptLoop() {
  int n = 0;
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // A time-out is no error: it leads back to the stop flag.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept(listenFd_, nullptr, nullptr);
    if (fd < 0) continue;
    const int no = ++n;
    // Counted before the handshake, so connections whose handshake fails are included.
    connections_ = no;
    std::lock_guard lock(mutex_);
    // Threads that have finished stay in the list until the destructor joins them.
    workers_.emplace_back([this, fd, no] { serve(fd, no); });
  }
}

void TlsServer::serve(int fd, int connectionNo) {
  // With a blocking socket SSL_read could wait forever on an idle client, and the stop flag would
  // never be seen.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
  SSL_set_fd(ssl, fd);
  // Waits until the socket is ready for what OpenSSL asked (false: stop or error).
  auto waitFor = [&](int rc) -> bool {
    const int err = SSL_get_error(ssl, rc);
    if (err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) return false;
    while (!stop_) {
      // What to poll for comes from OpenSSL, not from the operation at hand, since a TLS read may
      // have to write first and the reverse.
      pollfd p{fd, static_cast<short>(err == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
      const int r = ::poll(&p, 1, 50);
      if (r > 0) return true;
      if (r < 0) return false;
    }
    return false;
  };
  // Reads some bytes (0: closed, stopped or failed).
  auto readSome = [&](char* buf, int size) -> int {
    while (true) {
      const int n = SSL_read(ssl, buf, size);
      if (n > 0) return n;
      if (!waitFor(n)) return 0;
    }
  };
  auto writeAll = [&](const std::string& data) -> bool {
    std::size_t off = 0;
    while (off < data.size()) {
      // After a wait the call is repeated with the same pointer and length, as OpenSSL requires of
      // a retried write; off moves only once bytes were taken.
      const int n = SSL_write(ssl, data.data() + off, static_cast<int>(data.size() - off));
      if (n > 0) off += static_cast<std::size_t>(n);
      else if (!waitFor(n)) return false;
    }
    return true;
  };
  int rc;
  while ((rc = SSL_accept(ssl)) != 1) {
    if (!waitFor(rc)) {
      ++failedHandshakes_;
      SSL_free(ssl);
      ::close(fd);
      return;
    }
  }
  std::string peerCn;
  // Null when the client sent no certificate, which leaves the name empty. The call hands over a
  // reference, hence the free.
  if (X509* peer = SSL_get1_peer_certificate(ssl)) {
    char cn[256] = {0};
    X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, cn, sizeof cn);
    peerCn = cn;
    X509_free(peer);
  }
  // Lives as long as the connection: a read may bring the start of the next request, and those
  // bytes must be kept for the next round.
  std::string buffer;
  char chunk[16384];
  bool open = true;
  while (open && !stop_) {
    // Headers.
    std::size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      const int n = readSome(chunk, sizeof chunk);
      if (n <= 0) { open = false; break; }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (!open) break;
    ServerRequest req;
    req.clientCommonName = peerCn;
    req.connection = connectionNo;
    const std::string head = buffer.substr(0, headerEnd);
    buffer.erase(0, headerEnd + 4);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    // First and last space, so "GET /cob?x=1 HTTP/1.1" gives the target "/cob?x=1", split below
    // into the path "/cob" and the query "x=1".
    const std::size_t sp1 = requestLine.find(' '), sp2 = requestLine.rfind(' ');
    req.method = requestLine.substr(0, sp1);
    req.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    const std::size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? std::string() : req.target.substr(q + 1);
    std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (pos < head.size()) {
      std::size_t e = head.find("\r\n", pos);
      // The head was cut before its blank line, so the last header has no line end of its own.
      if (e == std::string::npos) e = head.size();
      const std::string line = head.substr(pos, e - pos);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string v = line.substr(colon + 1);
        while (!v.empty() && v.front() == ' ') v.erase(0, 1);
        req.headers.emplace_back(line.substr(0, colon), v);
      }
      pos = e + 2;
    }
    const std::string cl = req.header("Content-Length");
    const std::size_t length = cl.empty() ? 0 : std::stoul(cl);
    while (buffer.size() < length) {
      const int n = readSome(chunk, sizeof chunk);
      if (n <= 0) { open = false; break; }
      buffer.append(chunk, static_cast<std::size_t>(n));
    }
    if (!open) break;
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    {
      std::lock_guard lock(mutex_);
      // Recorded before the handler runs, so a test that has its answer will find the request in
      // the log.
      requests_.push_back(req);
    }
    ServerResponse resp;
    try {
      resp = handler_(req);
    } catch (const std::exception& e) {
      // An exception that left the thread's function would end the whole process; as a 500 it
      // reaches the client instead.
      resp = ServerResponse::json(500, std::string("{\"title\":\"handler\",\"detail\":\"") + e.what() + "\"}");
    }
    std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " +
                      (resp.reason.empty() ? reasonFor(resp.status) : resp.reason) + "\r\n";
    for (const auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
    // Tells the client where the answer ends, since the connection stays open for the next
    // request.
    out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n\r\n";
    out += resp.body;
    if (!writeAll(out)) break;
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
  ::close(fd);
}

}  // namespace pixtest
