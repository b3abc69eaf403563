/*
 * Translates a configuration record and a receivable into calls on the Itaú provider, and the
 * bank's answers back into plain records. An operation that contacts the bank passes through
 * PixConfigurarCD, fills the request object of an endpoint, sends it and copies the answer out.
 * Endpoint and request are references into the local provider, so results must be copied before
 * the function returns. PixQrCodeCobAtiva works on the caller's component instead, and
 * PixQrCodeLocation builds its text without any provider.
 */
#include "payment/pix/PixCobranca.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/pix/brcode.h"
#include "platform/pix/keys.h"
#include "platform/pix/text.h"

namespace {

// The code is a double, but 341 is represented exactly, so plain equality works.
bool BancoItau(const TConfiguracaoPix& cfg) { return cfg.CodigoBanco == 341; }

// An amount as the provider takes it (ten integer digits, no sign). A negative
// amount or NaN would go out as nonsense, so it stops before any request.
std::int64_t Dinheiro(double valor, const char* campo) {
  // NaN compares false with everything and would pass both range tests, hence the separate
  // finiteness check.
  if (!std::isfinite(valor) || valor < 0 || valor > 9999999999.99)
    throw EACBrPixException(std::string("Valor inválido em ") + campo);
  return pix::moneyFromDouble(valor);
}

TACBrPixCDAmbienteLoc Ambiente(int a) {
  switch (a) {
    case 1: return ambProducao;
    case 2: return ambPreProducao;
    // An unknown number falls back to test, so a mistyped setting cannot select production.
    default: return ambTeste;
  }
}

std::string Data(std::chrono::year_month_day d) {
  char buf[16];
  // Zero padding gives the ISO form: 5 March 2024 becomes "2024-03-05".
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                static_cast<unsigned>(d.day()));
  return buf;
}

// There is no default label, so a compiler can warn when a new status lacks a case; such a value
// would come out as stcNENHUM.
TACBrPIXStatusCobranca Status(pix::ChargeStatus s) {
  switch (s) {
    case pix::ChargeStatus::Ativa: return stcATIVA;
    case pix::ChargeStatus::Concluida: return stcCONCLUIDA;
    case pix::ChargeStatus::RemovidaPeloUsuarioRecebedor: return stcREMOVIDA_PELO_USUARIO_RECEBEDOR;
    case pix::ChargeStatus::RemovidaPeloPsp: return stcREMOVIDA_PELO_PSP;
    case pix::ChargeStatus::None: break;
  }
  return stcNENHUM;
}

// "2020-09-09T20:15:00.358Z" (or with an offset) as a point in time.
TDateTime Horario(const std::string& s) {
  std::tm tm{};
  int ms = 0;
  // The first 19 characters hold the date and time down to seconds. A shorter or unparsable text
  // returns a default TDateTime, not an error.
  if (s.size() < 19 || !strptime(s.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &tm)) return {};
  std::size_t i = 19;
  // The fraction is cut or padded to three digits: ".5" gives 500 ms and ".3581" gives 358 ms.
  if (i < s.size() && s[i] == '.') {
    int digits = 0;
    for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
      if (digits++ < 3) ms = ms * 10 + (s[i] - '0');
    while (digits++ < 3) ms *= 10;
  }
  long offset = 0;
  // Six characters are needed, as in "-03:00", which gives -10800 seconds; subtracting that below
  // adds three hours and yields UTC. A "Z" leaves the offset at 0.
  if (i < s.size() && (s[i] == '+' || s[i] == '-') && i + 6 <= s.size()) {
    const int hh = std::atoi(s.substr(i + 1, 2).c_str()), mm = std::atoi(s.substr(i + 4, 2).c_str());
    offset = (s[i] == '+' ? 1 : -1) * (hh * 3600L + mm * 60L);
  }
  // timegm reads the fields as UTC; mktime would shift them by the server's own time zone.
  const std::time_t t = timegm(&tm) - offset;
  return std::chrono::system_clock::from_time_t(t) + std::chrono::milliseconds(ms);
}

// Payer of a charge: a name needs a CPF (up to 11 digits) or a CNPJ.
void Devedor(const TCobranca& cob, pix::Debtor& d) {
  const std::string nome = pix::trim(cob.CompradorNome);
  // A blank name means a charge without a payer, even if a document is filled in.
  if (nome.empty()) return;
  d.nome = nome;
  const std::string doc = pix::onlyDigits(cob.CompradorDocumento);
  if (doc.empty()) throw EACBrPixException("Caso o Nome do Devedor seja Informado, é necessário informar CPF ou CNPJ");
  // Punctuation is already gone here, so a formatted CPF counts 11 digits and a CNPJ 14.
  if (doc.size() < 12)
    d.cpf = doc;
  else
    d.cnpj = doc;
}

// The QR data of a charge just created under `txid`.
TDadosQrCode DadosDaCobranca(TPixCDLoc& pixCD, const pix::Charge& c, const std::string& txid) {
  TDadosQrCode r;
  r.QrCode = c.pixCopiaECola;
  // The location nested in loc wins over the top-level one, and it also serves to build the QR
  // text when the bank sent none.
  const std::string location = c.loc.location.empty() ? c.location : c.loc.location;
  if (r.QrCode.empty()) r.QrCode = pixCD.GerarQRCodeDinamico(location);
  // An id of 0 stands for no location id and becomes an empty string, not "0".
  r.idLocation = c.loc.id ? std::to_string(c.loc.id) : std::string();
  r.Location = location;
  r.IdTX = txid;
  return r;
}

}  // namespace

// Returns false for another bank, and callers must then stop, because no provider was attached.
// Receiver, environment and timeout are set in either case. The provider is handed over by
// pointer, so it has to outlive its use through pixCD.
bool PixConfigurarCD(const TConfiguracaoPix& cfg, TPixCDLoc& pixCD, TPixCDPSPItau& psp) {
  pixCD.Recebedor.setNome(cfg.RecebedorNome);
  pixCD.Recebedor.setCEP(cfg.RecebedorCEP);
  pixCD.Recebedor.setCidade(cfg.RecebedorCidade);
  pixCD.Recebedor.setUF(cfg.RecebedorUF);
  bool ok = false;
  if (BancoItau(cfg)) {
    pixCD.setPSP(&psp);
    psp.setChavePIX(cfg.ChavePIX);
    psp.setClientID(cfg.ClientID);
    psp.setClientSecret(cfg.ClientSecret);
    psp.setArquivoChavePrivada(cfg.ArqChavePrivada);
    psp.setArquivoCertificado(cfg.ArqCertificado);
    ok = true;
  }
  pixCD.Ambiente = Ambiente(cfg.Ambiente);
  pixCD.TimeOut = cfg.TimeOut > 0 ? cfg.TimeOut : TPixCDLoc::kTimeOutPadrao;
  return ok;
}

bool PixConfigurarLoc(const TConfiguracaoPix& cfg, TPixCDLoc& pixCD, TPixCDPSPItau& psp) {
  return PixConfigurarCD(cfg, pixCD, psp);
}

TDadosQrCode PixQrCodeCobAtiva(const TConfiguracaoPix& cfg, const TCobranca& cob, TPixCDLoc& pixCD) {
  TDadosQrCode r;
  if (!BancoItau(cfg) || cob.QR_TXID.empty() || cob.QR_LOCATION.empty()) return r;
  r.Location = cob.QR_LOCATION;
  r.idLocation = cob.QR_IDLOCATION;
  r.IdTX = cob.QR_TXID;
  try {
    r.QrCode = pixCD.GerarQRCodeDinamico(cob.QR_LOCATION, cob.QR_TXID);
  } catch (const std::exception&) {
    // A failure to build the text leaves only QrCode empty; location and ids are still returned,
    // so Vazio() is false.
    r.QrCode.clear();
  }
  return r;
}

TDadosQrCode PixGerarCob(const TConfiguracaoPix& cfg, const TCobranca& cob) {
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarCD(cfg, pixCD, psp)) return {};
  TACBrPixEndPointCob& ep = psp.epCob();
  pix::ChargeRequest& req = ep.CobSolicitada;
  req.clear();
  req.chave = psp.ChavePIX();
  req.expiracao = cob.TempoExpiracao;
  req.solicitacaoPagador.clear();
  // Payer and amount are checked before the lookup below, so invalid data throws even when an
  // active charge could be reused.
  Devedor(cob, req.devedor);
  req.original = Dinheiro(cob.ValorOriginal, "ValorOriginal");
  req.modalidadeAlteracao = cob.AlterarValor;

  if (!cob.QR_TXID.empty()) {
    // A charge still active under the stored txid is reused, and the values now in cob are not
    // sent to it. If the lookup fails or the status differs, a new charge is created under a new
    // txid, which the caller finds in IdTX.
    if (ep.ConsultarCobrancaImediata(cob.QR_TXID) && ep.CobCompleta.status == pix::ChargeStatus::Ativa)
      return PixQrCodeCobAtiva(cfg, cob, pixCD);
  }
  const std::string txid = pix::generateTxId();
  if (!ep.CriarCobrancaImediata(txid)) return {};
  return DadosDaCobranca(pixCD, ep.CobGerada, txid);
}

// Unlike PixGerarCob this does not look up a stored txid, so each successful call creates another
// charge.
TDadosQrCode PixGerarCobV(const TConfiguracaoPix& cfg, const TCobranca& cob) {
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarCD(cfg, pixCD, psp)) return {};
  TACBrPixEndPointCobV& ep = psp.epCobV();
  pix::ChargeRequest& req = ep.CobSolicitada;
  req.clear();
  req.chave = psp.ChavePIX();
  req.dueDate = Data(cob.Vencimento);
  req.validadeAposVencimento = cob.DiasPagarAposVenc;
  Devedor(cob, req.devedor);
  req.original = Dinheiro(cob.ValorOriginal, "ValorOriginal");
  // Fine, interest and discount values go through the same range check as the amount, whether the
  // modality makes them a sum or a percentage.
  req.multa = {cob.MultaModaliade, Dinheiro(cob.MultaValorPerc, "MultaValorPerc")};
  req.juros = {cob.JurosModaliade, Dinheiro(cob.JurosValorPerc, "JurosValorPerc")};
  req.desconto.modalidade = cob.DescontoModaliade;
  // Modalities 1 and 2 take a list of dated discounts, the others a single value. Modality 1 with
  // 5.00 gives one entry, dated on the due date.
  if (cob.DescontoModaliade == 1 || cob.DescontoModaliade == 2)
    req.desconto.descontoDataFixa.push_back({Data(cob.Vencimento), Dinheiro(cob.DescontoValorPerc, "DescontoValorPerc")});
  else
    req.desconto.valorPerc = Dinheiro(cob.DescontoValorPerc, "DescontoValorPerc");
  const std::string txid = pix::generateTxId();
  if (!ep.CriarCobranca(txid)) return {};
  return DadosDaCobranca(pixCD, ep.CobGerada, txid);
}

bool PixCancelarCobV(const TConfiguracaoPix& cfg, const TCobranca& cob) {
  // Without a txid there is nothing to cancel, which counts as success even before the bank is
  // checked.
  if (cob.QR_TXID.empty()) return true;
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarCD(cfg, pixCD, psp)) return false;
  TACBrPixEndPointCobV& ep = psp.epCobV();
  // Clearing first keeps the revision down to the status change.
  ep.CobRevisada.clear();
  ep.CobRevisada.status = pix::ChargeStatus::RemovidaPeloUsuarioRecebedor;
  return ep.RevisarCobranca(cob.QR_TXID);
}

bool PixConsultarCob(const TConfiguracaoPix& cfg, const TCobranca& cob, TDadosPagamento& pagamento,
                     pix::Charge& cobranca) {
  // This exit and the one for another bank leave both output parameters untouched.
  if (cob.QR_TXID.empty()) return true;
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarCD(cfg, pixCD, psp)) return false;
  TACBrPixEndPointCob& ep = psp.epCob();
  const bool ok = ep.ConsultarCobrancaImediata(cob.QR_TXID);
  const pix::Charge& c = ep.CobCompleta;
  // The old contents are dropped first, so payment data from an earlier query cannot survive. The
  // record is then filled even when the query returned false, so callers must look at the result
  // as well.
  pagamento = TDadosPagamento{};
  pagamento.Status = Status(c.status);
  pagamento.Retorno = c.writeJson();
  // Payment fields are set only for a concluded charge that lists a payment, and only the first
  // one is read.
  if (c.status == pix::ChargeStatus::Concluida && !c.pix.empty()) {
    // The value is an integer in ten-thousandths: 123400 gives 12.34.
    pagamento.Valor = static_cast<double>(c.pix[0].valor) / 10000.0;
    pagamento.endToEndId = c.pix[0].endToEndId;
    pagamento.DataHora = Horario(c.pix[0].horario);
  }
  cobranca = c;
  return ok;
}

TDadosQrCode PixGerarLocation(const TConfiguracaoPix& cfg, const TCobranca&) {
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarLoc(cfg, pixCD, psp)) return {};
  TACBrPixEndPointLoc& ep = psp.epLoc();
  ep.LocSolicitada.clear();
  const std::string txid = pix::generateTxId();
  if (!ep.CriarLocation(txid)) return {};
  TDadosQrCode r;
  r.QrCode = ep.CopiaECola.empty() ? pixCD.GerarQRCodeDinamico(ep.LocCompleta.location) : ep.CopiaECola;
  r.idLocation = std::to_string(ep.LocCompleta.id);
  r.Location = ep.LocCompleta.location;
  // The txid comes from the bank's answer here, not from the one generated above.
  r.IdTX = ep.LocCompleta.txid;
  return r;
}

TDadosQrCode PixConsultarLocation(const TConfiguracaoPix& cfg, const TCobranca& cob) {
  TPixCDLoc pixCD;
  TPixCDPSPItau psp;
  if (!PixConfigurarLoc(cfg, pixCD, psp)) return {};
  TACBrPixEndPointLoc& ep = psp.epLoc();
  if (!ep.ConsultarLocation(cob.QR_IDLOCATION)) return {};
  TDadosQrCode r;
  // The QR text is rebuilt from the location returned by the bank, not from the one stored in cob.
  r.QrCode = pixCD.GerarQRCodeDinamico(ep.LocCompleta.location);
  r.idLocation = std::to_string(ep.LocCompleta.id);
  r.Location = ep.LocCompleta.location;
  r.IdTX = ep.LocCompleta.txid;
  return r;
}

TDadosQrCode PixQrCodeLocation(const TConfiguracaoPix& cfg, const TCobranca& cob) {
  TDadosQrCode r;
  if (!BancoItau(cfg) || cob.QR_IDLOCATION.empty() || cob.QR_LOCATION.empty()) return r;
  pix::DynamicPayload p;
  p.merchantName = cfg.RecebedorNome;
  p.merchantCity = cfg.RecebedorCidade;
  p.postalCode = cfg.RecebedorCEP;
  p.locationUrl = cob.QR_LOCATION;
  // An empty txid is allowed; a filled one must fit the charge or the static format. It is not
  // part of the payload and is only copied to the result.
  if (!cob.QR_TXID.empty() && !pix::isValidChargeTxId(cob.QR_TXID) && !pix::isValidStaticTxId(cob.QR_TXID))
    throw EACBrPixException("TxId inválido");
  try {
    r.QrCode = pix::buildDynamicPayload(p);
  } catch (const pix::BrCodeError& e) {
    // Rethrown as the component's exception type, so callers need not know the payload builder's
    // own. Here a failure does reach the caller, unlike in PixQrCodeCobAtiva.
    throw EACBrPixException(e.what());
  }
  r.idLocation = cob.QR_IDLOCATION;
  r.Location = cob.QR_LOCATION;
  r.IdTX = cob.QR_TXID;
  return r;
}
