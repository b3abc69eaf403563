// One-call Pix operations for receivables: configure the Itaú provider from a
// configuration record, then create or read an immediate charge ("cob"), a
// charge with due date ("cobv") or a bare payload location.
//
// Each operation builds its own component and provider, uses them for one
// exchange and frees them. Only Itaú (bank 341) is served: with another bank
// every operation returns empty data without any network call. A provider
// refusal gives empty data or false, never an exception; exceptions of the
// component (invalid key, missing receiver data, transport failures) and the
// payer check pass through.
#pragma once

#include <chrono>
#include <string>

#include "payment/pix/PixCDLoc.h"
#include "payment/pix/PixCDPSPItau.h"

struct TConfiguracaoPix {
  std::string ChavePIX;
  std::string RecebedorNome;
  std::string RecebedorCEP;
  std::string RecebedorCidade;
  std::string RecebedorUF;
  int Ambiente = 0;  // 0 test, 1 production, 2 pre-production
  int TimeOut = 0;   // milliseconds; 0 (or less) = the component's default (TPixCDLoc::kTimeOutPadrao)
  double CodigoBanco = 0;
  std::string ClientID;
  std::string ClientSecret;
  std::string ArqChavePrivada;
  std::string ArqCertificado;
};

struct TCobranca {
  std::string CompradorDocumento;
  std::string CompradorNome;
  std::chrono::year_month_day Vencimento{};
  int DiasPagarAposVenc = 0;
  double ValorOriginal = 0;
  int MultaModaliade = 0;
  double MultaValorPerc = 0;
  int JurosModaliade = 0;
  double JurosValorPerc = 0;
  int DescontoModaliade = 0;
  double DescontoValorPerc = 0;
  int TempoExpiracao = 0;
  bool AlterarValor = false;
  std::string QR_TXID;
  std::string QR_IDLOCATION;
  std::string QR_LOCATION;
};

struct TDadosQrCode {
  std::string idLocation, Location, QrCode, IdTX;
  bool Vazio() const { return idLocation.empty() && Location.empty() && QrCode.empty() && IdTX.empty(); }
};

enum TACBrPIXStatusCobranca {
  stcNENHUM, stcATIVA, stcCONCLUIDA, stcREMOVIDA_PELO_USUARIO_RECEBEDOR, stcREMOVIDA_PELO_PSP
};

struct TDadosPagamento {
  std::string endToEndId;
  double Valor = 0;
  TDateTime DataHora{};
  TACBrPIXStatusCobranca Status = stcNENHUM;
  std::string Retorno;  // the charge as JSON
};

bool PixConfigurarCD(const TConfiguracaoPix& cfg, TPixCDLoc& pixCD, TPixCDPSPItau& psp);
bool PixConfigurarLoc(const TConfiguracaoPix& cfg, TPixCDLoc& pixCD, TPixCDPSPItau& psp);

TDadosQrCode PixGerarCob(const TConfiguracaoPix& cfg, const TCobranca& cob);
TDadosQrCode PixGerarCobV(const TConfiguracaoPix& cfg, const TCobranca& cob);
bool PixCancelarCobV(const TConfiguracaoPix& cfg, const TCobranca& cob);
bool PixConsultarCob(const TConfiguracaoPix& cfg, const TCobranca& cob, TDadosPagamento& pagamento,
                     pix::Charge& cobranca);
TDadosQrCode PixGerarLocation(const TConfiguracaoPix& cfg, const TCobranca& cob);
TDadosQrCode PixConsultarLocation(const TConfiguracaoPix& cfg, const TCobranca& cob);
TDadosQrCode PixQrCodeCobAtiva(const TConfiguracaoPix& cfg, const TCobranca& cob, TPixCDLoc& pixCD);
TDadosQrCode PixQrCodeLocation(const TConfiguracaoPix& cfg, const TCobranca& cob);
