// HTTPS through libcurl against a real TLS server on 127.0.0.1 whose CA is
// made at test time: trust, client certificates (PEM, DER, PFX), redirects,
// compressed bodies, keep-alive, time-outs; and the OpenSSL helpers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <vector>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/pix/crypto.h"
#include "platform/pix/http.h"
#include "tests/pix/support/tlsserver.h"

using namespace pix;
using namespace pixtest;

namespace {

const TestPki& pki() {
  static const TestPki p = TestPki::create();
  return p;
}

ServerResponse echo(const ServerRequest& r) {
  ServerResponse resp;
  resp.headers.emplace_back("X-Method", r.method);
  resp.headers.emplace_back("X-Client", r.clientCommonName);
  resp.body = r.body;
  return resp;
}

HttpClient trustingClient() {
  HttpClient c;
  c.tls.caBundlePem = pki().caCertPem;
  c.timeoutMs = 5000;
  return c;
}

std::string zlibPack(const std::string& s, int windowBits) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY);
  std::string out(compressBound(s.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// LZW in the format of the Unix compress program (block mode, 16-bit
// maximum), written from the format's description: codes least significant
// bit first, a width change skips to the next group of n_bits bytes.
std::string lzwPack(const std::string& s) {
  std::string out = "\x1f\x9d\x90";
  std::uint64_t pos = 0, base = 0;
  int nBits = 9;
  long maxCode = 511, freeEnt = 257;
  std::vector<unsigned char> bits;
  auto emit = [&](long code) {
    if (freeEnt - 1 > maxCode && nBits < 16 && pos != 0) {
      const std::uint64_t group = static_cast<std::uint64_t>(nBits) * 8, rel = pos - base;
      if (rel != 0) pos = base + (rel + group - 1) / group * group;
      base = pos;
      ++nBits;
      maxCode = nBits == 16 ? 65536 : (1L << nBits) - 1;
    }
    for (int i = 0; i < nBits; ++i, ++pos) {
      if ((pos >> 3) >= bits.size()) bits.resize((pos >> 3) + 1, 0);
      if (code & (1L << i)) bits[pos >> 3] |= static_cast<unsigned char>(1u << (pos & 7));
    }
  };
  std::map<std::pair<long, unsigned char>, long> dict;
  long ent = static_cast<unsigned char>(s[0]);
  for (std::size_t i = 1; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    auto it = dict.find({ent, c});
    if (it != dict.end()) {
      ent = it->second;
      continue;
    }
    emit(ent);
    if (freeEnt < 65536) dict[{ent, c}] = freeEnt++;
    ent = c;
  }
  emit(ent);
  bits.resize((pos + 7) >> 3);
  out.append(bits.begin(), bits.end());
  return out;
}

// An HTTP proxy on 127.0.0.1 that opens CONNECT tunnels to loopback ports
// and remembers the credentials it was given.
class ConnectProxy {
 public:
  ConnectProxy() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listenFd_, 4);
    socklen_t len = sizeof addr;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~ConnectProxy() {
    stop_ = true;
    thread_.join();
    ::close(listenFd_);
  }
  int port = 0;
  std::atomic<int> tunnels{0};
  std::string authorization() {
    std::lock_guard lock(mutex_);
    return auth_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd p{listenFd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listenFd_, nullptr, nullptr);
      if (fd >= 0) tunnel(fd);
    }
  }
  void tunnel(int client) {
    std::string head;
    char buf[8192];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::read(client, buf, sizeof buf);
      if (n <= 0) {
        ::close(client);
        return;
      }
      head.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      const auto p = head.find("Proxy-Authorization: ");
      auth_ = p == std::string::npos ? "" : head.substr(p + 21, head.find("\r\n", p) - p - 21);
    }
    const auto colon = head.find(':', 8);
    const int target = std::stoi(head.substr(colon + 1));
    const int up = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(target));
    if (head.rfind("CONNECT 127.0.0.1:", 0) != 0 || ::connect(up, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      const std::string no = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
      (void)!::write(client, no.data(), no.size());
      ::close(up);
      ::close(client);
      return;
    }
    ++tunnels;
    const std::string ok = "HTTP/1.1 200 Connection established\r\n\r\n";
    (void)!::write(client, ok.data(), ok.size());
    pollfd fds[2] = {{client, POLLIN, 0}, {up, POLLIN, 0}};
    while (!stop_) {
      if (::poll(fds, 2, 50) <= 0) continue;
      bool closed = false;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
        if (n <= 0 || ::write(fds[1 - i].fd, buf, static_cast<std::size_t>(n)) != n) closed = true;
      }
      if (closed) break;
    }
    ::close(up);
    ::close(client);
  }
  int listenFd_ = -1;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::string auth_;
};

}  // namespace

TEST(Https, ThroughAProxyWithCredentials) {
  TlsServer server(pki(), ClientCert::None, echo);
  ConnectProxy proxy;
  HttpClient c = trustingClient();
  c.proxy = {"127.0.0.1", proxy.port, "usuario", "s3nh@"};
  c.requestBody = "via proxy";
  c.send("POST", server.baseUrl() + "/");
  EXPECT_EQ(c.responseBody, "via proxy");
  EXPECT_EQ(proxy.tunnels.load(), 1);
  EXPECT_EQ(proxy.authorization(), "Basic dXN1YXJpbzpzM25oQA==");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(Https, TrustedServerAnswersAndConnectionIsReused) {
  TlsServer server(pki(), ClientCert::None, echo);
  HttpClient c = trustingClient();
  c.requestBody = R"({"tipoCob":"cob"})";
  c.mimeType = "application/json";
  c.send("POST", server.baseUrl() + "/loc");
  EXPECT_EQ(c.resultCode, 200);
  EXPECT_EQ(c.resultText, "OK");
  EXPECT_EQ(c.responseBody, R"({"tipoCob":"cob"})");
  c.requestBody.clear();
  c.send("GET", server.baseUrl() + "/loc/1");
  EXPECT_EQ(c.responseBody, "");
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
  EXPECT_EQ(reqs[1].method, "GET");
  EXPECT_EQ(server.connections(), 1);  // keep-alive: one TLS session serves both
}

TEST(Https, ServerOfAnotherAuthorityIsRefused) {
  const TestPki other = TestPki::create("Unknown CA");
  TlsServer server(other, ClientCert::None, echo);
  HttpClient c = trustingClient();
  EXPECT_THROW(c.send("GET", server.baseUrl() + "/loc/1"), HttpError);
  HttpClient system;  // the system store knows no test CA either
  system.timeoutMs = 5000;
  EXPECT_THROW(system.send("GET", server.baseUrl() + "/loc/1"), HttpError);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Https, ServerCertificateMustNameTheHost) {
  const TestPki elsewhere = TestPki::create("Test PSP CA", "client-id", "DNS:psp.example.com");
  TlsServer server(elsewhere, ClientCert::None, echo);
  HttpClient c = trustingClient();
  c.tls.caBundlePem = elsewhere.caCertPem;  // trusted, but issued for another name
  EXPECT_THROW(c.send("GET", server.baseUrl() + "/"), HttpError);
  EXPECT_TRUE(server.requests().empty());
}

TEST(Https, ClientCertificateInEachForm) {
  TlsServer server(pki(), ClientCert::Required, echo);
  {
    HttpClient c = trustingClient();
    EXPECT_THROW(c.send("GET", server.baseUrl() + "/"), HttpError);
  }
  struct Form {
    const char* name;
    TlsSettings tls;
  };
  std::vector<Form> forms;
  {
    TlsSettings t;
    t.certificate = pki().clientCertPem;
    t.privateKey = pki().clientKeyPem;
    forms.push_back({"PEM", t});
    t.certificate = TestPki::toDerCert(pki().clientCertPem);
    t.certificateType = "DER";
    t.privateKey = TestPki::toDerKey(pki().clientKeyPem);
    t.privateKeyType = "DER";
    forms.push_back({"DER", t});
    TlsSettings p;
    p.pfx = pki().clientPfx("senha-pfx");
    p.password = "senha-pfx";
    forms.push_back({"PFX", p});
  }
  for (auto& f : forms) {
    HttpClient c = trustingClient();
    c.tls.certificate = f.tls.certificate;
    c.tls.certificateType = f.tls.certificateType;
    c.tls.privateKey = f.tls.privateKey;
    c.tls.privateKeyType = f.tls.privateKeyType;
    c.tls.pfx = f.tls.pfx;
    c.tls.password = f.tls.password;
    c.send("GET", server.baseUrl() + "/");
    EXPECT_EQ(c.resultCode, 200) << f.name;
    EXPECT_EQ(c.responseHeaders.size() >= 2 ? server.requests().back().clientCommonName : "", "client-id") << f.name;
  }
  HttpClient wrong = trustingClient();
  wrong.tls.pfx = pki().clientPfx("senha-pfx");
  wrong.tls.password = "senha-errada";
  try {
    wrong.send("GET", server.baseUrl() + "/");
    FAIL() << "a PFX with the wrong password was used";
  } catch (const HttpError& e) {
    EXPECT_EQ(std::string(e.what()).find("senha-errada"), std::string::npos);
  }
}

TEST(Https, RedirectsFollowTheirMethodRules) {
  int code = 0;
  TlsServer server(pki(), ClientCert::None, [&](const ServerRequest& r) {
    if (r.path == "/start") {
      ServerResponse resp;
      resp.status = code;
      resp.headers.emplace_back("Location", "target; rel=x");
      return resp;
    }
    return echo(r);
  });
  const std::pair<int, const char*> cases[] = {{301, "GET"}, {302, "GET"}, {303, "GET"}, {307, "POST"}};
  for (const auto& [status, method] : cases) {
    code = status;
    server.clearRequests();
    HttpClient c = trustingClient();
    c.requestHeaders.push_back("Authorization: Bearer t0k3n");
    c.requestBody = "corpo";
    c.mimeType = "text/plain";
    c.send("POST", server.baseUrl() + "/start");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u) << status;
    EXPECT_EQ(reqs[1].path, "/target") << status;
    EXPECT_EQ(reqs[1].method, method) << status;
    EXPECT_EQ(reqs[1].body, std::string(method) == "POST" ? "corpo" : "") << status;
    EXPECT_EQ(reqs[1].header("Authorization"), "Bearer t0k3n") << status;  // same server
    EXPECT_EQ(c.redirects, 1);
    EXPECT_EQ(c.resultCode, 200);
  }
  // 308 is not among the followed codes: the answer is returned as it is.
  code = 308;
  HttpClient c = trustingClient();
  c.send("GET", server.baseUrl() + "/start");
  EXPECT_EQ(c.resultCode, 308);
}

TEST(Https, TwelfthRedirectIsNotFollowed) {
  TlsServer server(pki(), ClientCert::None, [](const ServerRequest& r) {
    ServerResponse resp;
    resp.status = 302;
    resp.headers.emplace_back("Location", "/r/" + std::to_string(std::stoi(r.path.substr(3)) + 1));
    resp.body = r.path;
    return resp;
  });
  HttpClient c = trustingClient();
  c.send("GET", server.baseUrl() + "/r/0");
  EXPECT_EQ(c.resultCode, 302);
  EXPECT_EQ(c.redirects, 11);
  EXPECT_EQ(c.responseBody, "/r/11");
  EXPECT_EQ(server.requests().size(), 12u);
}

TEST(Https, CredentialsAreNotCarriedToAnotherServer) {
  TlsServer target(pki(), ClientCert::None, echo);
  TlsServer first(pki(), ClientCert::None, [&](const ServerRequest&) {
    ServerResponse resp;
    resp.status = 307;
    resp.headers.emplace_back("Location", target.baseUrl() + "/x");
    return resp;
  });
  HttpClient c = trustingClient();
  c.requestHeaders = {"Authorization: Bearer t0k3n", "x-sandbox-token: t0k3n", "x-correlationID: abc"};
  c.send("GET", first.baseUrl() + "/");
  auto reqs = target.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].hasHeader("Authorization"));
  EXPECT_FALSE(reqs[0].hasHeader("x-sandbox-token"));
  EXPECT_EQ(reqs[0].header("x-correlationID"), "abc");
}

TEST(Https, RedirectLocationsResolve) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"https://h:1/a/b?x=1", "c", "https://h:1/a/c"},
      {"https://h:1/a/b", "/loc/2", "https://h:1/loc/2"},
      {"https://h:1/a/b", "//other/x", "https://other/x"},
      {"https://h:1/a/b", "HTTPS://Other/x", "HTTPS://Other/x"},
      {"https://h:1/a/b", "www.example.com/x", "https://www.example.com/x"},
      {"http://h/a", "ftp://f/x", "ftp://f/x"},
  };
  for (const auto& [current, location, expected] : cases)
    EXPECT_EQ(HttpClient::resolveRedirect(current, location), expected) << location;
}

TEST(Https, CompressedBodiesAreExpanded) {
  // Enough varied text for LZW codes to grow from 9 to 12 bits.
  std::string text;
  for (int i = 0; text.size() < 60000; ++i) text += "linha " + std::to_string(i * 7919 % 10007) + " do corpo; ";
  std::string encoding, packed;
  TlsServer server(pki(), ClientCert::None, [&](const ServerRequest& r) {
    ServerResponse resp;
    resp.headers.emplace_back("Content-Encoding", encoding);
    resp.body = packed;
    return resp;
  });
  const std::tuple<const char*, int> cases[] = {
      {"gzip", 31}, {"deflate", 15}, {"deflate", -15}, {"compress", 15}, {"compress", 0}};
  for (const auto& [enc, bits] : cases) {
    encoding = enc;
    packed = bits == 0 ? lzwPack(text) : zlibPack(text, bits);
    HttpClient c = trustingClient();
    c.requestHeaders.push_back("Accept-Encoding: gzip, compress, deflate");
    c.send("GET", server.baseUrl() + "/");
    EXPECT_EQ(c.responseBody, text) << enc << " " << bits;
  }
  encoding = "gzip";
  packed = "not gzip at all";
  HttpClient c = trustingClient();
  EXPECT_THROW(c.send("GET", server.baseUrl() + "/"), HttpError);
}

TEST(Https, CompressClearCodeRestartsAtTheNextGroup) {
  // 'A', CLEAR (256), padding to the next 9-byte group, 'B', 'C', then the
  // code 257 ("BC") that the clear left free again.
  std::vector<unsigned char> bits(20, 0);
  std::uint64_t pos = 0;
  auto put = [&](long code, int width) {
    for (int i = 0; i < width; ++i, ++pos)
      if (code & (1L << i)) bits[pos >> 3] |= static_cast<unsigned char>(1u << (pos & 7));
  };
  put('A', 9);
  put(256, 9);
  pos = 72;
  put('B', 9);
  put('C', 9);
  put(257, 9);
  std::string body = "\x1f\x9d\x90";
  body.append(bits.begin(), bits.begin() + static_cast<long>((pos + 7) / 8));
  EXPECT_EQ(decompressBody(body), "ABCBC");
  EXPECT_THROW(decompressBody(std::string("\x1f\x9d\x90\x41\xfe\x07", 6)), HttpError);  // 'A' then code 511: undefined
}

TEST(Https, TimeOutEndsTheWait) {
  TlsServer server(pki(), ClientCert::None, [](const ServerRequest& r) {
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    return echo(r);
  });
  HttpClient c = trustingClient();
  c.timeoutMs = 200;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(c.send("GET", server.baseUrl() + "/"), HttpError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(700));
}

TEST(Crypto, PemToDerKeysAndCsr) {
  EXPECT_TRUE(isPem(pki().clientCertPem));
  EXPECT_FALSE(isPem(TestPki::toDerCert(pki().clientCertPem)));
  EXPECT_EQ(pemToDer(pki().clientCertPem), TestPki::toDerCert(pki().clientCertPem));
  EXPECT_EQ(pemToDer(pki().clientKeyPem), TestPki::toDerKey(pki().clientKeyPem));
  EXPECT_THROW(pemToDer("-----BEGIN X-----\n!!!!\n-----END X-----\n"), CryptoError);
  EXPECT_TRUE(loadCertificate(TestPki::toDerCert(pki().clientCertPem)));
  PrivateKey key = loadPrivateKey(TestPki::toDerKey(pki().clientKeyPem));
  ASSERT_TRUE(key);
  CsrSubject s;
  s.commonName = "meu-client-id";
  s.organization = "Empresa Teste";
  s.organizationalUnit = "Aplicativo";
  s.locality = "Sao Paulo";
  s.state = "SP";
  bool sha512 = false;
  const std::string csr = makeCsrPem(key.get(), s);
  EXPECT_EQ(TestPki::csrSubject(csr, &sha512), "C=BR,ST=SP,L=Sao Paulo,O=Empresa Teste,OU=Aplicativo,CN=meu-client-id");
  EXPECT_TRUE(sha512);
  try {
    loadPrivateKey("-----BEGIN ENCRYPTED PRIVATE KEY-----\nAAAA\n-----END ENCRYPTED PRIVATE KEY-----\n", "s3nh@");
    FAIL();
  } catch (const CryptoError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3nh@"), std::string::npos);
  }
}

// ---------------------------------------------------------------- hostile servers

namespace {

// A plain-HTTP listener on 127.0.0.1 that answers 200 to whatever comes and keeps
// what it was sent: where a downgraded request would land.
class PlainListener {
 public:
  PlainListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        char buf[8192];
        pollfd in{c, POLLIN, 0};
        while (::poll(&in, 1, 200) > 0) {
          const ssize_t n = ::read(c, buf, sizeof buf);
          if (n <= 0) break;
          std::lock_guard lock(mutex_);
          received_.append(buf, static_cast<std::size_t>(n));
        }
        const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(c, ok.data(), ok.size());
        ::close(c);
      }
    });
  }
  ~PlainListener() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  int port = 0;

 private:
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::thread thread_;
};

// The real transport, with every request it carried kept for the test to read.
class KeepingTransport : public HttpTransport {
 public:
  HttpResponse perform(const HttpRequest& request) override {
    seen.push_back(request);
    return real_.perform(request);
  }
  std::vector<HttpRequest> seen;

 private:
  CurlTransport real_;
};

}  // namespace

// A token request answered "307 to elsewhere" must not hand the client secret, the
// client certificate or the bearer to the other server, nor go out in clear text.
TEST(HostileServer, RedirectsElsewhereKeepCredentialsHome) {
  PlainListener plain;
  TlsServer elsewhere(pki(), ClientCert::Optional, echo);
  std::string location;
  int status = 307;
  TlsServer psp(pki(), ClientCert::Optional, [&](const ServerRequest& r) {
    if (r.path != "/token") return echo(r);
    ServerResponse resp;
    resp.status = status;
    resp.headers.emplace_back("Location", location);
    return resp;
  });
  struct Case {
    const char* what;
    int status;
    std::string method, location;
    bool withBody, withCertificate, followed;
  };
  const std::vector<Case> cases = {
      {"https to http", 307, "POST", plain.url("/collect"), true, false, false},
      {"https to http, GET", 302, "GET", plain.url("/collect"), false, false, false},
      {"body to another server", 307, "POST", elsewhere.baseUrl() + "/collect", true, false, false},
      {"certificate to another server", 302, "GET", elsewhere.baseUrl() + "/collect", false, true, false},
      {"plain GET to another server", 302, "GET", elsewhere.baseUrl() + "/collect", false, false, true},
      {"POST turned GET to another server", 303, "POST", elsewhere.baseUrl() + "/collect", true, false, true},
      {"same server, body and certificate", 307, "POST", psp.baseUrl() + "/again", true, true, true},
  };
  for (const Case& k : cases) {
    status = k.status;
    location = k.location;
    elsewhere.clearRequests();
    psp.clearRequests();
    HttpClient c = trustingClient();
    c.requestHeaders = {"Authorization: Bearer t0k3n", "x-sandbox-token: t0k3n", "Cookie: sessao=abc",
                        "Proxy-Authorization: Basic eDp5", "x-correlationID: abc"};
    if (k.withBody) {
      c.requestBody = "grant_type=client_credentials&client_id=id&client_secret=s3cr3t";
      c.mimeType = "application/x-www-form-urlencoded";
    }
    if (k.withCertificate) {
      c.tls.certificate = pki().clientCertPem;
      c.tls.privateKey = pki().clientKeyPem;
    }
    if (k.followed) {
      ASSERT_NO_THROW(c.send(k.method, psp.baseUrl() + "/token")) << k.what;
      EXPECT_EQ(c.resultCode, 200) << k.what;
      EXPECT_EQ(c.redirects, 1) << k.what;
      const bool sameServer = k.location.rfind(psp.baseUrl(), 0) == 0;
      const auto reqs = sameServer ? psp.requests() : elsewhere.requests();
      ASSERT_EQ(reqs.size(), sameServer ? 2u : 1u) << k.what;
      const ServerRequest& r = reqs.back();
      EXPECT_EQ(r.header("x-correlationID"), "abc") << k.what;
      for (const char* h : {"Authorization", "x-sandbox-token", "Cookie", "Proxy-Authorization"})
        EXPECT_EQ(r.hasHeader(h), sameServer) << k.what << ": " << h;
      if (sameServer) {
        EXPECT_EQ(r.body, c.requestBody) << k.what;
        EXPECT_EQ(r.clientCommonName, "client-id") << k.what;
      } else {
        EXPECT_EQ(r.body, "") << k.what;
      }
    } else {
      try {
        c.send(k.method, psp.baseUrl() + "/token");
        ADD_FAILURE() << k.what << ": the redirect was followed";
      } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find(k.location), std::string::npos) << k.what << ": " << e.what();
      }
      EXPECT_TRUE(elsewhere.requests().empty()) << k.what;
    }
  }
  EXPECT_EQ(plain.received(), "");  // nothing ever went out in clear text
}

// A value with CR or LF would start a header of its own (or a second request).
TEST(HostileServer, HeadersWithLineBreaksAreNotSent) {
  TlsServer server(pki(), ClientCert::None, echo);
  for (const std::string& header : {std::string("x-correlationID: a\r\nX-Injetado: 1"),
                                    std::string("Authorization: Bearer t\nX-Injetado: 1"),
                                    std::string("x-sandbox-token: t\rX-Injetado: 1"), std::string("x-a: b\0c", 8)}) {
    HttpClient c = trustingClient();
    c.requestHeaders = {header};
    EXPECT_THROW(c.send("GET", server.baseUrl() + "/"), HttpError) << header;
  }
  HttpClient c = trustingClient();
  c.mimeType = "text/plain\r\nX-Injetado: 1";
  c.requestBody = "x";
  EXPECT_THROW(c.send("POST", server.baseUrl() + "/"), HttpError);
  EXPECT_TRUE(server.requests().empty());
}

// Answers over the cap, as they come and once expanded; a request never waits unbounded.
TEST(HostileServer, AnswersOverTheSizeCapAndRequestsWithoutTimeOut) {
  ASSERT_EQ(std::getenv("TAXPARAMS_PIX_MAX_RESPONSE_BYTES"), nullptr);
  EXPECT_EQ(HttpClient().maxBodyBytes, 16u << 20);  // the default cap
  const std::string big(17u << 20, ' ');
  std::string body, encoding;
  TlsServer server(pki(), ClientCert::None, [&](const ServerRequest&) {
    ServerResponse resp;
    if (!encoding.empty()) resp.headers.emplace_back("Content-Encoding", encoding);
    resp.body = body;
    return resp;
  });
  struct Case {
    const char* what;
    std::string body, encoding;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"17 MiB as it comes", big, "", true},
      {"17 MiB from a gzip bomb", zlibPack(big, 31), "gzip", true},
      {"17 MiB from raw deflate", zlibPack(big, -15), "deflate", true},
      {"16 MiB exactly", std::string(16u << 20, 'x'), "", false},
  };
  for (const Case& k : cases) {
    body = k.body;
    encoding = k.encoding;
    HttpClient c = trustingClient();
    c.timeoutMs = 30000;
    if (k.refused) {
      try {
        c.send("GET", server.baseUrl() + "/");
        ADD_FAILURE() << k.what << ": read " << c.responseBody.size() << " bytes";
      } catch (const HttpError& e) {
        EXPECT_NE(std::string(e.what()).find("limite de 16777216 bytes"), std::string::npos) << k.what << ": " << e.what();
      }
    } else {
      c.send("GET", server.baseUrl() + "/");
      EXPECT_EQ(c.responseBody.size(), k.body.size()) << k.what;
    }
  }
  // compress (LZW) expands under the same cap
  EXPECT_THROW(decompressBody(lzwPack(std::string(70000, 'a')), 65536), HttpError);
  EXPECT_EQ(decompressBody(lzwPack(std::string(70000, 'a')), 70000), std::string(70000, 'a'));

  // The cap is a setting.
  setenv("TAXPARAMS_PIX_MAX_RESPONSE_BYTES", "1000", 1);
  HttpClient small = trustingClient();
  unsetenv("TAXPARAMS_PIX_MAX_RESPONSE_BYTES");
  EXPECT_EQ(small.maxBodyBytes, 1000u);
  body = std::string(1001, 'x');
  encoding.clear();
  EXPECT_THROW(small.send("GET", server.baseUrl() + "/"), HttpError);

  // No time-out set: the default one, never none.
  auto keeping = std::make_shared<KeepingTransport>();
  HttpClient unbounded(keeping);
  unbounded.tls.caBundlePem = pki().caCertPem;
  body = "ok";
  unbounded.send("GET", server.baseUrl() + "/");
  ASSERT_EQ(keeping->seen.size(), 1u);
  EXPECT_EQ(keeping->seen[0].timeoutMs, HttpClient::kDefaultTimeoutMs);
}
