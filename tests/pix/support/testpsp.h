// A Pix payment-service provider of our own for tests: the bank's Pix API
// (token, locations, charges with and without due date, certificate request
// and renewal) over real HTTPS on 127.0.0.1, with state kept in memory.
//
// Three servers, as the bank has three hosts: the production API (client
// certificate required in the TLS handshake), the security token service
// (client certificate asked for; the token and renewal calls refuse a
// request without one, the certificate request accepts it) and the sandbox
// (asks for a client certificate and accepts a request without one).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/pix/support/tlsserver.h"

namespace pixtest {

class TestPsp {
 public:
  explicit TestPsp(const TestPki& pki);

  const TestPki& pki;
  std::string clientId = "client-id";
  std::string clientSecret = "s3cr3t&Itau=+%";
  std::string temporaryToken = "token-temporario-123";
  std::string issuedSecret = "segredo-novo-456";
  int tokenLifetime = 300;       // seconds, told in "expires_in"
  bool sendCopiaECola = true;    // charges carry "pixCopiaECola"
  // Consulted before the PSP's own routes; an answer given here is final.
  std::function<std::optional<ServerResponse>(const ServerRequest&)> intercept;

  TlsServer api, sts, sandbox;

  // Base URLs as the provider's host settings.
  std::string apiHost() const { return api.baseUrl(); }
  std::string stsHost() const { return sts.baseUrl(); }
  std::string sandboxHost() const { return sandbox.baseUrl(); }

  // State.
  int tokensIssued() const;
  void revokeTokens();  // every token held by clients stops working
  void pay(const std::string& txid, const std::string& valor, const std::string& endToEndId);
  std::optional<nlohmann::json> charge(const std::string& kind, const std::string& txid) const;  // kind "cob"/"cobv"
  std::size_t chargeCount() const;
  void addCharge(const std::string& kind, const std::string& txid, nlohmann::json charge);
  std::string lastIssuedCertificate() const;
  std::string lastCsr() const;

 private:
  ServerResponse handle(const ServerRequest& r, int server);
  ServerResponse token(const ServerRequest& r, bool needCert);
  ServerResponse certificate(const ServerRequest& r, bool renewal);
  ServerResponse pixApi(const ServerRequest& r, const std::string& path, bool sandboxMode);
  bool validToken(const std::string& authorization);
  mutable std::mutex mutex_;
  int tokenCount_ = 0;
  std::map<std::string, long long> tokens_;  // token -> expiry (steady seconds)
  std::int64_t nextLoc_ = 7716;
  std::map<std::int64_t, nlohmann::json> locs_;
  std::map<std::string, nlohmann::json> charges_;  // "cob/<txid>", "cobv/<txid>"
  std::string lastCertificate_, lastCsr_;
};

// Problem document of the Pix API.
ServerResponse problem(int status, const std::string& type, const std::string& title, const std::string& detail = "");

}  // namespace pixtest
