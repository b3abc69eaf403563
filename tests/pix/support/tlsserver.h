// Test helpers: a certificate authority made at test time with OpenSSL, and a
// small HTTPS/1.1 server on 127.0.0.1 (keep-alive, one thread per
// connection) whose answers a handler gives.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pixtest {

// Keys are EC P-256 (fast to make). Certificates are valid from an hour ago
// for `days`.
struct TestPki {
  std::string caCertPem, caKeyPem;
  std::string serverCertPem, serverKeyPem;  // SAN IP 127.0.0.1, DNS localhost
  std::string clientCertPem, clientKeyPem;  // CN = clientCommonName
  static TestPki create(const std::string& caName = "Test PSP CA", const std::string& clientCommonName = "client-id",
                        const std::string& serverNames = "IP:127.0.0.1,DNS:localhost");
  // Signs a PEM CSR with the CA: a client certificate with the CSR's subject.
  std::string signCsr(const std::string& csrPem, int days = 365) const;
  // PKCS#12 of the client certificate and key.
  std::string clientPfx(const std::string& password) const;
  // DER forms.
  static std::string toDerCert(const std::string& pem);
  static std::string toDerKey(const std::string& pem);
  static std::string newKeyPem();
  // Subject text of a PEM CSR ("CN=...,O=...") and whether it is signed with SHA-512.
  static std::string csrSubject(const std::string& csrPem, bool* sha512 = nullptr);
};

struct ServerRequest {
  std::string method, target, path, query;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string clientCommonName;  // empty without a client certificate
  int connection = 0;            // which connection carried it (1, 2, ...)
  std::string header(const std::string& name) const;  // case-insensitive; "" when absent
  bool hasHeader(const std::string& name) const;
};

struct ServerResponse {
  int status = 200;
  std::string reason;  // default text for the code when empty
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  static ServerResponse json(int status, std::string body);
};

enum class ClientCert { None, Optional, Required };

class TlsServer {
 public:
  using Handler = std::function<ServerResponse(const ServerRequest&)>;
  TlsServer(const TestPki& pki, ClientCert mode, Handler handler);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  int port() const { return port_; }
  std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port_); }
  std::vector<ServerRequest> requests() const;
  void clearRequests();
  int connections() const { return connections_.load(); }
  int failedHandshakes() const { return failedHandshakes_.load(); }

 private:
  void acceptLoop();
  void serve(int fd, int connectionNo);
  void* ctx_ = nullptr;
  int listenFd_ = -1;
  int port_ = 0;
  Handler handler_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0}, failedHandshakes_{0};
  std::thread acceptThread_;
  mutable std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::vector<ServerRequest> requests_;
};

}  // namespace pixtest
