/*
 * Binds the generic PSP client to Itaú: it chooses hosts by environment, obtains an OAuth2 token,
 * adds the bank's own headers and exchanges signing requests for certificates. Autenticar keeps
 * the token in inherited fields, which ConfigurarHeaders and SolicitarCertificado read later. Both
 * certificate operations build the CSR first, then prepare the HTTP state and authorization, and
 * leave body and transmission to EnviarCSR. That order matters, because EnviarCSR sends at once
 * with whatever headers are already there.
 */
#include "payment/pix/PixCDPSPItau.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/pix/crypto.h"
#include "platform/pix/text.h"

namespace {

// Sixteen random bytes become an upper-case version 4 UUID in braces, used as the correlation id
// when the caller sets none.
std::string novoGUID() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw EACBrPixException("Falha no gerador de números aleatórios");
  // Byte 6 gets the version nibble 4 and byte 8 the variant bits 10, so two bytes of 0xFF become
  // 0x4F and 0xBF.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // The text takes 38 characters (32 hex digits, 4 hyphens, 2 braces) plus the terminator, so 40
  // is enough.
  char out[40];
  std::snprintf(out, sizeof out, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
  return out;
}

// The paths appended to a host begin with a slash, so a host configured with a trailing one would
// otherwise give "//".
std::string semBarraFinal(const std::string& s) { return pix::trimRight(s, '/'); }

// A token service gives minutes (the bank: 300 seconds). More than a year is
// no lifetime, and billions of seconds would overflow the clock's arithmetic.
constexpr long long kValidadeMaximaToken = 366LL * 24 * 3600;

}  // namespace

// A variable that is unset or empty keeps the default host. The provider calls this when it is
// constructed, so later changes to the environment do not reach an existing object.
ItauHosts ItauHosts::FromEnvironment() {
  ItauHosts h;
  if (const char* v = std::getenv("TAXPARAMS_PIX_ITAU_PRODUCAO"); v && *v) h.Producao = v;
  if (const char* v = std::getenv("TAXPARAMS_PIX_ITAU_SANDBOX"); v && *v) h.Sandbox = v;
  if (const char* v = std::getenv("TAXPARAMS_PIX_ITAU_STS"); v && *v) h.STS = v;
  return h;
}

TPixCDPSPItau::TPixCDPSPItau(std::string name, std::shared_ptr<pix::HttpTransport> transport)
    : TACBrPSPCertificate(std::move(name), std::move(transport)) {}

// Without an attached component this is false, so the sandbox hosts apply; the same goes for
// pre-production.
bool TPixCDPSPItau::Producao() const { return ACBrPixCD() && ACBrPixCD()->Ambiente == ambProducao; }

std::string TPixCDPSPItau::ObterURLAmbiente(TACBrPixCDAmbienteLoc ambiente) {
  if (ambiente == ambProducao) return semBarraFinal(Hosts.Producao) + "/pix_recebimentos/v2";
  return semBarraFinal(Hosts.Sandbox) + "/sandboxapi/pix_recebimentos_ext_v2/v2";
}

// The first certificate is requested before there is one to present, so that URL goes without it.
// The token and renewal URLs do not contain "/solicitacao" and use it in production.
bool TPixCDPSPItau::AplicarCertificado(const std::string& url) {
  return Producao() && url.find("/solicitacao") == std::string::npos;
}

void TPixCDPSPItau::ConfigurarHeaders(const std::string& method, const std::string& url) {
  TACBrPSPCertificate::ConfigurarHeaders(method, url);
  // The id is copied straight into a header line, where a line break would start another header.
  if (!pix::isPrintableAscii(xCorrelationID)) Falhar(EACBrPixException("xCorrelationID inválido"));
  // With xCorrelationID empty each call gets a fresh GUID; a value set by the caller is repeated
  // until it is changed.
  Http().requestHeaders.push_back("x-correlationID: " + (xCorrelationID.empty() ? novoGUID() : xCorrelationID));
  if (ACBrPixCD() && ACBrPixCD()->Ambiente == ambTeste && !fpToken.empty())
    Http().requestHeaders.push_back("x-sandbox-token: " + fpToken);
}

void TPixCDPSPItau::ConfigurarQueryParameters(const std::string& method, const std::string& endPoint) {
  TACBrPSPCertificate::ConfigurarQueryParameters(method, endPoint);
  if (!SandboxStatusCode.empty()) URLQueryParams.setValue("status_code", SandboxStatusCode);
}

void TPixCDPSPItau::ErroHTTP(int code, const std::string& metodo, const std::string& url) {
  char buf[64];
  // Only the number is formatted into the fixed buffer; method and URL are appended as strings, so
  // their length does not matter.
  std::snprintf(buf, sizeof buf, "Erro HTTP: %d, Metodo: ", code);
  Falhar(EACBrPixHttpException(std::string(buf) + metodo + ", URL: " + url));
}

void TPixCDPSPItau::Autenticar() {
  RegistrarLog("Autenticar", 3);
  LimparHTTP();
  const std::string url = Producao() ? semBarraFinal(Hosts.STS) + "/as/token.oauth2" : semBarraFinal(Hosts.Sandbox) + "/api/jwt";
  Http().requestBody = "grant_type=" + pix::urlEncode("client_credentials") + "&client_id=" + pix::urlEncode(ClientID()) +
                       "&client_secret=" + pix::urlEncode(ClientSecret());
  Http().mimeType = "application/x-www-form-urlencoded";
  std::string resposta;
  int code = 0;
  // The body holds the client secret. The flag covers just this transmission, and both the normal
  // and the exception path reset it and clear the body, so neither carries over to the next
  // request.
  fpCorpoSigiloso = true;
  try {
    TransmitirHttp("POST", url, resposta, code);
  } catch (...) {
    fpCorpoSigiloso = false;
    Http().requestBody.clear();
    throw;
  }
  fpCorpoSigiloso = false;
  Http().requestBody.clear();
  if (code != 200) ErroHTTP(code, "POST", url);
  // Only the fields read here, each of its own type; the token goes into
  // request headers, so it must be one line of printable text.
  std::string token, refresh;
  long long expira = 0;
  try {
    const auto j = pix::parseAnswer(resposta);
    if (j.is_object()) {
      if (auto it = j.find("access_token"); it != j.end() && it->is_string()) token = it->get<std::string>();
      if (auto it = j.find("refresh_token"); it != j.end() && it->is_string()) refresh = it->get<std::string>();
      expira = pix::readInteger(j, "expires_in", 0, kValidadeMaximaToken);
    }
  } catch (const nlohmann::json::exception&) {
    // An unparsable answer ends as an empty token and so raises the same authentication error as
    // an answer without one.
    token.clear();
  }
  // The check comes before the assignments below, so a bad answer does not overwrite the stored
  // token or its expiry.
  if (token.empty() || !pix::isPrintableAscii(token))
    Falhar(EACBrPixHttpException("Erro de Autenticação"));
  fpToken = token;
  fpRefreshToken = refresh;
  // The lifetime counts from the moment the answer was read: 300 means five minutes from now, and
  // 0 means already due.
  fpValidadeToken = std::chrono::system_clock::now() + std::chrono::seconds(expira);
  fpAutenticado = true;
}

// The key is taken from the file, then from the key content, then from the callback. A configured
// path that does not exist is passed over and the next source is tried. Key errors from the crypto
// layer are rethrown as PSP exceptions.
std::string TPixCDPSPItau::GerarCertificadoCSR() {
  pix::PrivateKey chave;
  try {
    if (!ArquivoChavePrivada().empty() && std::filesystem::exists(ArquivoChavePrivada())) {
      chave = pix::loadPrivateKey(pix::readFile(ArquivoChavePrivada()), SenhaPFX());
    } else if (!ChavePrivada().empty()) {
      chave = pix::loadPrivateKey(ChavePrivada(), SenhaPFX());
    } else {
      std::string texto;
      if (QuandoNecessitarCredenciais) QuandoNecessitarCredenciais(itcChavePrivada, texto);
      if (texto.empty()) Falhar(EACBrPSPException("Propriedade ArquivoChavePrivada não atribuida"));
      chave = pix::loadPrivateKey(texto, SenhaPFX());
    }
  } catch (const pix::CryptoError& e) {
    Falhar(EACBrPSPException(e.what()));
  }
  auto exigir = [&](const std::string& valor, const char* nome) {
    if (valor.empty()) Falhar(EACBrPSPException(std::string("Propriedade ") + nome + " não atribuida"));
  };
  exigir(ClientID(), "ClientID");
  // This has to precede the dereference below, since the receiver's data lives in the component.
  if (!ACBrPixCD()) Falhar(EACBrPixException("Componente ACBrPSP não atribuido"));
  const TPixCDLoc& c = *ACBrPixCD();
  exigir(c.Recebedor.Nome(), "ACBrPixCD.Recebedor.Nome");
  exigir(c.Recebedor.Cidade(), "ACBrPixCD.Recebedor.Cidade");
  exigir(c.Recebedor.UF(), "ACBrPixCD.Recebedor.UF");
  exigir(c.DadosAutomacao.NomeAplicacao, "ACBrPixCD.DadosAutomacao.NomeAplicacao");
  pix::CsrSubject s;
  s.commonName = ClientID();
  s.organization = c.Recebedor.Nome();
  s.state = c.Recebedor.UF();
  s.locality = c.Recebedor.Cidade();
  s.organizationalUnit = c.DadosAutomacao.NomeAplicacao;
  try {
    return pix::makeCsrPem(chave.get(), s);
  } catch (const pix::CryptoError& e) {
    Falhar(EACBrPSPException(e.what()));
  }
}

// Callers must have set the authorization header already. The exchange is flagged as confidential,
// and any status other than 200 raises an error instead of returning the body.
std::string TPixCDPSPItau::EnviarCSR(const std::string& url, const std::string& csr) {
  Http().requestBody = csr;
  Http().mimeType = "text/plain";
  std::string resposta;
  int code = 0;
  fpCorpoSigiloso = true;
  try {
    TransmitirHttp("POST", url, resposta, code);
  } catch (...) {
    fpCorpoSigiloso = false;
    throw;
  }
  fpCorpoSigiloso = false;
  if (code != 200) ErroHTTP(code, "POST", url);
  return resposta;
}

std::string TPixCDPSPItau::SolicitarCertificado(const std::string& TokenTemporario) {
  std::string url;
  if (Producao()) {
    url = semBarraFinal(Hosts.STS) + "/seguranca/v1/certificado/solicitacao";
  } else {
    // Outside production a new token is fetched even if TokenTemporario is given. In production no
    // token is requested here, so the caller supplies the temporary one or fpToken is used as it
    // stands.
    Autenticar();
    url = semBarraFinal(Hosts.Sandbox) + "/sandboxapi/seguranca/v1/certificado/solicitacao";
  }
  const std::string csr = GerarCertificadoCSR();
  // Autenticar has used the same HTTP object, so it is reset before the new header is added; doing
  // this later would lose the header.
  LimparHTTP();
  Http().requestHeaders.push_back("Authorization:Bearer " + (TokenTemporario.empty() ? fpToken : TokenTemporario));
  return EnviarCSR(url, csr);
}

std::string TPixCDPSPItau::RenovarCertificado() {
  const std::string url = Producao() ? semBarraFinal(Hosts.STS) + "/seguranca/v1/certificado/renovacao"
                                     : semBarraFinal(Hosts.Sandbox) + "/sandboxapi/seguranca/v1/certificado/renovacao";
  // Building the CSR first lets a missing key or receiver field stop the renewal before the
  // request is prepared.
  const std::string csr = GerarCertificadoCSR();
  PrepararHTTP();
  ConfigurarAutenticacao("POST", "/renovacao");
  return EnviarCSR(url, csr);
}
