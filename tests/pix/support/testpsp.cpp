/*
 * Plays a payment provider in memory on three loopback TLS servers that all feed one handler. A
 * request first passes the optional intercept hook, then, under the mutex, is routed by server
 * number and path to the token, certificate or charge code. Tokens, charges and locations live in
 * maps shared by the three servers, so a token has to be issued before a charge or location call
 * can succeed. Tests seed and inspect the same maps through small accessors that take the same
 * lock.
 */
#include "tests/pix/support/testpsp.h"

#include <chrono>
#include <regex>

namespace pixtest {

using nlohmann::json;

namespace {

// The steady clock has no calendar meaning but never jumps, so a change of system time cannot
// expire a token.
long long nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Decodes form text: "a+b%2Fc" becomes "a b/c". An escape cut short at the end, as in "a%2", is
// copied unchanged; two characters that are not hex make stoi throw.
std::string urlDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// Splits on & and = before decoding, so an encoded %26 or %3D inside a value survives. A part
// without = is dropped, and a repeated name keeps its last value.
std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  std::size_t pos = 0;
  while (pos <= body.size()) {
    std::size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    const std::string part = body.substr(pos, amp - pos);
    const std::size_t eq = part.find('=');
    if (eq != std::string::npos) out[urlDecode(part.substr(0, eq))] = urlDecode(part.substr(eq + 1));
    // When no & is left, amp is the body size and pos moves one past it, which ends the loop; an
    // empty body makes a single pass that adds nothing.
    pos = amp + 1;
  }
  return out;
}

// A missing name and an empty value both give an empty string.
std::string queryValue(const std::string& query, const std::string& name) {
  auto f = parseForm(query);
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

// A fixed creation time keeps the answers the same from run to run.
const char* kNow = "2026-12-15T10:00:00.000Z";

}  // namespace

// The detail member is left out when empty, not sent as an empty string.
ServerResponse problem(int status, const std::string& type, const std::string& title, const std::string& detail) {
  json j = {{"type", "https://pix.bcb.gov.br/api/v2/error/" + type}, {"title", title}, {"status", status}};
  if (!detail.empty()) j["detail"] = detail;
  return ServerResponse::json(status, j.dump());
}

// The lambdas hold this, so the object must stay where it was built. The numbers 0, 1 and 2 are
// what handle() uses to tell the servers apart; only the api server insists on a client
// certificate.
TestPsp::TestPsp(const TestPki& p)
    : pki(p),
      api(p, ClientCert::Required, [this](const ServerRequest& r) { return handle(r, 0); }),
      sts(p, ClientCert::Optional, [this](const ServerRequest& r) { return handle(r, 1); }),
      sandbox(p, ClientCert::Optional, [this](const ServerRequest& r) { return handle(r, 2); }) {}

int TestPsp::tokensIssued() const {
  std::lock_guard lock(mutex_);
  return tokenCount_;
}

// The counter is not reset, so the next token gets a new name and a revoked one never becomes
// valid again.
void TestPsp::revokeTokens() {
  std::lock_guard lock(mutex_);
  tokens_.clear();
}

std::size_t TestPsp::chargeCount() const {
  std::lock_guard lock(mutex_);
  return charges_.size();
}

// Returns a copy taken under the lock; later requests do not change it.
std::optional<json> TestPsp::charge(const std::string& kind, const std::string& txid) const {
  std::lock_guard lock(mutex_);
  auto it = charges_.find(kind + "/" + txid);
  if (it == charges_.end()) return std::nullopt;
  return it->second;
}

// Stores the JSON as given and replaces a charge with the same kind and txid, with none of the
// checks or added members of a PUT.
void TestPsp::addCharge(const std::string& kind, const std::string& txid, json c) {
  std::lock_guard lock(mutex_);
  charges_[kind + "/" + txid] = std::move(c);
}

void TestPsp::pay(const std::string& txid, const std::string& valor, const std::string& endToEndId) {
  std::lock_guard lock(mutex_);
  // Only immediate charges can be paid here; at() throws for an unknown txid.
  json& c = charges_.at("cob/" + txid);
  c["status"] = "CONCLUIDA";
  // The first payment turns the missing pix member into an array, and further calls append to it.
  c["pix"].push_back({{"endToEndId", endToEndId}, {"txid", txid}, {"valor", valor}, {"horario", "2026-12-15T10:30:00.250Z"}});
}

std::string TestPsp::lastIssuedCertificate() const {
  std::lock_guard lock(mutex_);
  return lastCertificate_;
}

std::string TestPsp::lastCsr() const {
  std::lock_guard lock(mutex_);
  return lastCsr_;
}

// Takes no lock, because its callers run inside handle(), which already holds the mutex. A token
// issued at second 100 with a lifetime of 60 is still accepted at 160 and refused at 161.
bool TestPsp::validToken(const std::string& authorization) {
  if (authorization.rfind("Bearer ", 0) != 0) return false;
  auto it = tokens_.find(authorization.substr(7));
  return it != tokens_.end() && it->second >= nowSeconds();
}

ServerResponse TestPsp::handle(const ServerRequest& r, int server) {
  // Runs before the lock is taken, so a hook may call accessors such as chargeCount() without
  // blocking itself.
  if (intercept)
    if (auto answer = intercept(r)) return *answer;
  std::lock_guard lock(mutex_);
  if (server == 1) {
    if (r.path == "/as/token.oauth2" && r.method == "POST") return token(r, true);
    if (r.path == "/seguranca/v1/certificado/solicitacao" && r.method == "POST") return certificate(r, false);
    if (r.path == "/seguranca/v1/certificado/renovacao" && r.method == "POST") return certificate(r, true);
  } else if (server == 0) {
    const std::string base = "/pix_recebimentos/v2";
    // The prefix is cut off so that both environments share the same routes in pixApi.
    if (r.path.rfind(base, 0) == 0) return pixApi(r, r.path.substr(base.size()), false);
  } else {
    // Unlike the sts route, the sandbox issues tokens without a client certificate.
    if (r.path == "/api/jwt" && r.method == "POST") return token(r, false);
    if (r.path == "/sandboxapi/seguranca/v1/certificado/solicitacao" && r.method == "POST") return certificate(r, false);
    if (r.path == "/sandboxapi/seguranca/v1/certificado/renovacao" && r.method == "POST") return certificate(r, true);
    const std::string base = "/sandboxapi/pix_recebimentos_ext_v2/v2";
    if (r.path.rfind(base, 0) == 0) return pixApi(r, r.path.substr(base.size()), true);
  }
  return problem(404, "NaoEncontrado", "Não Encontrado", "Rota desconhecida: " + r.path);
}

ServerResponse TestPsp::token(const ServerRequest& r, bool needCert) {
  if (needCert && r.clientCommonName.empty()) return problem(401, "AcessoNegado", "Certificado exigido");
  // An exact comparison: a charset suffix would be refused too.
  if (r.header("Content-Type") != "application/x-www-form-urlencoded") return problem(400, "RequisicaoInvalida", "Tipo");
  auto form = parseForm(r.body);
  // operator[] yields an empty string for an absent field, so missing and wrong credentials get
  // the same 401.
  if (form["grant_type"] != "client_credentials" || form["client_id"] != clientId || form["client_secret"] != clientSecret)
    return ServerResponse::json(401, R"({"error":"invalid_client"})");
  const std::string t = "tok-" + std::to_string(++tokenCount_);
  tokens_[t] = nowSeconds() + tokenLifetime;
  return ServerResponse::json(200, json{{"access_token", t},
                                        {"token_type", "Bearer"},
                                        {"expires_in", tokenLifetime},
                                        {"refresh_token", "refresh-" + t}}
                                       .dump());
}

// A first request is accepted with the temporary token or with an issued one. Renewal demands
// more: a client certificate in the handshake and an issued token, so the temporary token does not
// do.
ServerResponse TestPsp::certificate(const ServerRequest& r, bool renewal) {
  if (r.header("Content-Type") != "text/plain") return problem(400, "RequisicaoInvalida", "Tipo");
  const std::string auth = r.header("Authorization");
  if (renewal) {
    if (r.clientCommonName.empty()) return problem(401, "AcessoNegado", "Certificado exigido");
    if (!validToken(auth)) return problem(401, "AcessoNegado", "Token inválido");
  } else if (auth != "Bearer " + temporaryToken && !validToken(auth)) {
    return problem(403, "AcessoNegado", "token expirado");
  }
  lastCsr_ = r.body;
  lastCertificate_ = pki.signCsr(r.body);
  ServerResponse resp;
  resp.headers.emplace_back("Content-Type", "text/plain");
  // One text body carries both results, the secret on the first line and the signed certificate
  // after it.
  resp.body = "Secret: " + issuedSecret + "\n" + lastCertificate_;
  return resp;
}

ServerResponse TestPsp::pixApi(const ServerRequest& r, const std::string& path, bool sandboxMode) {
  const std::string auth = r.header("Authorization");
  // Checked before any route, so even an unknown path gets 401 without a token.
  if (!validToken(auth)) return problem(401, "AcessoNegado", "Não autorizado", "Token ausente, inválido ou expirado");
  // validToken() has already confirmed the "Bearer " prefix, so the rest from position 7 is the
  // bare token.
  if (sandboxMode && r.header("x-sandbox-token") != auth.substr(7))
    return problem(401, "AcessoNegado", "Não autorizado", "x-sandbox-token ausente");
  // A status_code query parameter forces that error status on any authorized call.
  if (const std::string sc = queryValue(r.query, "status_code"); !sc.empty())
    return problem(std::stoi(sc), "RequisicaoInvalida", "Simulação", "status_code " + sc);

  // A txid of the wrong length or with other characters does not match and falls through to the
  // 404 at the end.
  static const std::regex kTxid("^/(cob|cobv)/([a-zA-Z0-9]{26,35})$");
  std::smatch m;
  if (path == "/loc" && r.method == "POST") {
    // Parsing without exceptions: malformed JSON yields a discarded value, which the next line
    // turns into a 400.
    json body = json::parse(r.body, nullptr, false);
    if (body.is_discarded() || !body.is_object() || !body.contains("tipoCob"))
      return problem(400, "PayloadLocationOperacaoInvalida", "PayloadLocation inválido.");
    // Locations and charges draw on the same counter, so their ids never collide.
    const std::int64_t id = nextLoc_++;
    json loc = {{"id", id},
                {"location", "127.0.0.1/qr/v2/" + std::to_string(id) + "c790eefb11eaadc10242ac120002"},
                {"tipoCob", body["tipoCob"]},
                {"criacao", kNow}};
    locs_[id] = loc;
    return ServerResponse::json(201, loc.dump());
  }
  if (path.rfind("/loc/", 0) == 0 && r.method == "GET") {
    auto it = locs_.find(std::stoll(path.substr(5)));
    if (it == locs_.end()) return problem(404, "PayloadLocationNaoEncontrado", "Location não encontrada");
    return ServerResponse::json(200, it->second.dump());
  }
  if (std::regex_match(path, m, kTxid)) {
    const std::string kind = m[1], txid = m[2], key = kind + "/" + txid;
    if (r.method == "PUT") {
      // A PUT creates and never overwrites; reusing a txid is an error.
      if (charges_.count(key)) return problem(400, "CobOperacaoInvalida", "Cobrança já existe");
      json body = json::parse(r.body, nullptr, false);
      if (body.is_discarded() || !body.contains("valor") || !body.contains("chave"))
        return problem(400, kind == "cob" ? "CobOperacaoInvalida" : "CobVOperacaoInvalida", "Cobrança inválida.");
      const std::int64_t id = nextLoc_++;
      const std::string location = "127.0.0.1/qr/v2/" + kind + "/" + std::to_string(id) + "b84fc70b478fb95c12729b90ca25";
      // Starts from the request body, so the answer echoes what the client sent, and then adds the
      // members that the provider decides.
      json c = body;
      c["txid"] = txid;
      c["revisao"] = 0;
      c["status"] = "ATIVA";
      c["calendario"]["criacao"] = kNow;
      c["loc"] = {{"id", id}, {"location", location}, {"tipoCob", kind}};
      c["location"] = location;
      if (sendCopiaECola) c["pixCopiaECola"] = "COPIA-E-COLA-DO-PSP-" + txid;
      charges_[key] = c;
      return ServerResponse::json(201, c.dump());
    }
    auto it = charges_.find(key);
    if (it == charges_.end())
      return problem(404, kind == "cob" ? "CobNaoEncontrado" : "CobVNaoEncontrada", "Cobrança não encontrada");
    if (r.method == "GET") return ServerResponse::json(200, it->second.dump());
    if (r.method == "PATCH") {
      json body = json::parse(r.body, nullptr, false);
      // Once a status has left ATIVA no PATCH is accepted, so cancelling twice fails.
      if (it->second["status"] != "ATIVA")
        return problem(400, kind == "cob" ? "CobOperacaoInvalida" : "CobVOperacaoInvalida", "Operação inválida.");
      if (body.contains("status")) it->second["status"] = body["status"];
      // Goes from 0 to 1 on the first change, even if no status was sent. A charge seeded through
      // addCharge needs a numeric revisao before it can be patched.
      it->second["revisao"] = it->second["revisao"].get<int>() + 1;
      return ServerResponse::json(200, it->second.dump());
    }
  }
  return problem(404, "NaoEncontrado", "Não Encontrado", "Rota desconhecida: " + r.method + " " + path);
}

}  // namespace pixtest
