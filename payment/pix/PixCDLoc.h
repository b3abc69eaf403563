// Pix component and provider base: payload locations ("/loc"), charges
// ("/cob", "/cobv"), static and dynamic QR codes, and the log.
//
// TPixCDLoc and a provider (TPixCDPSP) link to each other; every endpoint call
// blocks the calling thread until the HTTP exchange ends or times out. None of
// these objects may be shared between threads.
//
// Secrets (client id and secret, PFX password, tokens) never reach the log,
// an exception text or a file: request headers are logged with the values of
// "Authorization" and "x-sandbox-token" masked, and the bodies exchanged with
// the token and certificate endpoints are not logged.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/pix/http.h"
#include "platform/pix/keys.h"
#include "platform/pix/queryparams.h"
#include "platform/pix/schemas.h"

using TACBrQueryParams = pix::QueryParams;
using TDateTime = std::chrono::system_clock::time_point;

class EACBrPixException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  virtual const char* ClassName() const { return "EACBrPixException"; }
};
class EACBrPixHttpException : public EACBrPixException {
 public:
  using EACBrPixException::EACBrPixException;
  const char* ClassName() const override { return "EACBrPixHttpException"; }
};
class EACBrPSPException : public EACBrPixException {
 public:
  using EACBrPixException::EACBrPixException;
  const char* ClassName() const override { return "EACBrPSPException"; }
};

enum TACBrPixCDAmbienteLoc { ambTeste, ambProducao, ambPreProducao };
enum TACBrPSPScope {
  scCobWrite, scCobRead, scCobVWrite, scCobVRead, scLoteCobVWrite, scLoteCobVRead, scPixWrite, scPixRead,
  scWebhookWrite, scWebhookRead, scPayloadLocationWrite, scPayloadLocationRead
};
enum TACBrPixAPIVersion { ver262 };

class TPixCDPSP;
class TPixCDLoc;

class TACBrPixRecebedor {
 public:
  // Trimmed, accents removed, first 25 characters; a character that cannot be
  // written in a QR code raises EACBrPixException.
  const std::string& Nome() const { return fNome; }
  void setNome(const std::string& v);
  // Trimmed, accents removed, first 15 characters.
  const std::string& Cidade() const { return fCidade; }
  void setCidade(const std::string& v);
  const std::string& CEP() const { return fCEP; }
  void setCEP(const std::string& v);  // digits only
  const std::string& UF() const { return fUF; }
  void setUF(const std::string& v);  // raises the state check's text
  int CodCategoriaComerciante() const { return fMCC; }
  void setCodCategoriaComerciante(int v);  // 0 or 100..9999, else "MCC fora da Faixa, 0100-9999"

 private:
  std::string fNome, fCidade, fCEP, fUF;
  int fMCC = 0;
};

struct TACBrPixDadosAutomacao {
  std::string NomeSoftwareHouse, CNPJSoftwareHouse, NomeAplicacao, VersaoAplicacao;
};

struct TACBrHttpProxy {
  std::string Host, Port, User, Pass;
};

// The Pix component.
class TPixCDLoc {
 public:
  explicit TPixCDLoc(std::string name = "ACBrPixCD1");
  virtual ~TPixCDLoc();
  TPixCDLoc(const TPixCDLoc&) = delete;
  TPixCDLoc& operator=(const TPixCDLoc&) = delete;

  std::string Name;
  TACBrPixRecebedor Recebedor;
  TACBrPixDadosAutomacao DadosAutomacao;
  TACBrHttpProxy Proxy;
  static constexpr int kTimeOutPadrao = 90000;
  int TimeOut = kTimeOutPadrao;  // milliseconds; 0 (or less) = kTimeOutPadrao: no request waits unbounded
  TACBrPixCDAmbienteLoc Ambiente = ambTeste;
  std::string ArqLOG;
  int NivelLog() const { return fNivelLog; }
  void setNivelLog(int n);  // 1..4
  // Offered every log line at or below NivelLog first (lines above it are not
  // produced at all); setting `tratado` keeps it out of ArqLOG.
  std::function<void(const std::string& linha, bool& tratado)> QuandoGravarLog;

  TPixCDPSP* PSP() const { return fPSP; }
  void setPSP(TPixCDPSP* psp);

  // Static QR code with the key of the PSP (which must be linked).
  std::string GerarQRCodeEstatico(double valor, const std::string& infoAdicional = "", const std::string& TxId = "");
  std::string GerarQRCodeEstatico(const std::string& chavePix, double valor, const std::string& infoAdicional = "",
                                  const std::string& TxId = "");
  // Dynamic QR code of a location. TxID and valor are checked and logged; the
  // payload carries neither (a payer reads both from the location).
  std::string GerarQRCodeDinamico(const std::string& location, const std::string& TxID = "", double valor = 0);

  void RegistrarLog(const std::string& linha, int nivel = 1);
  // Logs "<class>: <message>" and throws the exception.
  template <class E>
  [[noreturn]] void Falhar(const E& e) {
    RegistrarLog(std::string(e.ClassName()) + ": " + e.what());
    throw e;
  }

 private:
  friend class TPixCDPSP;
  void linkPSP(TPixCDPSP* psp);
  TPixCDPSP* fPSP = nullptr;
  std::string fPSPClasse;
  int fNivelLog = 1;
};

class TACBrPixEndPoint {
 public:
  TACBrPixEndPoint(TPixCDPSP& owner, std::string endPoint) : fPSP(owner), fEndPoint(std::move(endPoint)) {}
  virtual ~TACBrPixEndPoint() = default;
  const std::string& EndPoint() const { return fEndPoint; }
  pix::Problem Problema;
  virtual void Clear() { Problema.clear(); }

 protected:
  void RegistrarLog(const std::string& linha, int nivel = 1);
  // Fills Problema from an answer that was not the expected one.
  void TratarErro(int resultCode, const std::string& body);
  // Refuses a transaction id that is not 26..35 letters or digits.
  void ValidarTxId(const std::string& txid);
  // Puts a JSON body on the request being prepared (the provider may adjust it).
  void ComCorpo(const std::string& method, std::string& body);
  // Sends the prepared request to this end point. An answer with the
  // expected code is handed to `ler` (a JSON reader); any other answer, or
  // one that does not read, fills Problema. True when the answer was read.
  bool Executar(const std::string& method, int esperado, const std::function<void(const std::string&)>& ler);
  TPixCDPSP& fPSP;
  std::string fEndPoint;
};

class TACBrPixEndPointLoc : public TACBrPixEndPoint {
 public:
  explicit TACBrPixEndPointLoc(TPixCDPSP& owner) : TACBrPixEndPoint(owner, "/loc") {}
  pix::LocationRequest LocSolicitada;
  pix::Location LocCompleta;
  std::string CopiaECola;
  void Clear() override;
  // True on 201; LocCompleta and CopiaECola then hold the location.
  bool CriarLocation(const std::string& TxId);
  // True on 200; an empty id returns false without a request. An id that is
  // not a number raises EACBrPixException.
  bool ConsultarLocation(const std::string& idLocation);
};

// Immediate charges ("/cob") and charges with due date ("/cobv").
class TACBrPixEndPointCobBase : public TACBrPixEndPoint {
 public:
  using TACBrPixEndPoint::TACBrPixEndPoint;
  pix::ChargeRequest CobSolicitada;
  pix::ChargeRevision CobRevisada;
  pix::Charge CobGerada;
  pix::Charge CobCompleta;
  void Clear() override;

 protected:
  bool Criar(const std::string& txid);
  bool Consultar(const std::string& txid, int revisao);
  bool Revisar(const std::string& txid);
};

class TACBrPixEndPointCob : public TACBrPixEndPointCobBase {
 public:
  explicit TACBrPixEndPointCob(TPixCDPSP& owner) : TACBrPixEndPointCobBase(owner, "/cob") {}
  bool CriarCobrancaImediata(const std::string& TxId) { return Criar(TxId); }  // PUT, 201
  bool ConsultarCobrancaImediata(const std::string& TxId, int Revisao = 0) { return Consultar(TxId, Revisao); }
  bool RevisarCobrancaImediata(const std::string& TxId) { return Revisar(TxId); }  // PATCH, 200
};

class TACBrPixEndPointCobV : public TACBrPixEndPointCobBase {
 public:
  explicit TACBrPixEndPointCobV(TPixCDPSP& owner) : TACBrPixEndPointCobBase(owner, "/cobv") {}
  bool CriarCobranca(const std::string& TxId) { return Criar(TxId); }
  bool ConsultarCobranca(const std::string& TxId, int Revisao = 0) { return Consultar(TxId, Revisao); }
  bool RevisarCobranca(const std::string& TxId) { return Revisar(TxId); }
};

// Provider base.
class TPixCDPSP {
 public:
  // `transport` replaces libcurl (e.g. to count exchanges); nullptr = libcurl.
  explicit TPixCDPSP(std::string name = "PSP1", std::shared_ptr<pix::HttpTransport> transport = nullptr);
  virtual ~TPixCDPSP();
  TPixCDPSP(const TPixCDPSP&) = delete;
  TPixCDPSP& operator=(const TPixCDPSP&) = delete;

  std::string Name;
  virtual const char* ClassName() const { return "TPixCDPSP"; }
  TPixCDLoc* ACBrPixCD() const { return fPixCD; }
  void setACBrPixCD(TPixCDLoc* c);

  const std::string& ChavePIX() const { return fChavePIX; }
  void setChavePIX(const std::string& chave);  // "Chave Inválida: %s" when its type is unknown
  pix::KeyType TipoChave() const { return fTipoChave; }
  std::set<TACBrPSPScope> Scopes = {scCobWrite, scCobRead, scPixWrite, scPixRead};
  TACBrPixAPIVersion APIVersion = ver262;
  // CA bundle (PEM file) that the server's certificate must chain to; empty =
  // the system's store. Defaults to the setting TAXPARAMS_PIX_CA_BUNDLE.
  std::string CABundle;

  std::function<void(std::string& url, std::string& method, std::vector<std::string>& headers, std::string& body)>
      QuandoTransmitirHttp;
  std::function<void(const std::string& url, const std::string& method, const std::vector<std::string>& headers,
                     int& resultCode, std::string& body)>
      QuandoReceberRespostaHttp;
  std::function<void(std::string& token, TDateTime& validade)> OnAntesAutenticar;
  std::function<void(const std::string& token, TDateTime validade)> OnDepoisAutenticar;

  bool Autenticado() const { return fpAutenticado; }
  TDateTime ValidadeToken() const { return fpValidadeToken; }
  TACBrPixEndPointLoc& epLoc() { return *fepLoc; }
  TACBrPixEndPointCob& epCob() { return *fepCob; }
  TACBrPixEndPointCobV& epCobV() { return *fepCobV; }
  pix::HttpClient& Http() { return fHttp; }
  bool IsBacen() const { return true; }
  std::vector<std::string> URLPathParams;
  TACBrQueryParams URLQueryParams;

  virtual std::string ObterURLAmbiente(TACBrPixCDAmbienteLoc ambiente);
  virtual void ConfigurarHTTP();
  virtual void ConfigurarProxy();
  virtual void ConfigurarTimeOut();
  virtual void ConfigurarHeaders(const std::string& method, const std::string& url);
  virtual void ConfigurarAutenticacao(const std::string& method, const std::string& endPoint);
  virtual void ConfigurarPathParameters(const std::string& method, const std::string& endPoint) {}
  virtual void ConfigurarQueryParameters(const std::string& method, const std::string& endPoint) {}
  virtual void ConfigurarBody(const std::string& method, const std::string& endPoint, std::string& body) {}
  virtual void LimparHTTP();
  virtual void PrepararHTTP();
  virtual void AcessarEndPoint(const std::string& method, const std::string& endPoint, std::string& respostaHttp,
                               int& resultCode);
  virtual std::string CalcularURLEndPoint(const std::string& method, const std::string& endPoint);
  virtual std::string CalcularEndPointPath(const std::string& method, const std::string& endPoint);
  virtual std::string ScopeToString(TACBrPSPScope s);
  std::string ScopesToString();
  virtual void TransmitirHttp(const std::string& method, const std::string& url, std::string& respostaHttp,
                              int& resultCode);
  virtual void TratarRetornoComErro(int resultCode, const std::string& body, pix::Problem& problema);
  virtual void AtribuirErroHTTPProblema(pix::Problem& problema);
  virtual void Clear();
  virtual void Autenticar();
  virtual void VerificarValidadeToken();
  virtual void RenovarToken();
  virtual void VerificarAutenticacao();

  void RegistrarLog(const std::string& linha, int nivel = 1);
  // "Componente ACBrPSP não atribuido" when no component is linked.
  void VerificarPIXCDAtribuido();

 protected:
  // Internal hooks around each endpoint access.
  std::function<void(TACBrPixEndPoint* ep, std::string& url, std::string& method)> QuandoAcessarEndPoint;
  std::function<void(TACBrPixEndPoint* ep, const std::string& url, const std::string& method, int& resultCode,
                     std::string& body)>
      QuandoReceberRespostaEndPoint;
  template <class E>
  [[noreturn]] void Falhar(const E& e) {
    RegistrarLog(std::string(e.ClassName()) + ": " + e.what());
    throw e;
  }
  std::string fpToken, fpRefreshToken;
  bool fpAutenticado = false;
  TDateTime fpValidadeToken{};
  // While set, request and response bodies stay out of the log (token and
  // certificate endpoints).
  bool fpCorpoSigiloso = false;
  TACBrPixEndPoint* fpEndPointAtual = nullptr;

 private:
  friend class TPixCDLoc;
  friend class TACBrPixEndPoint;
  friend class TACBrPixEndPointLoc;
  friend class TACBrPixEndPointCobBase;
  TPixCDLoc* fPixCD = nullptr;
  std::string fChavePIX;
  pix::KeyType fTipoChave = pix::KeyType::None;
  pix::HttpClient fHttp;
  std::unique_ptr<TACBrPixEndPointLoc> fepLoc;
  std::unique_ptr<TACBrPixEndPointCob> fepCob;
  std::unique_ptr<TACBrPixEndPointCobV> fepCobV;
};

// Provider with client credentials and TLS client certificate.
class TACBrPSPCertificate : public TPixCDPSP {
 public:
  using TPixCDPSP::TPixCDPSP;
  const char* ClassName() const override { return "TACBrPSPCertificate"; }

  // Held XOR-scrambled in memory; a new ClientID or ClientSecret clears the
  // authentication.
  std::string ClientID() const;
  void setClientID(const std::string& v);
  std::string ClientSecret() const;
  void setClientSecret(const std::string& v);
  std::string SenhaPFX() const;
  void setSenhaPFX(const std::string& v);

  // A file name clears the matching content and the reverse.
  const std::string& ArquivoCertificado() const { return fArquivoCertificado; }
  void setArquivoCertificado(const std::string& v) { fArquivoCertificado = v; if (!v.empty()) fCertificado.clear(); }
  const std::string& Certificado() const { return fCertificado; }
  void setCertificado(const std::string& v) { fCertificado = v; if (!v.empty()) fArquivoCertificado.clear(); }
  const std::string& ArquivoChavePrivada() const { return fArquivoChavePrivada; }
  void setArquivoChavePrivada(const std::string& v) { fArquivoChavePrivada = v; if (!v.empty()) fChavePrivada.clear(); }
  const std::string& ChavePrivada() const { return fChavePrivada; }
  void setChavePrivada(const std::string& v) { fChavePrivada = v; if (!v.empty()) fArquivoChavePrivada.clear(); }
  const std::string& ArquivoPFX() const { return fArquivoPFX; }
  void setArquivoPFX(const std::string& v) { fArquivoPFX = v; if (!v.empty()) fPFX.clear(); }
  const std::string& PFX() const { return fPFX; }
  void setPFX(const std::string& v) { fPFX = v; if (!v.empty()) fArquivoPFX.clear(); }

  void ConfigurarHeaders(const std::string& method, const std::string& url) override;

 protected:
  // Whether the certificate and key, or the PFX, go with a request to `url`.
  virtual bool AplicarCertificado(const std::string& url) { return true; }
  virtual bool AplicarPFX(const std::string& url) { return true; }

 private:
  struct Scrambled {
    std::string data, key;
  };
  static void Guardar(Scrambled& s, const std::string& v);
  static std::string Ler(const Scrambled& s);
  Scrambled fClientID, fClientSecret, fSenhaPFX;
  std::string fArquivoCertificado, fCertificado, fArquivoChavePrivada, fChavePrivada, fArquivoPFX, fPFX;
};

// Formats "dd/mm/yyyy hh:nn:ss" in local time.
std::string FormatarDataHora(TDateTime t);
