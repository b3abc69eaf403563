// The one-call charge operations against the loopback PSP, configured the way
// the application configures them: host names and CA bundle from the
// environment, the client's certificate and key from files.
#include <cmath>
#include <cstdlib>

#include "payment/pix/PixCobranca.h"
#include "platform/pix/brcode.h"
#include "tests/payment/pix/pixfixture.h"

using namespace pixtest;
using namespace std::chrono;
using nlohmann::json;
using pixfixture::pki;
using pixfixture::TempDir;

namespace {

// Fixture for every test here. It owns a fresh test PSP, a temporary directory, a bank
// configuration and a charge that is already valid, so a test changes just the field it is about.
// The configuration reaches the PSP through environment variables set in SetUp, and these are
// process-wide, which is why TearDown removes them again.
class PixCobranca : public ::testing::Test {
 protected:
  TestPsp psp{pki()};
  TempDir dir;
  TConfiguracaoPix cfg;
  TCobranca cob;

  void SetUp() override {
    setenv("TAXPARAMS_PIX_ITAU_PRODUCAO", psp.apiHost().c_str(), 1);
    setenv("TAXPARAMS_PIX_ITAU_SANDBOX", psp.sandboxHost().c_str(), 1);
    setenv("TAXPARAMS_PIX_ITAU_STS", psp.stsHost().c_str(), 1);
    // The bundle holds the test CA alone, which is what lets the client accept the loopback
    // servers' certificates.
    setenv("TAXPARAMS_PIX_CA_BUNDLE", dir.write("ca.pem", pki().caCertPem).c_str(), 1);
    cfg.ChavePIX = "11222333000181";
    cfg.RecebedorNome = "Distribuidora Korva Ltda";
    cfg.RecebedorCEP = "74000-000";
    cfg.RecebedorCidade = "Goiânia";
    cfg.RecebedorUF = "GO";
    // 1 sends requests to the api server and 0 to the sandbox server; 341 below is the bank code
    // these operations act on.
    cfg.Ambiente = 1;
    cfg.TimeOut = 10000;
    cfg.CodigoBanco = 341;
    cfg.ClientID = psp.clientId;
    cfg.ClientSecret = psp.clientSecret;
    cfg.ArqChavePrivada = dir.write("cliente.key", pki().clientKeyPem);
    cfg.ArqCertificado = dir.write("cliente.crt", pki().clientCertPem);
    cob.CompradorNome = "Francisco da Silva";
    // Punctuation is left in on purpose: the request bodies are expected to carry the digits
    // alone.
    cob.CompradorDocumento = "123.456.789-09";
    cob.ValorOriginal = 37.0;
    cob.TempoExpiracao = 3600;
    // Shows up as modalidadeAlteracao 1 in an immediate charge; the due-date body expected further
    // down has no such member.
    cob.AlterarValor = true;
    cob.Vencimento = year{2026} / 12 / 31;
    cob.DiasPagarAposVenc = 30;
  }

  void TearDown() override {
    for (const char* v : {"TAXPARAMS_PIX_ITAU_PRODUCAO", "TAXPARAMS_PIX_ITAU_SANDBOX", "TAXPARAMS_PIX_ITAU_STS",
                          "TAXPARAMS_PIX_CA_BUNDLE"})
      unsetenv(v);
  }

  // Counts all three servers, so that a test for "nothing was sent" also notices a token request
  // or a call to the wrong environment.
  std::size_t pedidos() const { return psp.api.requests().size() + psp.sts.requests().size() + psp.sandbox.requests().size(); }

  // Needs at least one earlier api request. Token requests go to the sts server, so the last api
  // body is that of the charge or location call.
  json ultimoCorpo() const { return json::parse(psp.api.requests().back().body); }

  // Expected code for a location, built straight from the configuration. It sets neither amount
  // nor txid, so a result equal to it depends on the receiver and the location alone.
  std::string qrDinamico(const std::string& location) const {
    pix::DynamicPayload p;
    p.merchantName = cfg.RecebedorNome;
    p.merchantCity = cfg.RecebedorCidade;
    p.postalCode = cfg.RecebedorCEP;
    p.locationUrl = location;
    return pix::buildDynamicPayload(p);
  }
};

}  // namespace

TEST_F(PixCobranca, OtherBankGivesEmptyDataWithoutNetwork) {
  cfg.CodigoBanco = 237;
  // The txid and location are filled in so that the empty results below come from the bank code
  // and not from missing input.
  cob.QR_TXID = "7978c0c97ea847e78e8849634473c1f1";
  cob.QR_IDLOCATION = "789";
  cob.QR_LOCATION = "pix.example.com/qr/9d36b84fc70b478fb95c12729b90ca25";
  TDadosPagamento pag;
  pix::Charge c;
  TPixCDLoc pixCD;
  EXPECT_TRUE(PixGerarCob(cfg, cob).Vazio());
  EXPECT_TRUE(PixGerarCobV(cfg, cob).Vazio());
  // False here means the bank is not handled. With bank 341 and no txid the same call returns
  // true, as CancelDueDateCharge checks.
  EXPECT_FALSE(PixCancelarCobV(cfg, cob));
  EXPECT_FALSE(PixConsultarCob(cfg, cob, pag, c));
  EXPECT_TRUE(PixGerarLocation(cfg, cob).Vazio());
  EXPECT_TRUE(PixConsultarLocation(cfg, cob).Vazio());
  EXPECT_TRUE(PixQrCodeCobAtiva(cfg, cob, pixCD).Vazio());
  EXPECT_TRUE(PixQrCodeLocation(cfg, cob).Vazio());
  EXPECT_EQ(pedidos(), 0u);
  // Connections are checked besides requests, because a handshake without a request would leave
  // pedidos() at zero.
  EXPECT_EQ(psp.api.connections() + psp.sts.connections(), 0);
}

TEST_F(PixCobranca, ImmediateChargeIsCreatedUnderANewTxId) {
  const TDadosQrCode r = PixGerarCob(cfg, cob);
  auto put = psp.api.requests().back();
  EXPECT_EQ(put.method, "PUT");
  // The name comes from the certificate presented in the handshake, so this proves that the key
  // and certificate files were loaded and used.
  EXPECT_EQ(put.clientCommonName, "client-id");
  ASSERT_EQ(put.path.rfind("/pix_recebimentos/v2/cob/", 0), 0u);
  // The caller never supplied a txid; the one generated for the call is visible only as the tail
  // of the PUT path.
  const std::string txid = put.path.substr(std::string("/pix_recebimentos/v2/cob/").size());
  EXPECT_TRUE(pix::isValidChargeTxId(txid));
  // Both sides are parsed, so member order and spacing do not matter, while an extra or missing
  // member still fails. 37.0 has to arrive as the text "37.00".
  EXPECT_EQ(json::parse(put.body), json::parse(R"({"calendario":{"expiracao":3600},"devedor":{"cpf":"12345678909","nome":"Francisco da Silva"},
      "valor":{"original":"37.00","modalidadeAlteracao":1},"chave":"11222333000181"})"));
  const json stored = *psp.charge("cob", txid);
  EXPECT_EQ(r.IdTX, txid);
  EXPECT_EQ(r.QrCode, stored["pixCopiaECola"]);
  EXPECT_EQ(r.Location, stored["loc"]["location"]);
  // The PSP sends the id as a JSON number, whereas the result holds it as text.
  EXPECT_EQ(r.idLocation, std::to_string(stored["loc"]["id"].get<long long>()));
}

// Eleven digits make a cpf and fourteen a cnpj, counted after the punctuation is dropped. QR_TXID
// stays empty, so each call creates another charge.
TEST_F(PixCobranca, PayerDocumentByDigitCount) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"123.456.789-09", "cpf", "12345678909"},
      {"11.222.333/0001-81", "cnpj", "11222333000181"},
  };
  for (const auto& [doc, campo, digitos] : cases) {
    cob.CompradorDocumento = doc;
    ASSERT_FALSE(PixGerarCob(cfg, cob).Vazio()) << doc;
    const json devedor = ultimoCorpo()["devedor"];
    EXPECT_EQ(devedor[campo], digitos) << doc;
    // Two members are the document and the name, so cpf and cnpj are never sent together.
    EXPECT_EQ(devedor.size(), 2u) << doc;
  }
  // A blank name leaves the whole devedor object out, even though a document is still set.
  cob.CompradorNome = "  ";
  ASSERT_FALSE(PixGerarCob(cfg, cob).Vazio());
  EXPECT_FALSE(ultimoCorpo().contains("devedor"));

  // Earlier calls have already sent requests, so the check is for an unchanged count and not for
  // zero.
  const std::size_t antes = pedidos();
  cob.CompradorNome = "Francisco da Silva";
  // Not empty as text, yet it has no digits, so it counts as no document at all.
  cob.CompradorDocumento = " ./- ";
  try {
    PixGerarCob(cfg, cob);
    FAIL();
  } catch (const EACBrPixException& e) {
    EXPECT_STREQ(e.what(), "Caso o Nome do Devedor seja Informado, é necessário informar CPF ou CNPJ");
  }
  EXPECT_THROW(PixGerarCobV(cfg, cob), EACBrPixException);
  EXPECT_EQ(pedidos(), antes);
}

TEST_F(PixCobranca, WithoutCopyAndPasteTheQrCodeIsBuiltFromTheLocation) {
  // The PSP now leaves pixCopiaECola out of its answer, which forces the code to be built locally.
  psp.sendCopiaECola = false;
  const TDadosQrCode r = PixGerarCob(cfg, cob);
  ASSERT_FALSE(r.Location.empty());
  EXPECT_EQ(r.QrCode, qrDinamico(r.Location));
}

TEST_F(PixCobranca, ActiveChargeIsReusedAndNothingIsCreated) {
  const std::string txid = "7978c0c97ea847e78e8849634473c1f1";
  // Seeded directly, without a loc member. The location values expected below can therefore only
  // come from cob.
  psp.addCharge("cob", txid, {{"txid", txid}, {"status", "ATIVA"}, {"valor", {{"original", "37.00"}}}});
  cob.QR_TXID = txid;
  cob.QR_IDLOCATION = "789";
  cob.QR_LOCATION = "pix.example.com/qr/9d36b84fc70b478fb95c12729b90ca25";
  const TDadosQrCode r = PixGerarCob(cfg, cob);
  // Still one stored charge: the call looked the txid up with a GET and sent no PUT.
  EXPECT_EQ(psp.chargeCount(), 1u);
  EXPECT_EQ(psp.api.requests().back().method, "GET");
  EXPECT_EQ(r.IdTX, txid);
  EXPECT_EQ(r.idLocation, "789");
  EXPECT_EQ(r.Location, cob.QR_LOCATION);
  EXPECT_EQ(r.QrCode, qrDinamico(cob.QR_LOCATION));

  // A charge that is no longer active gives way to a new one.
  psp.pay(txid, "37.00", "E1234567820200909122120200808008");
  // cob still names the paid charge. Its status is now CONCLUIDA, so a second charge is stored
  // under a fresh txid instead of the old one being reused.
  const TDadosQrCode novo = PixGerarCob(cfg, cob);
  EXPECT_EQ(psp.chargeCount(), 2u);
  EXPECT_NE(novo.IdTX, txid);
}

TEST_F(PixCobranca, DueDateChargeWithFixedDateDiscount) {
  cob.ValorOriginal = 123.45;
  cob.MultaModaliade = 2;
  cob.MultaValorPerc = 2;
  cob.JurosModaliade = 3;
  cob.JurosValorPerc = 1;
  // Discount mode 2 is sent as a list of dated entries, here a single one that takes the due date
  // 2026-12-31 and turns 5 into "5.00".
  cob.DescontoModaliade = 2;
  cob.DescontoValorPerc = 5;
  const TDadosQrCode r = PixGerarCobV(cfg, cob);
  ASSERT_FALSE(r.Vazio());
  auto put = psp.api.requests().back();
  EXPECT_EQ(put.path, "/pix_recebimentos/v2/cobv/" + r.IdTX);
  EXPECT_EQ(json::parse(put.body), json::parse(R"({"calendario":{"dataDeVencimento":"2026-12-31","validadeAposVencimento":30},
      "devedor":{"cpf":"12345678909","nome":"Francisco da Silva"},
      "valor":{"original":"123.45","multa":{"modalidade":2,"valorPerc":"2.00"},"juros":{"modalidade":3,"valorPerc":"1.00"},
               "desconto":{"modalidade":2,"descontoDataFixa":[{"data":"2026-12-31","valorPerc":"5.00"}]}},
      "chave":"11222333000181"})"));
  // When the PSP supplies its own copy-and-paste text, that text is returned and nothing is built
  // from the location.
  EXPECT_EQ(r.QrCode, "COPIA-E-COLA-DO-PSP-" + r.IdTX);

  // Mode 3 carries the percentage directly, with no date list.
  cob.DescontoModaliade = 3;
  ASSERT_FALSE(PixGerarCobV(cfg, cob).Vazio());
  EXPECT_EQ(ultimoCorpo()["valor"]["desconto"], json::parse(R"({"modalidade":3,"valorPerc":"5.00"})"));
}

TEST_F(PixCobranca, CancelDueDateCharge) {
  EXPECT_TRUE(PixCancelarCobV(cfg, cob));  // nothing to cancel
  EXPECT_EQ(pedidos(), 0u);
  const TDadosQrCode r = PixGerarCobV(cfg, cob);
  // The txid has to be copied back by the caller; creating the charge does not store it in cob.
  cob.QR_TXID = r.IdTX;
  EXPECT_TRUE(PixCancelarCobV(cfg, cob));
  auto patch = psp.api.requests().back();
  EXPECT_EQ(patch.method, "PATCH");
  EXPECT_EQ(patch.body, R"({"status":"REMOVIDA_PELO_USUARIO_RECEBEDOR"})");
  EXPECT_EQ((*psp.charge("cobv", r.IdTX))["status"], "REMOVIDA_PELO_USUARIO_RECEBEDOR");
  EXPECT_FALSE(PixCancelarCobV(cfg, cob));  // only an active charge can be revised
}

TEST_F(PixCobranca, ReadChargeAndItsPayment) {
  TDadosPagamento pag;
  pix::Charge c;
  EXPECT_TRUE(PixConsultarCob(cfg, cob, pag, c));  // no txid: nothing to do
  const TDadosQrCode r = PixGerarCob(cfg, cob);
  cob.QR_TXID = r.IdTX;
  ASSERT_TRUE(PixConsultarCob(cfg, cob, pag, c));
  EXPECT_EQ(pag.Status, stcATIVA);
  // Zero until a payment exists: the 37.00 asked for is not reported as paid.
  EXPECT_EQ(pag.Valor, 0);
  // The amount paid differs from the amount charged, so reading 110.0 below shows that Valor comes
  // from the pix entry and not from valor.original.
  psp.pay(r.IdTX, "110.00", "E1234567820200909122120200808008");
  ASSERT_TRUE(PixConsultarCob(cfg, cob, pag, c));
  EXPECT_EQ(pag.Status, stcCONCLUIDA);
  EXPECT_DOUBLE_EQ(pag.Valor, 110.0);
  EXPECT_EQ(pag.endToEndId, "E1234567820200909122120200808008");
  // 2026-12-15T10:30:00.250Z in milliseconds since the epoch, so the fraction of a second must
  // survive parsing.
  EXPECT_EQ(duration_cast<milliseconds>(pag.DataHora.time_since_epoch()).count(), 1797330600250LL);
  EXPECT_EQ(json::parse(pag.Retorno)["txid"], r.IdTX);
  EXPECT_EQ(c.txid, r.IdTX);

  // Well formed but unknown, so the PSP answers 404. The status left by the previous successful
  // read must be reset, or a caller would take the charge for a paid one.
  cob.QR_TXID = "naoexiste0000000000000000000000";
  EXPECT_FALSE(PixConsultarCob(cfg, cob, pag, c));
  EXPECT_EQ(pag.Status, stcNENHUM);
  // Not a txid at all: in a URL it would step out of /cob/. It raises an exception, where a charge
  // that is merely unknown gives false.
  cob.QR_TXID = "../loc";
  EXPECT_THROW(PixConsultarCob(cfg, cob, pag, c), EACBrPixException);
}

TEST_F(PixCobranca, LocationCreatedReadAndRebuilt) {
  const TDadosQrCode r = PixGerarLocation(cfg, cob);
  EXPECT_EQ(r.idLocation, "7716");
  EXPECT_FALSE(r.Location.empty());
  EXPECT_EQ(r.QrCode, qrDinamico(r.Location));
  // A location on its own belongs to no charge yet.
  EXPECT_EQ(r.IdTX, "");
  // Compared as raw text, so the spaces around the colon count as well.
  EXPECT_EQ(psp.api.requests().back().body, "{\"tipoCob\" : \"cob\"}");

  cob.QR_IDLOCATION = r.idLocation;
  const TDadosQrCode lida = PixConsultarLocation(cfg, cob);
  EXPECT_EQ(lida.idLocation, r.idLocation);
  EXPECT_EQ(lida.Location, r.Location);
  EXPECT_EQ(lida.QrCode, r.QrCode);

  // With id and location both known, the code is rebuilt locally, and the request count must not
  // move.
  const std::size_t antes = pedidos();
  cob.QR_LOCATION = r.Location;
  cob.QR_TXID.clear();
  const TDadosQrCode montada = PixQrCodeLocation(cfg, cob);
  EXPECT_EQ(montada.QrCode, r.QrCode);
  EXPECT_EQ(montada.idLocation, r.idLocation);
  EXPECT_EQ(pedidos(), antes);
  // The id is still set, but without the location text there is nothing to encode.
  cob.QR_LOCATION.clear();
  EXPECT_TRUE(PixQrCodeLocation(cfg, cob).Vazio());
  cob.QR_IDLOCATION = "0";
  EXPECT_TRUE(PixConsultarLocation(cfg, cob).Vazio());
}

TEST_F(PixCobranca, ProviderRefusalGivesEmptyData) {
  // Only PUT is refused. Returning nullopt passes other requests, such as the token POST, on to
  // the normal handling, so the failure happens at the charge itself and yields empty data instead
  // of an exception.
  psp.intercept = [](const ServerRequest& r) -> std::optional<ServerResponse> {
    if (r.method == "PUT") return problem(400, "CobOperacaoInvalida", "Cobrança inválida.");
    return std::nullopt;
  };
  EXPECT_TRUE(PixGerarCob(cfg, cob).Vazio());
  EXPECT_TRUE(PixGerarCobV(cfg, cob).Vazio());
}

TEST_F(PixCobranca, SandboxUsesTheSandboxHost) {
  cfg.Ambiente = 0;
  ASSERT_FALSE(PixGerarCob(cfg, cob).Vazio());
  EXPECT_TRUE(psp.api.requests().empty());
  auto sb = psp.sandbox.requests();
  // The token request comes first and the PUT second, hence index 1 below.
  ASSERT_EQ(sb.size(), 2u);
  // The sandbox wants the access token repeated in this header; tok-1 is the first token a fresh
  // PSP issues.
  EXPECT_EQ(sb[1].header("x-sandbox-token"), "tok-1");
  // No client certificate is presented to the sandbox, although the configuration names one.
  EXPECT_EQ(sb[1].clientCommonName, "");
}

// Amounts no charge can have stop before anything is sent (NaN used to go out as
// "-92233720368547758.08").
TEST_F(PixCobranca, AmountsNoChargeCanHaveAreRefusedBeforeAnyRequest) {
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Caso {
    const char* oque;
    // A pointer to member lets one loop spoil a different field in each case.
    double TCobranca::*campo;
    double valor;
    bool imediata;
  };
  const std::vector<Caso> casos = {
      {"negative amount", &TCobranca::ValorOriginal, -0.01, true},
      {"NaN amount", &TCobranca::ValorOriginal, nan, true},
      {"infinite amount", &TCobranca::ValorOriginal, inf, true},
      {"eleven integer digits", &TCobranca::ValorOriginal, 1e11, true},
      {"NaN amount, due date", &TCobranca::ValorOriginal, nan, false},
      {"negative fine", &TCobranca::MultaValorPerc, -2, false},
      {"NaN interest", &TCobranca::JurosValorPerc, nan, false},
      {"negative discount", &TCobranca::DescontoValorPerc, -1, false},
  };
  for (const Caso& c : casos) {
    // A copy for each case, so that one bad value cannot hide behind the one before it.
    TCobranca errada = cob;
    errada.*c.campo = c.valor;
    try {
      c.imediata ? PixGerarCob(cfg, errada) : PixGerarCobV(cfg, errada);
      ADD_FAILURE() << c.oque << ": accepted";
    } catch (const EACBrPixException& e) {
      EXPECT_NE(std::string(e.what()).find("Valor inválido"), std::string::npos) << c.oque << ": " << e.what();
    }
    // Zero also rules out a token request, so the amounts are checked before authentication.
    EXPECT_EQ(pedidos(), 0u) << c.oque;
  }
  cob.ValorOriginal = 0;  // an amount the payer types in
  EXPECT_FALSE(PixGerarCob(cfg, cob).Vazio());
  EXPECT_EQ(ultimoCorpo()["valor"]["original"], "0.00");
}

// No time-out in the configuration is the component's, never "wait for ever".
TEST_F(PixCobranca, TimeOutZeroIsTheComponentsDefault) {
  // 0 and -5 both end up as 90000, while 1500 is kept. The objects are new in each pass, so no
  // earlier value can carry over.
  for (int timeOut : {0, -5, 1500}) {
    cfg.TimeOut = timeOut;
    TPixCDLoc pixCD;
    TPixCDPSPItau itau;
    ASSERT_TRUE(PixConfigurarCD(cfg, pixCD, itau));
    EXPECT_EQ(pixCD.TimeOut, timeOut > 0 ? timeOut : 90000) << timeOut;
  }
}

// A charge answer with numbers outside their fields' range is a read failure.
TEST_F(PixCobranca, ChargeAnswerWithOddNumbersIsNotRead) {
  // Created before the hook is installed, so the txid is a real one and just the later reads are
  // replaced.
  const TDadosQrCode r = PixGerarCob(cfg, cob);
  cob.QR_TXID = r.IdTX;
  std::string resposta;
  // resposta is captured by reference: assigning it in the loop changes the next answer without
  // installing the hook again.
  psp.intercept = [&](const ServerRequest& q) -> std::optional<ServerResponse> {
    if (q.method == "GET") return ServerResponse::json(200, resposta);
    return std::nullopt;
  };
  TDadosPagamento pag;
  pix::Charge c;
  // In order: a revision far beyond any integer, one of 2^32 that would wrap to 0 in 32 bits, a
  // huge payment, a negative amount, a fractional expiry and nested arrays where text belongs.
  for (const std::string& corpo : {std::string(R"({"txid":"a","revisao":1e300,"status":"CONCLUIDA"})"),
                                   std::string(R"({"txid":"a","revisao":4294967296,"status":"CONCLUIDA"})"),
                                   std::string(R"({"txid":"a","status":"CONCLUIDA","pix":[{"valor":1e300}]})"),
                                   std::string(R"({"txid":"a","status":"CONCLUIDA","valor":{"original":-5}})"),
                                   std::string(R"({"txid":"a","status":"CONCLUIDA","calendario":{"expiracao":3600.5}})"),
                                   std::string(R"({"txid":"a","status":"CONCLUIDA","chave":[[[[]]]]})")}) {
    resposta = corpo;
    EXPECT_FALSE(PixConsultarCob(cfg, cob, pag, c)) << corpo;
    // The bodies say CONCLUIDA, so a status taken over before the bad field was met would show
    // here. Both outputs must stay blank.
    EXPECT_EQ(pag.Status, stcNENHUM) << corpo;
    EXPECT_EQ(c.txid, "") << corpo;
  }
}
