/*
 * Builds static and dynamic Pix QR code payloads and talks to a payment provider's REST API for
 * locations and charges. An endpoint object checks its input, has the provider authenticate and
 * reset the shared HTTP client, adds its path parameters and body, and then sends. The request
 * passes through AcessarEndPoint, which builds the URL, and TransmitirHttp, which runs the
 * exchange; the answer goes back to the endpoint, to be read into a result or into Problema. Since
 * one client and one set of URL parameters serve all endpoints, anything put on a request has to
 * come after PrepararHTTP. Component and provider hold plain pointers to each other, neither
 * owning the other, and the provider's log lines go through the linked component.
 */
#include "payment/pix/PixCDLoc.h"

#include <cstdio>
#include <ctime>
#include <fstream>

#include "platform/pix/brcode.h"
#include "platform/pix/crypto.h"
#include "platform/pix/text.h"

namespace {

// Replaces just the first "%s" and inserts the argument as it is, without reading it as a format:
// the argument "AB%s" in "TxId inválido: %s" gives "TxId inválido: AB%s".
std::string formatar(const char* fmt, const std::string& a) {
  std::string out = fmt;
  const auto p = out.find("%s");
  if (p != std::string::npos) out.replace(p, 2, a);
  return out;
}

// Appends the milliseconds straight after the formatted local time, so a separator has to be part
// of fmt. 12:34:56 and 7 ms with "%H%M%S" gives "123456007". The result of strftime has to fit in
// 64 bytes, terminator included.
std::string horaComMilissegundos(TDateTime t, const char* fmt) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, fmt, &tm);
  char out[80];
  std::snprintf(out, sizeof out, "%s%03d", buf, static_cast<int>(ms));
  return out;
}

// Uses the same money conversion as the static payload, so the log shows the amount that is
// encoded and not the raw double.
std::string valorGeral(double v) { return pix::formatGeneral(pix::moneyFromDouble(v)); }

// Header lines as they may be logged: values of secret headers masked.
std::string cabecalhosParaLog(const std::vector<std::string>& headers) {
  std::string out;
  for (const auto& h : headers) {
    // A line without a colon counts as all name, so it is still compared with the secret names.
    // The comparison ignores case and outer blanks: "Authorization:Bearer abc" is logged as
    // "Authorization: ***".
    const auto colon = h.find(':');
    const std::string name = colon == std::string::npos ? h : h.substr(0, colon);
    const std::string lname = pix::lower(pix::trim(name));
    out += "\n    ";
    if (lname == "authorization" || lname == "x-sandbox-token")
      out += name + ": ***";
    else
      out += h;
  }
  return out;
}

}  // namespace

std::string FormatarDataHora(TDateTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%d/%m/%Y %H:%M:%S", &tm);
  return buf;
}

// ---------------------------------------------------------------- receiver

void TACBrPixRecebedor::setNome(const std::string& v) {
  auto n = pix::normalizeMerchantName(v);
  if (!n) throw EACBrPixException("Nome do Recebedor com caracteres inválidos");
  fNome = *n;
}

void TACBrPixRecebedor::setCidade(const std::string& v) {
  auto c = pix::normalizeMerchantCity(v);
  if (!c) throw EACBrPixException("Cidade do Recebedor com caracteres inválidos");
  fCidade = *c;
}

void TACBrPixRecebedor::setCEP(const std::string& v) { fCEP = pix::onlyDigits(v); }

// checkUF answers with an error text, and an empty text means the state is accepted. The value is
// trimmed and upper-cased before the check, so " sp " is stored as "SP".
void TACBrPixRecebedor::setUF(const std::string& v) {
  const std::string uf = pix::upper(pix::trim(v));
  const std::string erro = pix::checkUF(uf);
  if (!erro.empty()) throw EACBrPixException(erro);
  fUF = uf;
}

// Zero stands for no category and is let through; 1 to 99 and anything above 9999 are refused, so
// 99 raises and 100 (written 0100) passes.
void TACBrPixRecebedor::setCodCategoriaComerciante(int v) {
  if (v != 0 && (v < 100 || v > 9999)) throw EACBrPixException("MCC fora da Faixa, 0100-9999");
  fMCC = v;
}

// ---------------------------------------------------------------- component

TPixCDLoc::TPixCDLoc(std::string name) : Name(std::move(name)) {}

// Only the provider's back pointer is cleared. The provider itself lives on and can be linked to
// another component.
TPixCDLoc::~TPixCDLoc() {
  if (fPSP) fPSP->fPixCD = nullptr;
}

// Clamps instead of refusing: 0 becomes 1 and 9 becomes 4, so level 1 lines, the errors raised
// through Falhar among them, are always let through.
void TPixCDLoc::setNivelLog(int n) { fNivelLog = std::min(4, std::max(1, n)); }

void TPixCDLoc::setPSP(TPixCDPSP* psp) { linkPSP(psp); }

// Unlinks the previous partners on both sides, then links both ways.
void TPixCDLoc::linkPSP(TPixCDPSP* psp) {
  // Linking the same provider again must stop here, otherwise the code below would unlink it first
  // and log a removal.
  if (psp == fPSP) return;
  if (fPSP) {
    RegistrarLog(std::string("Removendo PSP: ") + fPSP->ClassName() + ", Nome: " + fPSP->Name);
    TPixCDPSP* old = fPSP;
    fPSP = nullptr;
    if (old->fPixCD == this) old->fPixCD = nullptr;
  }
  if (psp) {
    // Kept as text because ClassName() is virtual: once the provider's destructor runs, it would
    // answer with the base class name.
    fPSPClasse = psp->ClassName();
    RegistrarLog("Atribuindo PSP: " + fPSPClasse + ", Nome: " + psp->Name);
    // A provider serves one component at a time. Taking it from another component clears that
    // one's pointer too, so that it does not go on using a provider whose log and settings now
    // come from here.
    if (psp->fPixCD && psp->fPixCD != this) psp->fPixCD->fPSP = nullptr;
    psp->fPixCD = this;
  } else {
    RegistrarLog("Atribuindo PSP: Nil");
  }
  fPSP = psp;
}

void TPixCDLoc::RegistrarLog(const std::string& linha, int nivel) {
  // Lines above the chosen level carry request and answer bodies (the payer's
  // CPF among them): they reach neither the event nor the file.
  if (nivel > fNivelLog) return;
  // The event runs before the file is considered, so it sees lines even with ArqLOG empty and can
  // keep a line out of the file by setting tratado.
  bool tratado = false;
  if (QuandoGravarLog) QuandoGravarLog(linha, tratado);
  if (tratado || ArqLOG.empty()) return;
  // Opened in append mode and closed again for each line, so a line is handed over when the call
  // returns and ArqLOG may change between two calls.
  std::ofstream f(ArqLOG, std::ios::app | std::ios::binary);
  if (!f) return;  // the log never stops the work
  f << horaComMilissegundos(std::chrono::system_clock::now(), "%d/%m/%y %H:%M:%S:") << " - " << linha << '\n';
}

// Takes the key from the linked provider and leaves the remaining checks to the overload below.
// Without a provider it raises before anything is read from it.
std::string TPixCDLoc::GerarQRCodeEstatico(double valor, const std::string& infoAdicional, const std::string& TxId) {
  if (!fPSP) Falhar(EACBrPixException("Componente ACBrPSP não atribuido"));
  return GerarQRCodeEstatico(fPSP->ChavePIX(), valor, infoAdicional, TxId);
}

std::string TPixCDLoc::GerarQRCodeEstatico(const std::string& chavePix, double valor, const std::string& infoAdicional,
                                           const std::string& TxId) {
  RegistrarLog("GerarQRCodeEstatico( " + valorGeral(valor) + ", " + chavePix + ", " + infoAdicional + ", " + TxId + " )");
  // Problems are gathered, one per line, so that the caller gets all missing receiver and key data
  // in one exception instead of one per attempt.
  std::string erros;
  if (Recebedor.Nome().empty()) erros += "Nome do Recebedor não informado\n";
  if (Recebedor.Cidade().empty()) erros += "Cidade do Recebedor não informada\n";
  // The trimmed key is both the one checked and the one encoded; outer blanks would otherwise end
  // up in the payload.
  const std::string chave = pix::trim(chavePix);
  if (chave.empty())
    erros += "Chave Pix não informada\n";
  else if (pix::detectKeyType(chave) == pix::KeyType::None)
    erros += "Chave Pix inválida\n";
  if (!erros.empty()) Falhar(EACBrPixException(erros));
  pix::StaticPayload p;
  p.merchantName = Recebedor.Nome();
  p.merchantCity = Recebedor.Cidade();
  p.postalCode = Recebedor.CEP();
  p.merchantCategoryCode = Recebedor.CodCategoriaComerciante();
  p.pixKey = chave;
  p.amount = pix::moneyFromDouble(valor);
  p.additionalInfo = infoAdicional;
  p.txId = TxId;
  std::string payload;
  // Failures of the payload builder are turned into EACBrPixException, so callers need to catch
  // one family only, and Falhar logs them on the way.
  try {
    payload = pix::buildStaticPayload(p);
  } catch (const pix::BrCodeError& e) {
    Falhar(EACBrPixException(e.what()));
  }
  RegistrarLog("   " + payload);
  return payload;
}

std::string TPixCDLoc::GerarQRCodeDinamico(const std::string& location, const std::string& TxID, double valor) {
  std::string linha = "GerarQRCodeDinamico( " + location;
  if (!TxID.empty()) linha += ", " + TxID;
  // Zero means no amount was given, so it is left out of the log line.
  if (valor > 0) linha += ", " + valorGeral(valor);
  RegistrarLog(linha + " )");
  std::string erros;
  if (Recebedor.Nome().empty()) erros += "Nome do Recebedor não informado\n";
  if (Recebedor.Cidade().empty()) erros += "Cidade do Recebedor não informada\n";
  if (!erros.empty()) Falhar(EACBrPixException(erros));
  // An empty TxID is allowed. Otherwise it may follow either the charge or the static rule, and is
  // refused only when it fits neither.
  if (!TxID.empty() && !pix::isValidChargeTxId(TxID) && !pix::isValidStaticTxId(TxID))
    Falhar(EACBrPixException(formatar("TxId inválido: %s", TxID)));
  if (valor < 0) Falhar(EACBrPixException("Valor inválido"));
  pix::DynamicPayload p;
  p.merchantName = Recebedor.Nome();
  p.merchantCity = Recebedor.Cidade();
  p.postalCode = Recebedor.CEP();
  p.merchantCategoryCode = Recebedor.CodCategoriaComerciante();
  p.locationUrl = location;
  std::string payload;
  try {
    payload = pix::buildDynamicPayload(p);
  } catch (const pix::BrCodeError& e) {
    Falhar(EACBrPixException(e.what()));
  }
  RegistrarLog("   " + payload);
  return payload;
}

// ---------------------------------------------------------------- endpoints

void TACBrPixEndPoint::RegistrarLog(const std::string& linha, int nivel) { fPSP.RegistrarLog(linha, nivel); }

// Problema belongs to the endpoint, while the provider fills it, so a derived provider can
// interpret its own error format by overriding TratarRetornoComErro.
void TACBrPixEndPoint::TratarErro(int resultCode, const std::string& body) {
  fPSP.TratarRetornoComErro(resultCode, body, Problema);
}

// Called before PrepararHTTP, so a bad id costs no authentication or request. An id with
// unprintable characters is shown as "?" to keep them out of the exception text and the log.
void TACBrPixEndPoint::ValidarTxId(const std::string& txid) {
  if (!pix::isValidChargeTxId(txid))
    fPSP.Falhar(EACBrPixException(formatar("TxId inválido: %s", pix::isPrintableAscii(txid) ? txid : "?")));
}

// ConfigurarBody gets the body by reference and may rewrite it, so it has to run before the text
// is copied to the client. Call this after PrepararHTTP, which resets the client.
void TACBrPixEndPoint::ComCorpo(const std::string& method, std::string& body) {
  fPSP.ConfigurarBody(method, fEndPoint, body);
  fPSP.Http().requestBody = body;
  fPSP.Http().mimeType = "application/json";
}

// Common last step of the endpoint calls. Only an exact match of the code counts as success: a 200
// where 201 is expected fills Problema and returns false. The code and body compared here are
// those left by the response events, which may have changed them. Transport failures are not
// turned into false; they leave as exceptions.
bool TACBrPixEndPoint::Executar(const std::string& method, int esperado,
                                const std::function<void(const std::string&)>& ler) {
  std::string resposta;
  int code = 0;
  // Tells the endpoint hooks which endpoint is calling; AcessarEndPoint sets it back to null when
  // it finishes.
  fPSP.fpEndPointAtual = this;
  fPSP.AcessarEndPoint(method, fEndPoint, resposta, code);
  if (code != esperado) {
    TratarErro(code, resposta);
    return false;
  }
  try {
    // JSON errors from the reader are treated as an error answer. Other exceptions pass through to
    // the caller.
    ler(resposta);
  } catch (const nlohmann::json::exception&) {
    TratarErro(code, resposta);
    return false;
  }
  return true;
}

// Empties results only. LocSolicitada is the caller's input and has to survive, since
// CriarLocation calls this while a request is under way.
void TACBrPixEndPointLoc::Clear() {
  TACBrPixEndPoint::Clear();
  LocCompleta.clear();
  CopiaECola.clear();
}

bool TACBrPixEndPointLoc::CriarLocation(const std::string& TxId) {
  RegistrarLog("CriarLocation( " + TxId + " )", 2);
  std::string body = LocSolicitada.writeJson();
  // Detects a request with nothing filled in: "{}" without its braces is blank, so the default
  // body is sent, while {"tipoCob":"cobv"} keeps its text and goes out unchanged.
  std::string semChaves;
  for (char c : body)
    if (c != '{' && c != '}') semChaves += c;
  if (pix::trim(semChaves).empty()) body = "{\"tipoCob\" : \"cob\"}";
  fPSP.PrepararHTTP();
  ComCorpo("POST", body);
  // Old results go before sending, so that after a failed call nobody takes an earlier location
  // for the new one.
  Clear();
  if (!Executar("POST", 201, [this](const std::string& r) { LocCompleta.readJson(r); })) return false;
  TPixCDLoc* pixCD = fPSP.ACBrPixCD();
  // The receiver's name and city are tested first because GerarQRCodeDinamico raises without them,
  // which would log an error for a location that was created properly.
  if (CopiaECola.empty() && pixCD && !LocCompleta.location.empty() && !pixCD->Recebedor.Nome().empty() &&
      !pixCD->Recebedor.Cidade().empty()) {
    // By now the provider has created the location, so a failure to build the QR code must not
    // turn the result into false. The caller sees an empty CopiaECola instead.
    try {
      CopiaECola = pixCD->GerarQRCodeDinamico(LocCompleta.location);
    } catch (const std::exception&) {
      CopiaECola.clear();
    }
  }
  return true;
}

bool TACBrPixEndPointLoc::ConsultarLocation(const std::string& idLocation) {
  RegistrarLog("ConsultarLocation( " + idLocation + " )", 2);
  // Returns before Clear, so the results of an earlier call are still there after an empty id.
  if (idLocation.empty()) return false;
  // The id becomes part of the URL path. Comparing it with its own digits refuses any other
  // character: "12a" reduces to "12" and differs. More than 19 digits is refused too.
  if (pix::onlyDigits(idLocation) != idLocation || idLocation.size() > 19)
    fPSP.Falhar(EACBrPixException(formatar("idLocation inválido: %s", pix::isPrintableAscii(idLocation) ? idLocation : "?")));
  // This also empties CopiaECola, which a query does not fill again; only CriarLocation does.
  Clear();
  fPSP.PrepararHTTP();
  fPSP.URLPathParams.push_back(idLocation);
  return Executar("GET", 200, [this](const std::string& r) { LocCompleta.readJson(r); });
}

// The requests CobSolicitada and CobRevisada are left alone, so a caller can correct and resend
// them after a failure.
void TACBrPixEndPointCobBase::Clear() {
  TACBrPixEndPoint::Clear();
  CobGerada.clear();
  CobCompleta.clear();
}

// Creates a charge under an id chosen by the caller, hence PUT with the id in the path. The answer
// goes to CobGerada, and CobCompleta is emptied as well.
bool TACBrPixEndPointCobBase::Criar(const std::string& txid) {
  // substr(1) drops the leading slash of the endpoint, so "/cobv" is logged as "Criarcobv( ... )".
  // An endpoint name must therefore not be empty.
  RegistrarLog("Criar" + fEndPoint.substr(1) + "( " + txid + " )", 2);
  ValidarTxId(txid);
  std::string body = CobSolicitada.writeJson();
  fPSP.PrepararHTTP();
  // Has to follow PrepararHTTP, whose LimparHTTP empties URLPathParams.
  fPSP.URLPathParams.push_back(txid);
  ComCorpo("PUT", body);
  Clear();
  return Executar("PUT", 201, [this](const std::string& r) { CobGerada.readJson(r); });
}

bool TACBrPixEndPointCobBase::Consultar(const std::string& txid, int revisao) {
  RegistrarLog("Consultar" + fEndPoint.substr(1) + "( " + txid + ", " + std::to_string(revisao) + " )", 2);
  ValidarTxId(txid);
  Clear();
  fPSP.PrepararHTTP();
  fPSP.URLPathParams.push_back(txid);
  // Revision 0 or less sends no parameter, so the request names no particular revision.
  if (revisao > 0) fPSP.URLQueryParams.setValue("revisao", std::to_string(revisao));
  return Executar("GET", 200, [this](const std::string& r) { CobCompleta.readJson(r); });
}

// Sends CobRevisada as a PATCH and reads the answer into CobGerada, the same place Criar uses, so
// the charge from the creation is replaced.
bool TACBrPixEndPointCobBase::Revisar(const std::string& txid) {
  RegistrarLog("Revisar" + fEndPoint.substr(1) + "( " + txid + " )", 2);
  ValidarTxId(txid);
  std::string body = CobRevisada.writeJson();
  fPSP.PrepararHTTP();
  fPSP.URLPathParams.push_back(txid);
  ComCorpo("PATCH", body);
  Clear();
  return Executar("PATCH", 200, [this](const std::string& r) { CobGerada.readJson(r); });
}

// ---------------------------------------------------------------- provider

TPixCDPSP::TPixCDPSP(std::string name, std::shared_ptr<pix::HttpTransport> transport)
    : Name(std::move(name)),
      fHttp(std::move(transport)),
      fepLoc(std::make_unique<TACBrPixEndPointLoc>(*this)),
      fepCob(std::make_unique<TACBrPixEndPointCob>(*this)),
      fepCobV(std::make_unique<TACBrPixEndPointCobV>(*this)) {
  if (const char* ca = std::getenv("TAXPARAMS_PIX_CA_BUNDLE")) CABundle = ca;
  // The client reports level first and text second, the reverse of RegistrarLog. The lambda holds
  // this, which stays valid because the client is a member and the provider cannot be copied.
  fHttp.setLog([this](int nivel, const std::string& linha) { RegistrarLog(linha, nivel); });
}

TPixCDPSP::~TPixCDPSP() {
  if (fPixCD) {
    // The derived part is gone by now: the class name was kept when linking.
    fPixCD->RegistrarLog("Removendo PSP: " + fPixCD->fPSPClasse + ", Nome: " + Name);
    fPixCD->fPSP = nullptr;
  }
}

// Changes no pointer itself: both directions go through the component's linkPSP, so the two sides
// cannot disagree. Passing null only unlinks.
void TPixCDPSP::setACBrPixCD(TPixCDLoc* c) {
  if (c == fPixCD) return;
  if (fPixCD) fPixCD->setPSP(nullptr);
  if (c) c->setPSP(this);
}

// Key and type change together and only after the check, so a refused key leaves the former pair
// intact. With no key set yet, blank text equals the stored value and returns without an error.
void TPixCDPSP::setChavePIX(const std::string& chave) {
  const std::string k = pix::trim(chave);
  if (k == fChavePIX) return;
  const pix::KeyType t = pix::detectKeyType(k);
  if (t == pix::KeyType::None)
    throw EACBrPixException(formatar("Chave Inválida: %s", pix::isPrintableAscii(chave) ? chave : "?"));
  fChavePIX = k;
  fTipoChave = t;
}

// Without a linked component the line is dropped; level filtering and the file are the component's
// business.
void TPixCDPSP::RegistrarLog(const std::string& linha, int nivel) {
  if (fPixCD) fPixCD->RegistrarLog(linha, nivel);
}

void TPixCDPSP::VerificarPIXCDAtribuido() {
  if (!fPixCD) throw EACBrPixException("Componente ACBrPSP não atribuido");
}

// The base knows no server address, so a usable provider has to override this; otherwise the first
// URL calculation raises. Each replace fills the first "%s" still left, so the method name must
// come before the class name.
std::string TPixCDPSP::ObterURLAmbiente(TACBrPixCDAmbienteLoc) {
  std::string msg = "Método %s não implementado na Classe %s";
  msg.replace(msg.find("%s"), 2, "ObterURLAmbiente");
  msg.replace(msg.find("%s"), 2, ClassName());
  Falhar(EACBrPixHttpException(msg));
}

void TPixCDPSP::ConfigurarHTTP() {
  RegistrarLog("ConfigurarHTTP", 3);
  ConfigurarProxy();
  ConfigurarTimeOut();
}

void TPixCDPSP::ConfigurarProxy() {
  RegistrarLog("ConfigurarProxy", 4);
  pix::ProxySettings& p = fHttp.proxy;
  // Reset on each request, so a proxy removed from the component, or a component unlinked since,
  // leaves no old settings behind.
  p = {};
  if (!fPixCD) return;
  p.host = fPixCD->Proxy.Host;
  // atoi gives 0 for an empty or non-numeric port.
  p.port = std::atoi(fPixCD->Proxy.Port.c_str());
  p.user = fPixCD->Proxy.User;
  p.pass = fPixCD->Proxy.Pass;
}

void TPixCDPSP::ConfigurarTimeOut() {
  RegistrarLog("ConfigurarTimeOut", 4);
  fHttp.timeoutMs = fPixCD && fPixCD->TimeOut > 0 ? fPixCD->TimeOut : TPixCDLoc::kTimeOutPadrao;
}

// Adds to the headers already on the client, so overrides should call it and then add their own.
// The CA bundle is copied for each request, so a change to CABundle counts from the next one.
void TPixCDPSP::ConfigurarHeaders(const std::string& method, const std::string& url) {
  RegistrarLog("ConfigurarHeaders( " + method + ", " + url + " )", 3);
  fHttp.requestHeaders.push_back("Accept-Encoding: gzip, compress, deflate");
  fHttp.tls.caBundleFile = CABundle;
}

void TPixCDPSP::ConfigurarAutenticacao(const std::string& method, const std::string& endPoint) {
  RegistrarLog("ConfigurarAutenticacao( " + method + ", " + endPoint + " )", 3);
  // An empty token adds no header, as with a provider that needs none. The header is placed first,
  // ahead of any an endpoint has added.
  if (!fpToken.empty()) fHttp.requestHeaders.insert(fHttp.requestHeaders.begin(), "Authorization:Bearer " + fpToken);
}

void TPixCDPSP::LimparHTTP() {
  RegistrarLog("LimparHTTP", 3);
  fHttp.clear();
  URLPathParams.clear();
  URLQueryParams.clear();
}

// Starts each endpoint request. Authentication comes before the reset because an override of
// Autenticar may use the same client and parameters for its own exchange, and its leftovers must
// not reach the request that follows.
void TPixCDPSP::PrepararHTTP() {
  RegistrarLog("PrepararHTTP", 3);
  if (!fPixCD) Falhar(EACBrPixException("Componente ACBrPSP não atribuido"));
  VerificarAutenticacao();
  LimparHTTP();
}

void TPixCDPSP::AcessarEndPoint(const std::string& method, const std::string& endPoint, std::string& respostaHttp,
                                int& resultCode) {
  RegistrarLog("AcessarEndPoint( " + method + ", " + endPoint + " )", 2);
  // The token header is set here and not in TransmitirHttp, so a direct call to TransmitirHttp
  // carries no token unless the caller adds one.
  ConfigurarAutenticacao(method, endPoint);
  std::string url = CalcularURLEndPoint(method, endPoint);
  std::string metodo = method;
  if (QuandoAcessarEndPoint) {
    RegistrarLog("ChamarEventoQuandoAcessarEndPoint( " + endPoint + ", " + url + ", " + metodo + " )", 3);
    // Copies are kept because the hook changes url and metodo in place; they serve only to log
    // what was altered.
    const std::string u0 = url, m0 = metodo;
    QuandoAcessarEndPoint(fpEndPointAtual, url, metodo);
    if (url != u0) RegistrarLog("  URL modificada: " + u0 + " -> " + url, 3);
    if (metodo != m0) RegistrarLog("  Method modificado: " + m0 + " -> " + metodo, 3);
  }
  TransmitirHttp(metodo, url, respostaHttp, resultCode);
  if (QuandoReceberRespostaEndPoint) {
    RegistrarLog("ChamarEventoQuandoReceberRespostaEndPoint( " + endPoint + ", " + url + ", " + metodo + ", " +
                     std::to_string(resultCode) + " )",
                 3);
    const int c0 = resultCode;
    const std::string b0 = respostaHttp;
    // Runs after the public response event in TransmitirHttp, so it has the last word on the code
    // and body that Executar judges.
    QuandoReceberRespostaEndPoint(fpEndPointAtual, url, metodo, resultCode, respostaHttp);
    if (c0 != resultCode)
      RegistrarLog("  ResultCode modificado: " + std::to_string(c0) + " -> " + std::to_string(resultCode), 3);
    if (b0 != respostaHttp) RegistrarLog("  RespostaHttp Modificada:\n" + respostaHttp, 3);
  }
  RegistrarLog("  ResultCode:" + std::to_string(resultCode), 2);
  fpEndPointAtual = nullptr;
}

std::string TPixCDPSP::CalcularEndPointPath(const std::string&, const std::string& endPoint) {
  return pix::trim(endPoint);
}

std::string TPixCDPSP::CalcularURLEndPoint(const std::string& method, const std::string& endPoint) {
  // Both hooks must run before the parameters are read below, since overrides may add path or
  // query values in them.
  ConfigurarPathParameters(method, endPoint);
  ConfigurarQueryParameters(method, endPoint);
  const TACBrPixCDAmbienteLoc amb = fPixCD ? fPixCD->Ambiente : ambTeste;
  // Trailing slashes of the base are cut because endpoints begin with one: base "B/", endpoint
  // "/cob" and path parameter "T1" give "B/cob/T1", followed by "?" and the query if there is one.
  // Without a component the test environment is used.
  std::string url = pix::trimRight(ObterURLAmbiente(amb), '/') + CalcularEndPointPath(method, endPoint);
  for (const auto& p : URLPathParams) url += "/" + pix::trimRight(pix::urlEncode(p), '/');
  if (!URLQueryParams.empty()) url += "?" + URLQueryParams.asURL();
  RegistrarLog("CalcularURLEndPoint( " + method + ", " + endPoint + " ): " + url, 4);
  return url;
}

std::string TPixCDPSP::ScopeToString(TACBrPSPScope s) {
  // Indexed by the enum value, so the order must match TACBrPSPScope exactly: scCobVRead is 3 and
  // gives "cobv.read". A new scope needs its text at the same position.
  static const char* kTextos[] = {"cob.write",     "cob.read",      "cobv.write",   "cobv.read",
                                  "lotecobv.write", "lotecobv.read", "pix.write",    "pix.read",
                                  "webhook.write", "webhook.read",  "payloadlocation.write", "payloadlocation.read"};
  return kTextos[s];
}

// Scopes is an ordered set, so the texts follow the enum order whatever the order of insertion.
// The default gives "cob.write cob.read pix.write pix.read".
std::string TPixCDPSP::ScopesToString() {
  std::string out;
  for (auto s : Scopes) out += (out.empty() ? "" : " ") + ScopeToString(s);
  return out;
}

void TPixCDPSP::TransmitirHttp(const std::string& method, const std::string& url, std::string& respostaHttp,
                               int& resultCode) {
  RegistrarLog("TransmitirHttp( " + method + ", " + url + " )", 2);
  // Proxy, timeout, headers and TLS are set before the event, so QuandoTransmitirHttp sees the
  // headers complete and its changes are not overwritten.
  ConfigurarHTTP();
  ConfigurarHeaders(method, url);
  std::string u = url, m = method;
  if (QuandoTransmitirHttp) {
    RegistrarLog("ChamarEventoQuandoTransmitirHttp( " + u + ", " + m + " )", 3);
    const std::string u0 = u, m0 = m, b0 = fHttp.requestBody;
    QuandoTransmitirHttp(u, m, fHttp.requestHeaders, fHttp.requestBody);
    if (u != u0) RegistrarLog("  URL modificada: " + u0 + " -> " + u, 3);
    if (m != m0) RegistrarLog("  Method modificado: " + m0 + " -> " + m, 3);
    if (b0 != fHttp.requestBody && !fpCorpoSigiloso) RegistrarLog("  Body Modificado:\n" + fHttp.requestBody, 3);
  }
  // Logged after the event, so the log shows the headers and body as they are sent.
  RegistrarLog("  Req.Headers:" + cabecalhosParaLog(fHttp.requestHeaders), 3);
  if (!fpCorpoSigiloso && !fHttp.requestBody.empty()) RegistrarLog("  Req.Body:\n" + fHttp.requestBody, 3);
  try {
    fHttp.send(m, u);
  } catch (const pix::HttpError& e) {
    RegistrarLog(std::string("  Sock.LastError: ") + e.what(), 4);
    Falhar(EACBrPixHttpException(e.what()));
  }
  resultCode = fHttp.resultCode;
  respostaHttp = fHttp.responseBody;
  RegistrarLog("  ResultCode: " + std::to_string(resultCode) + " - " + fHttp.resultText, 2);
  RegistrarLog("  Resp.Headers:" + cabecalhosParaLog(fHttp.responseHeaders), 4);
  if (!fpCorpoSigiloso) RegistrarLog("Resp.Body:\n" + respostaHttp, 3);
  if (QuandoReceberRespostaHttp) {
    RegistrarLog("ChamarEventoQuandoReceberRespostaHttp( " + u + ", " + m + ", " + std::to_string(resultCode) + " )", 3);
    const int c0 = resultCode;
    const std::string b0 = respostaHttp;
    // The event changes the caller's code and body, while fHttp keeps what the server sent.
    QuandoReceberRespostaHttp(u, m, fHttp.responseHeaders, resultCode, respostaHttp);
    if (c0 != resultCode)
      RegistrarLog("  ResultCode modificado: " + std::to_string(c0) + " -> " + std::to_string(resultCode), 3);
    if (b0 != respostaHttp && !fpCorpoSigiloso) {
      RegistrarLog("  RespostaHttp Original:\n" + b0, 4);
      RegistrarLog("  RespostaHttp Modificada:\n" + respostaHttp, 3);
    }
  }
}

void TPixCDPSP::TratarRetornoComErro(int resultCode, const std::string& body, pix::Problem& problema) {
  RegistrarLog("TratarRetornoComErro( " + std::to_string(resultCode) + " )", 3);
  // Dropping the flag makes the next PrepararHTTP authenticate again. The refused call itself is
  // not repeated; that is up to the caller.
  if (resultCode == 401) fpAutenticado = false;
  problema.clear();
  if (!pix::trim(body).empty()) {
    try {
      problema.readJson(body);
    } catch (const nlohmann::json::exception&) {
      // not a problem document: the raw text fills the detail below
    }
  }
  // A problem that brought its own detail is kept as read. Otherwise the gaps are filled from the
  // exchange, which also covers an empty body and one that is not JSON.
  if (problema.detail.empty()) AtribuirErroHTTPProblema(problema);
}

// Fills only fields that are still unset, and takes them from fHttp, so the values are the
// server's and not those altered by events.
void TPixCDPSP::AtribuirErroHTTPProblema(pix::Problem& problema) {
  if (problema.status == 0) problema.status = fHttp.resultCode;
  if (problema.title.empty()) problema.title = fHttp.resultText;
  if (problema.detail.empty()) problema.detail = fHttp.responseBody;
}

// Resets the request and the endpoints' results. The link, the Pix key and the authentication
// stay.
void TPixCDPSP::Clear() {
  LimparHTTP();
  fepLoc->Clear();
  fepCob->Clear();
  fepCobV->Clear();
}

// The base does no token exchange and only marks itself authenticated. An override has to set
// fpToken, fpValidadeToken and the flag itself.
void TPixCDPSP::Autenticar() {
  RegistrarLog("Autenticar", 3);
  fpAutenticado = true;
}

void TPixCDPSP::VerificarValidadeToken() {
  // A default time point means no expiry is known, and such a token is never renewed by time.
  if (fpValidadeToken != TDateTime{} && std::chrono::system_clock::now() > fpValidadeToken) RenovarToken();
}

// Goes straight to Autenticar without asking OnAntesAutenticar, so a manual token that runs out
// while the flag is set is replaced by the provider's own authentication.
void TPixCDPSP::RenovarToken() {
  RegistrarLog("RenovarToken", 3);
  Autenticar();
  if (OnDepoisAutenticar) OnDepoisAutenticar(fpToken, fpValidadeToken);
}

void TPixCDPSP::VerificarAutenticacao() {
  if (!fpAutenticado) {
    std::string token;
    TDateTime validade{};
    if (OnAntesAutenticar) OnAntesAutenticar(token, validade);
    // The token goes into a request header: one line of printable text.
    if (!pix::isPrintableAscii(token)) Falhar(EACBrPixException("Token da autenticação manual inválido"));
    // A manual token counts only together with its expiry; with either one missing the provider
    // authenticates by itself.
    if (!token.empty() && validade != TDateTime{}) {
      fpToken = token;
      fpValidadeToken = validade;
      fpAutenticado = true;
      RegistrarLog("Efetuada autenticação manual - Validade: " + FormatarDataHora(validade), 2);
    } else {
      Autenticar();
      if (OnDepoisAutenticar) OnDepoisAutenticar(fpToken, fpValidadeToken);
    }
  }
  // Also runs right after authenticating, so a manual token handed over already expired is renewed
  // before the request goes out.
  VerificarValidadeToken();
}

// ---------------------------------------------------------------- certificate provider

void TACBrPSPCertificate::Guardar(Scrambled& s, const std::string& v) {
  const auto now = std::chrono::system_clock::now();
  s.key = horaComMilissegundos(now, "%H%M%S");
  s.data = pix::xorScramble(v, s.key);
}

std::string TACBrPSPCertificate::Ler(const Scrambled& s) { return pix::xorScramble(s.data, s.key); }

std::string TACBrPSPCertificate::ClientID() const { return Ler(fClientID); }
std::string TACBrPSPCertificate::ClientSecret() const { return Ler(fClientSecret); }
std::string TACBrPSPCertificate::SenhaPFX() const { return Ler(fSenhaPFX); }

void TACBrPSPCertificate::setClientID(const std::string& v) {
  // Setting the same value again keeps the current authentication, so repeating a configuration
  // does not force a new token.
  if (v == ClientID()) return;
  Guardar(fClientID, v);
  fpAutenticado = false;
}

void TACBrPSPCertificate::setClientSecret(const std::string& v) {
  if (v == ClientSecret()) return;
  Guardar(fClientSecret, v);
  fpAutenticado = false;
}

// Unlike the client id and secret, the password leaves the authentication as it is; it is read
// again for each request in ConfigurarHeaders.
void TACBrPSPCertificate::setSenhaPFX(const std::string& v) {
  if (v == SenhaPFX()) return;
  Guardar(fSenhaPFX, v);
}

void TACBrPSPCertificate::ConfigurarHeaders(const std::string& method, const std::string& url) {
  TPixCDPSP::ConfigurarHeaders(method, url);
  pix::TlsSettings& tls = Http().tls;
  // Emptied first because the client is reused: if the Aplicar hooks decline this URL, no
  // certificate from an earlier request may go along.
  tls.certificate.clear();
  tls.privateKey.clear();
  tls.pfx.clear();
  tls.password.clear();
  tls.certificateType = "PEM";
  tls.privateKeyType = "PEM";
  // Content held in memory wins over the file. PEM text is converted and anything else is taken to
  // be DER already, so the type always ends up as "DER".
  auto conteudo = [](const std::string& texto, const std::string& arquivo, std::string& tipo) -> std::string {
    std::string dados = !texto.empty() ? texto : pix::readFile(arquivo);
    if (pix::isPem(dados)) dados = pix::pemToDer(dados);
    tipo = "DER";
    return dados;
  };
  try {
    // A PFX takes precedence over a separate certificate and key. If AplicarPFX declines the URL,
    // the method returns without trying the pair, so the request carries no client certificate.
    if (!fPFX.empty() || !fArquivoPFX.empty()) {
      if (!AplicarPFX(url)) return;
      tls.pfx = !fPFX.empty() ? fPFX : pix::readFile(fArquivoPFX);
      tls.password = SenhaPFX();
      RegistrarLog("  Certificado PFX: " + (fArquivoPFX.empty() ? std::string("(conteúdo)") : fArquivoPFX), 4);
      return;
    }
    if (!AplicarCertificado(url)) return;
    if (!fCertificado.empty() || !fArquivoCertificado.empty())
      tls.certificate = conteudo(fCertificado, fArquivoCertificado, tls.certificateType);
    if (!fChavePrivada.empty() || !fArquivoChavePrivada.empty())
      tls.privateKey = conteudo(fChavePrivada, fArquivoChavePrivada, tls.privateKeyType);
    // The one stored password serves the private key here and the PFX above.
    tls.password = SenhaPFX();
    if (!tls.certificate.empty() || !tls.privateKey.empty())
      RegistrarLog("  Certificado: " + (fArquivoCertificado.empty() ? std::string("(conteúdo)") : fArquivoCertificado) +
                       ", Chave Privada: " + (fArquivoChavePrivada.empty() ? std::string("(conteúdo)") : fArquivoChavePrivada),
                   4);
  } catch (const pix::CryptoError& e) {
    Falhar(EACBrPixHttpException(e.what()));
  }
}
