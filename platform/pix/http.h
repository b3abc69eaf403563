// HTTP(S) for the Pix client: one exchange at a time through a transport
// (libcurl by default), with redirects followed by our own rule, compressed
// bodies expanded, TLS client credentials, proxy and time-outs.
//
// The server's certificate is always verified (system trust store, or the CA
// bundle given in TlsSettings). There is no switch to turn that off.
// Thread: one HttpClient per thread; calls block until the exchange ends.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pix {

// Transport failure (no connection, TLS refused, time-out). The message is
// libcurl's text; it never holds credentials.
class HttpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TlsSettings {
  // Client certificate and key (contents; "PEM" or "DER"), or a PKCS#12 file
  // content in `pfx`. A password opens an encrypted key or the PFX.
  std::string certificate, certificateType = "PEM";
  std::string privateKey, privateKeyType = "PEM";
  std::string pfx;
  std::string password;
  // Trust: a CA bundle file, or PEM content; both empty = system store.
  std::string caBundleFile;
  std::string caBundlePem;
};

struct ProxySettings {
  std::string host;
  int port = 0;
  std::string user, pass;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string mimeType;              // becomes Content-Type when the body is sent
  long timeoutMs = 0;                // 0 = no limit (HttpClient never sends 0)
  std::size_t maxBodyBytes = 0;      // a longer answer body fails; 0 = no limit
  ProxySettings proxy;
  TlsSettings tls;
  bool carriesClientCertificate() const { return !tls.pfx.empty() || !tls.certificate.empty() || !tls.privateKey.empty(); }
};

// Size cap of an answer body, before and after expansion: the setting
// TAXPARAMS_PIX_MAX_RESPONSE_BYTES (bytes), else 16 MiB.
std::size_t maxResponseBytesSetting();
constexpr std::size_t kDefaultMaxResponseBytes = 16u << 20;

struct HttpResponse {
  int status = 0;
  std::string reason;                // "OK", "Created", ...
  std::vector<std::string> headers;  // "Name: value" as received
  std::string body;
  std::string header(std::string_view name) const;  // first value, trimmed; "" when absent
};

// One request/response exchange, no redirect following.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  virtual HttpResponse perform(const HttpRequest& request) = 0;
};

// libcurl with OpenSSL. Keeps one handle, so connections and TLS sessions are
// reused between exchanges to the same server.
class CurlTransport : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;
  HttpResponse perform(const HttpRequest& request) override;

 private:
  void* curl_;
};

// Expands a body sent with Content-Encoding gzip, deflate or compress: LZW in
// the format of the Unix compress program, gzip or zlib framing, or a raw
// deflate stream. Throws HttpError on a corrupt body and when the expanded
// text would pass maxBytes (0 = no limit).
std::string decompressBody(std::string_view body, std::size_t maxBytes = 0);

// The request state of a client and the last answer. `send` follows 301, 302,
// 303 and 307 answers up to kMaxRedirects times, then expands the body when the
// answer is compressed.
//
// Redirects: one to the same origin (scheme, host and port) is followed as it
// comes. A redirect from https to http is never followed. One to another
// origin is refused when the request would carry a body or a client
// certificate there; otherwise it is followed without any credential header
// (Authorization, Proxy-Authorization, Cookie, x-sandbox-token). A refused
// redirect throws HttpError naming the location.
// A header holding CR, LF or NUL is refused before anything is sent.
class HttpClient {
 public:
  static constexpr int kMaxRedirects = 11;
  static constexpr long kDefaultTimeoutMs = 90000;
  using LogFn = std::function<void(int level, const std::string& line)>;

  explicit HttpClient(std::shared_ptr<HttpTransport> transport = nullptr);

  // Request state; `clear` empties headers, body, MIME type and the last answer
  // (proxy, time-out and TLS settings stay).
  std::vector<std::string> requestHeaders;
  std::string requestBody;
  std::string mimeType;
  long timeoutMs = 0;  // 0 (or less) = kDefaultTimeoutMs: no exchange waits unbounded
  // Cap of the answer body, compressed and expanded (maxResponseBytesSetting()).
  std::size_t maxBodyBytes = maxResponseBytesSetting();
  ProxySettings proxy;
  TlsSettings tls;
  void clear();

  // Last answer.
  int resultCode = 0;
  std::string resultText;
  std::vector<std::string> responseHeaders;
  std::string responseBody;
  int redirects = 0;

  void setLog(LogFn log) { log_ = std::move(log); }
  void setTransport(std::shared_ptr<HttpTransport> t) { transport_ = std::move(t); }
  HttpTransport& transport() { return *transport_; }

  // Sends the request; throws HttpError when no answer comes.
  void send(const std::string& method, const std::string& url);

  // Resolves a Location header against the URL it answered.
  static std::string resolveRedirect(const std::string& currentUrl, const std::string& location);
  // Scheme, host and port of a URL ("https://h:1"), lower case.
  static std::string origin(const std::string& url);

 private:
  std::shared_ptr<HttpTransport> transport_;
  LogFn log_;
};

}  // namespace pix
