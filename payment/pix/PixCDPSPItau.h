// Itaú provider: OAuth2 client credentials, mutual TLS in production, the
// bank's certificate request and renewal.
//
// Host names are settings (ItauHosts): the caller fills them, or they come
// from the environment (TAXPARAMS_PIX_ITAU_PRODUCAO, TAXPARAMS_PIX_ITAU_SANDBOX,
// TAXPARAMS_PIX_ITAU_STS), else the bank's public hosts.
#pragma once

#include <functional>
#include <string>

#include "payment/pix/PixCDLoc.h"

struct ItauHosts {
  std::string Producao = "https://secure.api.itau";       // Pix receipts API
  std::string Sandbox = "https://devportal.itau.com.br";   // sandbox API, token and certificates
  std::string STS = "https://sts.itau.com.br";             // security token service
  static ItauHosts FromEnvironment();
};

enum TItauTipoCredencial { itcChavePrivada };

class TPixCDPSPItau : public TACBrPSPCertificate {
 public:
  explicit TPixCDPSPItau(std::string name = "PSPItau1", std::shared_ptr<pix::HttpTransport> transport = nullptr);
  const char* ClassName() const override { return "TPixCDPSPItau"; }

  ItauHosts Hosts = ItauHosts::FromEnvironment();
  std::string xCorrelationID;
  std::string SandboxStatusCode;
  // Asked for the private key's PEM/DER text when neither file nor content is set.
  std::function<void(TItauTipoCredencial tipo, std::string& texto)> QuandoNecessitarCredenciais;

  std::string ObterURLAmbiente(TACBrPixCDAmbienteLoc ambiente) override;
  void ConfigurarHeaders(const std::string& method, const std::string& url) override;
  void ConfigurarQueryParameters(const std::string& method, const std::string& endPoint) override;
  void Autenticar() override;

  // Certificate signing request (PEM, SHA-512) for ClientID and the receiver.
  std::string GerarCertificadoCSR();
  // The body of the bank's answer: the signed certificate (and the secret).
  std::string SolicitarCertificado(const std::string& TokenTemporario);
  std::string RenovarCertificado();

 protected:
  bool AplicarCertificado(const std::string& url) override;
  bool AplicarPFX(const std::string&) override { return true; }

 private:
  bool Producao() const;
  std::string EnviarCSR(const std::string& url, const std::string& csr);
  [[noreturn]] void ErroHTTP(int code, const std::string& metodo, const std::string& url);
};
