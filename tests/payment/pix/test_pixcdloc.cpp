// The Pix component and the Itaú provider against the loopback PSP: token
// request, authentication life cycle, headers, locations, certificates, the
// log, and what never reaches it.
#include <zlib.h>

#include <regex>
#include <thread>

#include "payment/pix/PixCDLoc.h"
#include "payment/pix/PixCDPSPItau.h"
#include "platform/pix/brcode.h"
#include "tests/payment/pix/pixfixture.h"

using namespace pixtest;
using pixfixture::pki;
using pixfixture::TempDir;

namespace {

// Members are destroyed in reverse order: the provider goes first and unlinks itself from pixCD,
// which logs through a handler that appends to linhas. Moving linhas below pixCD or itau would
// leave that handler writing to a destroyed vector.
class PixLoc : public ::testing::Test {
 protected:
  TestPsp psp{pki()};
  TempDir dir;
  std::vector<std::string> linhas;  // outlives the component, which logs while unlinking
  TPixCDLoc pixCD;
  TPixCDPSPItau itau;

  // CsrNeedsItsData calls this again in mid-test to restore the properties, so each step must bear
  // being repeated. The log level and handler are set before setPSP because linking writes a log
  // line that a test looks for.
  void SetUp() override {
    itau.Hosts = {psp.apiHost(), psp.sandboxHost(), psp.stsHost()};
    itau.CABundle = dir.write("ca.pem", pki().caCertPem);
    itau.setClientID(psp.clientId);
    itau.setClientSecret(psp.clientSecret);
    itau.setCertificado(pki().clientCertPem);
    itau.setChavePrivada(pki().clientKeyPem);
    itau.setChavePIX("123e4567-e12b-12d1-a456-426655440000");
    pixCD.Recebedor.setNome("Padaria São João");
    pixCD.Recebedor.setCidade("Goiânia");
    pixCD.Recebedor.setUF("GO");
    pixCD.DadosAutomacao.NomeAplicacao = "Korva ERP";
    pixCD.Ambiente = ambProducao;
    pixCD.TimeOut = 10000;
    pixCD.setNivelLog(4);
    pixCD.QuandoGravarLog = [this](const std::string& l, bool&) { linhas.push_back(l); };
    pixCD.setPSP(&itau);
  }

  // Joins what the handler has received since linhas was last cleared, so a test can search the
  // whole log for one fragment.
  std::string todoLog() const {
    std::string all;
    for (const auto& l : linhas) all += l + "\n";
    return all;
  }
};

std::string gzip(const std::string& s) {
  z_stream z{};
  // Window bits 31 are 15, the largest window, plus 16, which asks zlib for a gzip header and
  // trailer instead of its own format.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // compressBound allows for the zlib wrapper; the extra 64 bytes leave room for the longer gzip
  // one. The single deflate call with Z_FINISH relies on the whole result fitting here, and
  // total_out then trims the unused end.
  std::string out(compressBound(s.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = static_cast<uInt>(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// One call makes two requests on two servers: the token at the sts host, then the location at the
// api host with that token. Both present the client certificate, seen as its common name.
TEST_F(PixLoc, ProductionTokenThenLocationWithClientCertificate) {
  ASSERT_TRUE(itau.epLoc().CriarLocation("TX1"));
  auto tokenReqs = psp.sts.requests();
  ASSERT_EQ(tokenReqs.size(), 1u);
  EXPECT_EQ(tokenReqs[0].path, "/as/token.oauth2");
  EXPECT_EQ(tokenReqs[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // The client secret holds &, =, + and %, which must travel as %26, %3D, %2B and %25. A bare &
  // would end the field early when the server splits the form.
  EXPECT_EQ(tokenReqs[0].body, "grant_type=client_credentials&client_id=client-id&client_secret=s3cr3t%26Itau%3D%2B%25");
  EXPECT_EQ(tokenReqs[0].clientCommonName, "client-id");

  auto api = psp.api.requests();
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].method, "POST");
  EXPECT_EQ(api[0].path, "/pix_recebimentos/v2/loc");
  // The spaces around the colon matter: this is the fixed text sent when LocSolicitada was left
  // empty, unlike the compact JSON written from a filled one.
  EXPECT_EQ(api[0].body, "{\"tipoCob\" : \"cob\"}");
  EXPECT_EQ(api[0].header("Content-Type"), "application/json");
  EXPECT_EQ(api[0].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(api[0].header("Accept-Encoding"), "gzip, compress, deflate");
  // An id made up for the request is a version 4 UUID in upper case and braces: the third group
  // starts with 4 and the fourth with 8, 9, A or B.
  EXPECT_TRUE(std::regex_match(api[0].header("x-correlationID"),
                               std::regex(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\})")));
  EXPECT_FALSE(api[0].hasHeader("x-sandbox-token"));
  EXPECT_EQ(api[0].clientCommonName, "client-id");

  EXPECT_TRUE(itau.Autenticado());
  EXPECT_EQ(itau.epLoc().LocCompleta.id, 7716);
  auto fields = pix::parsePayload(itau.epLoc().CopiaECola);
  ASSERT_TRUE(fields);
  // Field 26 is itself a template and its subfield 25 holds the location, so it has to be parsed a
  // second time. Fields 59 and 60 are the receiver's name and city, stored without accents.
  EXPECT_EQ((*pix::parseTemplate((*fields)["26"]))["25"], itau.epLoc().LocCompleta.location);
  EXPECT_EQ((*fields)["59"], "Padaria Sao Joao");
  EXPECT_EQ((*fields)["60"], "Goiania");
}

TEST_F(PixLoc, LocationRequestWithContentIsSentAsIs) {
  itau.epLoc().LocSolicitada.tipoCob = "cobv";
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  // Filling a single member is enough to replace the default body with JSON built from
  // LocSolicitada.
  EXPECT_EQ(psp.api.requests().at(0).body, R"({"tipoCob":"cobv"})");
  EXPECT_EQ(itau.epLoc().LocCompleta.tipoCob, "cobv");
}

// In this environment both the token and the location requests go to the sandbox host, and the api
// host hears nothing. The certificate and key given in SetUp stay set but are not presented, hence
// the empty common names.
TEST_F(PixLoc, SandboxSendsSandboxTokenAndNoCertificate) {
  pixCD.Ambiente = ambTeste;
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  auto sb = psp.sandbox.requests();
  ASSERT_EQ(sb.size(), 2u);
  EXPECT_EQ(sb[0].path, "/api/jwt");
  EXPECT_EQ(sb[0].clientCommonName, "");
  EXPECT_EQ(sb[1].path, "/sandboxapi/pix_recebimentos_ext_v2/v2/loc");
  EXPECT_EQ(sb[1].header("x-sandbox-token"), "tok-1");
  EXPECT_EQ(sb[1].clientCommonName, "");
  EXPECT_TRUE(psp.api.requests().empty());

  // A PFX is sent in every environment.
  psp.sandbox.clearRequests();
  // The requests were just cleared, so index 0 below is the first one made after the PFX was set.
  itau.setPFX(pki().clientPfx("pfx-senha"));
  itau.setSenhaPFX("pfx-senha");
  ASSERT_TRUE(itau.epLoc().ConsultarLocation("7716"));
  EXPECT_EQ(psp.sandbox.requests().at(0).clientCommonName, "client-id");
}

TEST_F(PixLoc, CorrelationIdAndStatusCodeSettings) {
  // A given id is sent as it stands, without the braces of a generated one.
  itau.xCorrelationID = "meu-id-123";
  itau.SandboxStatusCode = "422";
  EXPECT_FALSE(itau.epLoc().CriarLocation(""));
  auto api = psp.api.requests();
  ASSERT_EQ(api.size(), 1u);
  EXPECT_EQ(api[0].header("x-correlationID"), "meu-id-123");
  // The environment here is still production, and the status code goes out as a query parameter
  // there too. The PSP answers with that code, which comes back as false and a filled Problema
  // rather than an exception.
  EXPECT_EQ(api[0].query, "status_code=422");
  EXPECT_EQ(itau.epLoc().Problema.status, 422);
  EXPECT_EQ(itau.epLoc().Problema.detail, "status_code 422");
}

TEST_F(PixLoc, AnswerOf401ClearsAuthenticationAndTheNextCallLogsInAgain) {
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  // Only the server forgets the token. The client still holds tok-1 as valid, so the next call
  // sends it and meets the 401.
  psp.revokeTokens();
  // The refused call is not repeated with a new token: it returns false and drops the
  // authentication. The call after it logs in again, which makes two tokens issued in all.
  EXPECT_FALSE(itau.epLoc().ConsultarLocation("7716"));
  EXPECT_FALSE(itau.Autenticado());
  EXPECT_EQ(itau.epLoc().Problema.status, 401);
  EXPECT_EQ(itau.epLoc().Problema.title, "Não autorizado");
  ASSERT_TRUE(itau.epLoc().ConsultarLocation("7716"));
  EXPECT_EQ(psp.tokensIssued(), 2);
  EXPECT_EQ(psp.api.requests().back().header("Authorization"), "Bearer tok-2");
}

TEST_F(PixLoc, ExpiredTokenIsRenewedBeforeTheNextRequest) {
  // Lifetime in seconds; it must be set before the first call, since the token of that call
  // carries it.
  psp.tokenLifetime = 1;
  std::vector<std::string> depois;
  itau.OnDepoisAutenticar = [&](const std::string& token, TDateTime) { depois.push_back(token); };
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  const auto validade = itau.ValidadeToken();
  EXPECT_GT(validade, std::chrono::system_clock::now());
  // The clock is read again after validade was computed, so the bound of one second holds however
  // slow the machine is.
  EXPECT_LE(validade, std::chrono::system_clock::now() + std::chrono::seconds(1));
  // 1200 ms is 200 ms past the one-second lifetime, so the client must see the expiry by itself,
  // with no 401 to tell it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ASSERT_TRUE(itau.epLoc().ConsultarLocation("7716"));
  EXPECT_EQ(psp.tokensIssued(), 2);
  // The handler hears both the first login and the renewal, in that order.
  EXPECT_EQ(depois, (std::vector<std::string>{"tok-1", "tok-2"}));
  EXPECT_EQ(psp.api.requests().back().header("Authorization"), "Bearer tok-2");
  EXPECT_NE(todoLog().find("RenovarToken"), std::string::npos);
}

TEST_F(PixLoc, ManualAuthenticationSkipsTheTokenRequest) {
  // When the handler fills in a token and a validity in the future, these take the place of the
  // token request, so the PSP issues none.
  itau.OnAntesAutenticar = [](std::string& token, TDateTime& validade) {
    token = "token-manual";
    validade = std::chrono::system_clock::now() + std::chrono::minutes(5);
  };
  EXPECT_FALSE(itau.epLoc().ConsultarLocation("1"));  // the loopback PSP does not know that token
  EXPECT_EQ(psp.tokensIssued(), 0);
  // The call fails, yet the header shows that the handler's token was the one sent.
  EXPECT_EQ(psp.api.requests().at(0).header("Authorization"), "Bearer token-manual");
  const std::string log = todoLog();
  EXPECT_NE(log.find("Efetuada autenticação manual - Validade: "), std::string::npos);
  EXPECT_EQ(log.find("token-manual"), std::string::npos);
}

TEST_F(PixLoc, ConsultarLocationWithEmptyIdMakesNoRequest) {
  // An empty id gives false, while an id with path characters throws, as it would change the URL.
  // Both are settled before authentication, so not even a token request goes out.
  EXPECT_FALSE(itau.epLoc().ConsultarLocation(""));
  EXPECT_THROW(itau.epLoc().ConsultarLocation("12/../../seguranca"), EACBrPixException);
  EXPECT_TRUE(psp.api.requests().empty());
  EXPECT_TRUE(psp.sts.requests().empty());
}

TEST_F(PixLoc, ConsultarLocationReadsItBackAndUnknownIdFillsProblem) {
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  // This is a copy on purpose: the next call fills LocCompleta anew, and the comparison would
  // otherwise set the value against itself.
  const auto criada = itau.epLoc().LocCompleta;
  ASSERT_TRUE(itau.epLoc().ConsultarLocation(std::to_string(criada.id)));
  EXPECT_EQ(psp.api.requests().back().path, "/pix_recebimentos/v2/loc/7716");
  EXPECT_EQ(itau.epLoc().LocCompleta.location, criada.location);
  EXPECT_FALSE(itau.epLoc().ConsultarLocation("999"));
  EXPECT_EQ(itau.epLoc().Problema.status, 404);
  EXPECT_EQ(itau.epLoc().Problema.type, "https://pix.bcb.gov.br/api/v2/error/PayloadLocationNaoEncontrado");
}

TEST_F(PixLoc, CompressedAnswerIsRead) {
  // Returning nullopt leaves the request to the PSP's own handling. The token request therefore
  // works as usual and only the location answer is replaced.
  psp.intercept = [](const ServerRequest& r) -> std::optional<ServerResponse> {
    if (r.path != "/pix_recebimentos/v2/loc") return std::nullopt;
    ServerResponse resp = ServerResponse::json(
        201, gzip(R"({"id":42,"location":"pix.example.com/qr/v2/gz","tipoCob":"cob","criacao":"2020-03-11T21:19:51.013Z"})"));
    // The body alone does not tell the client that it is compressed; this header does.
    resp.headers.emplace_back("Content-Encoding", "gzip");
    return resp;
  };
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  EXPECT_EQ(itau.epLoc().LocCompleta.id, 42);
  EXPECT_EQ(itau.epLoc().LocCompleta.location, "pix.example.com/qr/v2/gz");
}

TEST_F(PixLoc, RedirectedCreationIsRepeatedAtTheNewPlace) {
  psp.intercept = [](const ServerRequest& r) -> std::optional<ServerResponse> {
    if (r.path != "/pix_recebimentos/v2/old/loc") return std::nullopt;
    ServerResponse resp;
    // A 307 asks the client to repeat the request with the same method and body, which the checks
    // on api[1] look for.
    resp.status = 307;
    resp.headers.emplace_back("Location", "/pix_recebimentos/v2/loc");
    return resp;
  };
  // The handler rewrites the URL before sending: /pix_recebimentos/v2/loc becomes
  // /pix_recebimentos/v2/old/loc, with 7 being the length of "/v2/loc". A URL without that part,
  // such as the token's, passes unchanged.
  itau.QuandoTransmitirHttp = [](std::string& url, std::string&, std::vector<std::string>&, std::string&) {
    const auto p = url.find("/v2/loc");
    if (p != std::string::npos) url.replace(p, 7, "/v2/old/loc");
  };
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  auto api = psp.api.requests();
  // Entry 0 is the request to the old path and entry 1 the repeated one, which still carries the
  // token.
  ASSERT_EQ(api.size(), 2u);
  EXPECT_EQ(api[1].method, "POST");
  EXPECT_EQ(api[1].body, "{\"tipoCob\" : \"cob\"}");
  EXPECT_EQ(api[1].header("Authorization"), "Bearer tok-1");
}

TEST_F(PixLoc, ResponseEventsMayChangeCodeAndBody) {
  itau.QuandoReceberRespostaHttp = [](const std::string& url, const std::string&, const std::vector<std::string>& headers,
                                      int& code, std::string& body) {
    if (url.find("/loc") == std::string::npos) return;
    EXPECT_FALSE(headers.empty());
    // The PSP did create the location and answered 201. The outcome must follow the code and body
    // that the handler leaves behind, and the log keeps both codes.
    code = 409;
    body = R"({"title":"Conflito","status":409,"detail":"trocado pelo evento"})";
  };
  EXPECT_FALSE(itau.epLoc().CriarLocation(""));
  EXPECT_EQ(itau.epLoc().Problema.status, 409);
  EXPECT_EQ(itau.epLoc().Problema.detail, "trocado pelo evento");
  EXPECT_NE(todoLog().find("  ResultCode modificado: 201 -> 409"), std::string::npos);
}

TEST_F(PixLoc, ServerThatDoesNotVerifyIsRefused) {
  // The provider still trusts only the CA written in SetUp, so a certificate issued under this
  // second CA cannot be verified.
  const TestPki outra = TestPki::create("Outra CA");
  TestPsp impostor(outra);
  itau.Hosts = {impostor.apiHost(), impostor.sandboxHost(), impostor.stsHost()};
  try {
    itau.epLoc().CriarLocation("");
    FAIL() << "a server outside the trusted CA was accepted";
  } catch (const EACBrPixHttpException& e) {
    EXPECT_EQ(std::string(e.what()).find(psp.clientSecret), std::string::npos);
  }
  // No request was read, so the client secret in the token request's body did not leave the
  // client.
  EXPECT_TRUE(impostor.sts.requests().empty());
  // Shows that the client did reach this server; without it the empty request list above would
  // also hold if nothing had been contacted.
  EXPECT_EQ(impostor.sts.failedHandshakes() + impostor.sts.connections() >= 1, true);
}

TEST_F(PixLoc, WrongSecretRaisesHttpErrorWithoutTheSecret) {
  itau.setClientSecret("segredo-errado");
  try {
    itau.epLoc().CriarLocation("");
    FAIL();
  } catch (const EACBrPixHttpException& e) {
    // A refused login throws instead of returning false. The message names status, method and URL
    // but not the body, which is where the secret travels.
    EXPECT_EQ(std::string(e.what()), "Erro HTTP: 401, Metodo: POST, URL: " + psp.stsHost() + "/as/token.oauth2");
  }
  EXPECT_TRUE(psp.api.requests().empty());
  EXPECT_EQ(todoLog().find("segredo-errado"), std::string::npos);
  EXPECT_NE(todoLog().find("EACBrPixHttpException: Erro HTTP: 401"), std::string::npos);
}

TEST_F(PixLoc, EmptyTokenIsAnAuthenticationError) {
  psp.intercept = [](const ServerRequest& r) -> std::optional<ServerResponse> {
    // The status is 200 and the JSON is well formed, so the failure must come from looking at the
    // token itself.
    if (r.path == "/as/token.oauth2") return ServerResponse::json(200, R"({"access_token":"","expires_in":300})");
    return std::nullopt;
  };
  try {
    itau.epLoc().CriarLocation("");
    FAIL();
  } catch (const EACBrPixHttpException& e) {
    EXPECT_STREQ(e.what(), "Erro de Autenticação");
  }
}

TEST_F(PixLoc, CertificateRequestWithTemporaryTokenAndNoClientCertificate) {
  // The temporary token is the bearer as given. The single request on the sts server shows that no
  // ordinary token was fetched first.
  const std::string resposta = itau.SolicitarCertificado(psp.temporaryToken);
  auto sts = psp.sts.requests();
  ASSERT_EQ(sts.size(), 1u);
  EXPECT_EQ(sts[0].path, "/seguranca/v1/certificado/solicitacao");
  EXPECT_EQ(sts[0].header("Authorization"), "Bearer " + psp.temporaryToken);
  EXPECT_EQ(sts[0].header("Content-Type"), "text/plain");
  EXPECT_EQ(sts[0].clientCommonName, "");
  bool sha512 = false;
  // The subject takes UF, city and name from Recebedor, the unit from NomeAplicacao and the common
  // name from ClientID. csrSubject also sets the sha512 flag, so the flag is meaningful only after
  // this call.
  EXPECT_EQ(TestPki::csrSubject(psp.lastCsr(), &sha512), "C=BR,ST=GO,L=Goiania,O=Padaria Sao Joao,OU=Korva ERP,CN=client-id");
  EXPECT_TRUE(sha512);
  // The caller gets the server's whole answer, secret included, because it is delivered here and
  // must be stored by the caller. The log checks below show that neither it nor the request
  // reaches the log.
  EXPECT_EQ(resposta, "Secret: " + psp.issuedSecret + "\n" + psp.lastIssuedCertificate());
  const std::string log = todoLog();
  EXPECT_EQ(log.find(psp.temporaryToken), std::string::npos);
  EXPECT_EQ(log.find(psp.issuedSecret), std::string::npos);
  EXPECT_EQ(log.find("BEGIN CERTIFICATE REQUEST"), std::string::npos);
}

TEST_F(PixLoc, CertificateRenewalUsesTokenAndCurrentCertificate) {
  // Unlike the first certificate request, renewal logs in with the ordinary credentials, then
  // presents both that token and the certificate in use.
  const std::string novo = itau.RenovarCertificado();
  auto sts = psp.sts.requests();
  ASSERT_EQ(sts.size(), 2u);
  EXPECT_EQ(sts[0].path, "/as/token.oauth2");
  EXPECT_EQ(sts[1].path, "/seguranca/v1/certificado/renovacao");
  EXPECT_EQ(sts[1].header("Authorization"), "Bearer tok-1");
  EXPECT_EQ(sts[1].clientCommonName, "client-id");
  EXPECT_NE(novo.find(psp.lastIssuedCertificate()), std::string::npos);
  // The key file is preferred to the content; asking the event comes last.
  itau.setChavePrivada("");
  std::string pedida;
  // With the key content emptied and no key file set here, the handler is the remaining source.
  // The CSR has to be signed with a key, so a non-empty result shows that the text supplied here
  // was used.
  itau.QuandoNecessitarCredenciais = [&](TItauTipoCredencial, std::string& texto) {
    pedida = "sim";
    texto = pki().clientKeyPem;
  };
  EXPECT_FALSE(itau.GerarCertificadoCSR().empty());
  EXPECT_EQ(pedida, "sim");
}

TEST_F(PixLoc, CsrNeedsItsData) {
  // Each case blanks one property and names the message expected for it. The setters accept an
  // empty value; the refusal comes when the CSR is built.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { itau.setClientID(""); }, "Propriedade ClientID não atribuida"},
      {[&] { pixCD.Recebedor.setNome(""); }, "Propriedade ACBrPixCD.Recebedor.Nome não atribuida"},
      {[&] { pixCD.Recebedor.setCidade(""); }, "Propriedade ACBrPixCD.Recebedor.Cidade não atribuida"},
      {[&] { pixCD.Recebedor.setUF(""); }, "Propriedade ACBrPixCD.Recebedor.UF não atribuida"},
      {[&] { pixCD.DadosAutomacao.NomeAplicacao.clear(); }, "Propriedade ACBrPixCD.DadosAutomacao.NomeAplicacao não atribuida"},
  };
  for (const auto& [change, message] : cases) {
    // Restores what the previous case blanked. Without it the second case would still stop at the
    // missing ClientID and report the wrong message.
    SetUp();
    change();
    try {
      itau.GerarCertificadoCSR();
      // ADD_FAILURE records the miss and lets the other cases run, where FAIL would leave the
      // test.
      ADD_FAILURE() << message;
    } catch (const EACBrPSPException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST_F(PixLoc, LogLevelsFileFormatAndNoSecrets) {
  const std::string arq = dir.file("pix.log");
  pixCD.ArqLOG = arq;
  itau.setPFX("");
  ASSERT_TRUE(itau.epLoc().CriarLocation("TX9"));
  itau.SolicitarCertificado(psp.temporaryToken);
  const std::string arquivo = pixfixture::readAll(arq);
  // The secret is form-encoded in the token request, so a search for the whole raw text could miss
  // it; its leading part, which encoding leaves alone, is searched too. For the key, 40 characters
  // are taken from offset 40, past the BEGIN line.
  for (const std::string& segredo : {psp.clientSecret, std::string("s3cr3t"), std::string("tok-1"), psp.temporaryToken,
                                     psp.issuedSecret, pki().clientKeyPem.substr(40, 40)}) {
    EXPECT_EQ(arquivo.find(segredo), std::string::npos) << segredo;
    EXPECT_EQ(todoLog().find(segredo), std::string::npos) << segredo;
  }
  EXPECT_NE(arquivo.find("CriarLocation( TX9 )"), std::string::npos);
  EXPECT_NE(arquivo.find("Authorization: ***"), std::string::npos);
  // A line starts with a two-digit date, then a time whose three-digit last part follows a colon
  // and not a point, then " - " and the text.
  EXPECT_TRUE(std::regex_search(arquivo, std::regex(R"(^\d\d/\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d - CriarLocation\( TX9 \)\n)")))
      << arquivo.substr(0, 200);

  // Level 1: only level-1 lines are produced, for the file and the event alike.
  std::filesystem::remove(arq);
  // Both records must start empty: linhas still holds the level 4 lines, and the removed file can
  // exist again only if something is written from here on.
  linhas.clear();
  pixCD.setNivelLog(1);
  ASSERT_TRUE(itau.epLoc().ConsultarLocation("7716"));
  EXPECT_FALSE(std::filesystem::exists(arq));  // a read logs nothing at level 1
  EXPECT_TRUE(linhas.empty()) << todoLog();
  // Building a dynamic QR code does log at level 1, which creates the file again and shows that
  // the silence of the read came from the level.
  pixCD.GerarQRCodeDinamico("pix.example.com/x");
  const std::string nivel1 = pixfixture::readAll(arq);
  EXPECT_NE(nivel1.find("GerarQRCodeDinamico( pix.example.com/x )"), std::string::npos);
  EXPECT_EQ(nivel1.find("ConsultarLocation"), std::string::npos);

  // No file name: nothing is written, the event still hears.
  std::filesystem::remove(arq);
  pixCD.ArqLOG.clear();
  linhas.clear();
  pixCD.GerarQRCodeDinamico("pix.example.com/x");
  EXPECT_FALSE(std::filesystem::exists(arq));
  EXPECT_EQ(linhas.size(), 2u);
}

TEST_F(PixLoc, LinkingBothWaysAndForgettingOnDestruction) {
  EXPECT_EQ(itau.ACBrPixCD(), &pixCD);
  EXPECT_EQ(pixCD.PSP(), &itau);
  EXPECT_NE(todoLog().find("Atribuindo PSP: TPixCDPSPItau, Nome: PSPItau1"), std::string::npos);
  {
    TPixCDPSPItau outro("PSPItau2");
    // Linking from the provider's side has the same effect as setPSP, and a component has one
    // provider: taking the new one also clears the old one's pointer back.
    outro.setACBrPixCD(&pixCD);
    EXPECT_EQ(pixCD.PSP(), &outro);
    EXPECT_EQ(itau.ACBrPixCD(), nullptr);
    EXPECT_NE(todoLog().find("Removendo PSP: TPixCDPSPItau, Nome: PSPItau1"), std::string::npos);
  }
  // The block's end destroyed outro, which had to clear the component's pointer, or pixCD would
  // keep a dangling one.
  EXPECT_EQ(pixCD.PSP(), nullptr);
  EXPECT_NE(todoLog().find("Removendo PSP: TPixCDPSPItau, Nome: PSPItau2"), std::string::npos);
  EXPECT_THROW(pixCD.GerarQRCodeEstatico(10.0), EACBrPixException);
  try {
    // itau lost its component when outro took its place. A call without a component throws instead
    // of returning false, since this is a set-up error and not an answer of the PSP.
    itau.epLoc().CriarLocation("");
    FAIL();
  } catch (const EACBrPixException& e) {
    EXPECT_STREQ(e.what(), "Componente ACBrPSP não atribuido");
  }
  {
    auto comp = std::make_unique<TPixCDLoc>();
    comp->setPSP(&itau);
    // The opposite order of destruction: the component goes first and the provider that outlives
    // it must end with a null pointer.
    comp.reset();
    EXPECT_EQ(itau.ACBrPixCD(), nullptr);
  }
}

TEST_F(PixLoc, StaticQrCodeChecksAndBuilds) {
  // No key is passed, so the one set on the linked provider is used; it shows up in subfield 01 of
  // template 26. The amount 10.5 is written with two decimals as 10.50.
  const std::string payload = pixCD.GerarQRCodeEstatico(10.5, "Pedido 1", "PED1");
  auto f = pix::parsePayload(payload);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)["54"], "10.50");
  EXPECT_EQ((*pix::parseTemplate((*f)["26"]))["01"], "123e4567-e12b-12d1-a456-426655440000");
  EXPECT_NE(todoLog().find("GerarQRCodeEstatico( 10.5, 123e4567-e12b-12d1-a456-426655440000, Pedido 1, PED1 )"),
            std::string::npos);
  TPixCDLoc vazio;
  try {
    // This overload takes the key from the caller, so it runs without a provider. The checks do
    // not stop at the first gap: the message lists the three missing items, one per line.
    vazio.GerarQRCodeEstatico("", 0);
    FAIL();
  } catch (const EACBrPixException& e) {
    EXPECT_STREQ(e.what(), "Nome do Recebedor não informado\nCidade do Recebedor não informada\nChave Pix não informada\n");
  }
  // Eleven digits look like a CPF, but the check digits of 123456789 are 09 and not 00.
  EXPECT_THROW(pixCD.GerarQRCodeEstatico("12345678900", 1), EACBrPixException);
  // The hyphen is what makes this transaction id unacceptable.
  EXPECT_THROW(pixCD.GerarQRCodeDinamico("pix.example.com/x", "tx-com-hifen"), EACBrPixException);
}

TEST_F(PixLoc, PropertiesAndTheirChecks) {
  // The name is trimmed, loses its accents and is cut to 25 characters, which ends exactly after
  // "Ze". The city below is cut to 15, giving "Sao Jose dos Ca".
  pixCD.Recebedor.setNome("  Açougue e Mercearia do Zé Ltda");
  EXPECT_EQ(pixCD.Recebedor.Nome(), "Acougue e Mercearia do Ze");
  pixCD.Recebedor.setCidade("São José dos Campos");
  EXPECT_EQ(pixCD.Recebedor.Cidade(), "Sao Jose dos Ca");
  pixCD.Recebedor.setCEP("12.245-000");
  EXPECT_EQ(pixCD.Recebedor.CEP(), "12245000");
  EXPECT_THROW(pixCD.Recebedor.setUF("XX"), EACBrPixException);
  // Accents can be replaced by plain letters, but a control character or a script with no such
  // letters is refused instead of being dropped without notice.
  EXPECT_THROW(pixCD.Recebedor.setNome("Loja \x1b[31m"), EACBrPixException);
  EXPECT_THROW(pixCD.Recebedor.setCidade("東京"), EACBrPixException);
  EXPECT_EQ(pixCD.Recebedor.Cidade(), "Sao Jose dos Ca");  // a refused value leaves the old one
  EXPECT_THROW(pixCD.Recebedor.setCodCategoriaComerciante(99), EACBrPixException);
  pixCD.Recebedor.setCodCategoriaComerciante(5812);
  try {
    itau.setChavePIX("xyz");
    FAIL();
  } catch (const EACBrPixException& e) {
    EXPECT_STREQ(e.what(), "Chave Inválida: xyz");
  }
  // The surrounding spaces are removed before the key is checked, and its kind is worked out from
  // its form.
  itau.setChavePIX(" +5561912345678 ");
  EXPECT_EQ(itau.ChavePIX(), "+5561912345678");
  EXPECT_EQ(itau.TipoChave(), pix::KeyType::Phone);

  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  EXPECT_TRUE(itau.Autenticado());
  itau.setClientID(psp.clientId);  // the same value changes nothing
  EXPECT_TRUE(itau.Autenticado());
  // A token belongs to the credentials that obtained it, so a different secret must drop it;
  // setting the same value, as just above, keeps it.
  itau.setClientSecret("outro");
  EXPECT_FALSE(itau.Autenticado());
  EXPECT_EQ(itau.ClientSecret(), "outro");

  // The base class can be linked but has no addresses of its own, so asking for its URL throws
  // with the class name in the message.
  TPixCDPSP base;
  pixCD.setPSP(&base);
  try {
    base.ObterURLAmbiente(ambTeste);
    FAIL();
  } catch (const EACBrPixHttpException& e) {
    EXPECT_STREQ(e.what(), "Método ObterURLAmbiente não implementado na Classe TPixCDPSP");
  }
  EXPECT_EQ(base.ScopesToString(), "cob.write cob.read pix.write pix.read");
}

// ---------------------------------------------------------------- hostile answers and input

namespace {

// The real transport, with every request it carried kept for the test to read.
class KeepingTransport : public pix::HttpTransport {
 public:
  pix::HttpResponse perform(const pix::HttpRequest& request) override {
    // Kept before it is sent, so the request is recorded even if the real transport throws.
    seen.push_back(request);
    return real_.perform(request);
  }
  // Grows with every request until the test clears it.
  std::vector<pix::HttpRequest> seen;

 private:
  pix::CurlTransport real_;
};

// aninhado(3) gives "[[[]]]". The brackets balance, so the text is valid JSON and its depth alone
// is the difficulty.
std::string aninhado(std::size_t niveis) { return std::string(niveis, '[') + std::string(niveis, ']'); }

}  // namespace

// Answers whose shape or numbers no schema has: a read error (false, Problema filled),
// never a crash or a wrapped number, on success and error answers alike.
TEST_F(PixLoc, OddJsonAnswersAreReadErrors) {
  struct Caso {
    // Names the case in a failure message, as the body may be far too long to print.
    const char* oque;
    int status;
    std::string corpo;
  };
  const std::vector<Caso> casos = {
      {"100,000 levels in a 201", 201, R"({"location":)" + aninhado(100000) + "}"},
      {"100,000 levels in a 400", 400, R"({"title":"x","detail":)" + aninhado(100000) + "}"},
      {"an object where a text goes", 201, R"({"id":1,"location":{"a":[1,2]}})"},
      {"id 1e300", 201, R"({"id":1e300,"location":"pix.example.com/qr/v2/a"})"},
      {"id past int64", 201, R"({"id":18446744073709551615,"location":"pix.example.com/qr/v2/a"})"},
      {"fractional id", 201, R"({"id":7716.5,"location":"pix.example.com/qr/v2/a"})"},
      {"negative id", 201, R"({"id":-7,"location":"pix.example.com/qr/v2/a"})"},
      {"id of letters", 201, R"({"id":"sete","location":"pix.example.com/qr/v2/a"})"},
  };
  std::string corpo;
  int status = 0;
  // corpo and status are captured by reference, so the loop changes the next answer by assigning
  // to them, and both must outlive the handler's use.
  psp.intercept = [&](const ServerRequest& r) -> std::optional<ServerResponse> {
    if (r.path != "/pix_recebimentos/v2/loc") return std::nullopt;
    return ServerResponse::json(status, corpo);
  };
  for (const Caso& c : casos) {
    corpo = c.corpo;
    status = c.status;
    EXPECT_FALSE(itau.epLoc().CriarLocation("")) << c.oque;
    // The id is 0 even where the body held a readable one, as with id 1 in the object case, so a
    // failed read leaves no half-filled location.
    EXPECT_EQ(itau.epLoc().LocCompleta.id, 0) << c.oque;
    // A read error takes the HTTP code even when that was a success: an unreadable 201 gives false
    // with status 201 and a detail.
    EXPECT_EQ(itau.epLoc().Problema.status, c.status) << c.oque;
    EXPECT_FALSE(itau.epLoc().Problema.detail.empty()) << c.oque;
  }
  // A problem whose status is out of range keeps the HTTP code.
  corpo = R"({"title":"x","status":1e300})";
  status = 400;
  EXPECT_FALSE(itau.epLoc().CriarLocation(""));
  EXPECT_EQ(itau.epLoc().Problema.status, 400);
  // The ordinary answer still reads, numbers as text included, and so do brackets
  // inside strings (escaped quotes too), however many.
  const std::string colchetes = std::string(40, '[') + "\\\"" + std::string(40, '{');
  // The text holds 80 opening brackets and braces with none closed. Counting depth without
  // skipping strings, or ending the string at the escaped quote, would refuse this answer.
  corpo = R"({"id":"7716","location":"pix.example.com/qr/v2/a","tipoCob":"cob","criacao":")" + colchetes + R"("})";
  status = 201;
  ASSERT_TRUE(itau.epLoc().CriarLocation(""));
  EXPECT_EQ(itau.epLoc().LocCompleta.id, 7716);
  EXPECT_EQ(itau.epLoc().LocCompleta.criacao, std::string(40, '[') + "\"" + std::string(40, '{'));
}

// A token answer with a lifetime no clock can hold, or a token that would break
// into the next request's headers, is an authentication error.
TEST_F(PixLoc, OddTokenAnswersAreAuthenticationErrors) {
  std::string resposta;
  // resposta is captured by reference, so each pass below changes what the token address answers.
  psp.intercept = [&](const ServerRequest& r) -> std::optional<ServerResponse> {
    if (r.path == "/as/token.oauth2") return ServerResponse::json(200, resposta);
    return std::nullopt;
  };
  // 99999999999999 seconds is about three million years, too far to add to a clock that counts
  // nanoseconds in 64 bits. The fractional, negative and nested values are refused rather than
  // rounded or unwrapped.
  for (const std::string& r : {std::string(R"({"access_token":"t","expires_in":1e300})"),
                               std::string(R"({"access_token":"t","expires_in":300.5})"),
                               std::string(R"({"access_token":"t","expires_in":99999999999999})"),
                               std::string(R"({"access_token":"t","expires_in":-5})"),
                               std::string(R"({"access_token":"t","expires_in":[[[[300]]]]})"),
                               std::string(R"({"access_token":"tok
X-Injetado: 1","expires_in":300})"),
                               std::string(R"({"access_token":"tok
X-Injetado: 1","expires_in":300})"),
                               std::string(R"({"access_token":)") + aninhado(100000) + "}"}) {
    resposta = r;
    try {
      itau.epLoc().CriarLocation("");
      ADD_FAILURE() << r.substr(0, 80) << ": accepted";
    } catch (const EACBrPixHttpException& e) {
      EXPECT_STREQ(e.what(), "Erro de Autenticação") << r.substr(0, 80);
    }
    // The refused answer must not leave its token behind as if the login had worked.
    EXPECT_FALSE(itau.Autenticado());
  }
  EXPECT_TRUE(psp.api.requests().empty());
  // A lifetime as text is still read (the loopback PSP does not know this token).
  resposta = R"({"access_token":"tok-ok","expires_in":"300"})";
  // False comes from the PSP refusing the token, not from the login: the header below shows that
  // the token with its lifetime "300" was taken and used.
  EXPECT_FALSE(itau.epLoc().CriarLocation(""));
  EXPECT_EQ(psp.api.requests().at(0).header("Authorization"), "Bearer tok-ok");
}

// Values of our own side that would break into a header are refused before sending.
TEST_F(PixLoc, LineBreaksInHeaderValuesAreRefused) {
  itau.xCorrelationID = "id\r\nX-Injetado: 1";
  EXPECT_THROW(itau.epLoc().CriarLocation(""), EACBrPixException);
  // A valid id again, so the second exception can come only from the handler's token.
  itau.xCorrelationID = "id-ok";
  itau.OnAntesAutenticar = [](std::string& token, TDateTime& validade) {
    token = "manual\r\nX-Injetado: 1";
    validade = std::chrono::system_clock::now() + std::chrono::minutes(5);
  };
  EXPECT_THROW(itau.epLoc().CriarLocation(""), EACBrPixException);
  // All three servers are searched, because the refusal must hold wherever the header might have
  // gone.
  for (const auto* servidor : {&psp.api, &psp.sts, &psp.sandbox})
    for (const auto& r : servidor->requests()) EXPECT_FALSE(r.hasHeader("X-Injetado")) << r.path;
  EXPECT_TRUE(psp.api.requests().empty());
}

// TimeOut 0 is the component's default, not "wait for ever".
TEST_F(PixLoc, TimeOutZeroIsTheDefaultTimeOut) {
  // Shared with the component, so the test can still read seen after handing the transport over.
  auto keeping = std::make_shared<KeepingTransport>();
  itau.Http().setTransport(keeping);
  // 0 and -1 both give the default of 90000 ms, while 2500 is passed on unchanged.
  for (int timeOut : {0, -1, 2500}) {
    keeping->seen.clear();
    pixCD.TimeOut = timeOut;
    ASSERT_TRUE(itau.epLoc().CriarLocation("")) << timeOut;
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(keeping->seen.empty());
    for (const auto& r : keeping->seen) EXPECT_EQ(r.timeoutMs, timeOut > 0 ? timeOut : 90000) << timeOut << " " << r.url;
  }
}

// What a level produces: bodies (with the payer's CPF) from level 3 only, for the
// event as for the file.
TEST_F(PixLoc, EventHearsOnlyLinesUpToTheLevel) {
  const std::string arq = dir.file("niveis.log");
  pixCD.ArqLOG = arq;
  for (int nivel = 1; nivel <= 4; ++nivel) {
    // Event lines and file are emptied on each pass, so a text found below was produced at this
    // level and not at an earlier one.
    linhas.clear();
    std::filesystem::remove(arq);
    pixCD.setNivelLog(nivel);
    TACBrPixEndPointCob& ep = itau.epCob();
    // The reference leads to the provider's own endpoint, which keeps its request between passes,
    // so it is cleared before being filled again.
    ep.CobSolicitada.clear();
    ep.CobSolicitada.chave = itau.ChavePIX();
    ep.CobSolicitada.original = 370000;
    ep.CobSolicitada.devedor = {"12345678909", "", "Francisco da Silva"};
    ASSERT_TRUE(ep.CriarCobrancaImediata(pix::generateTxId())) << nivel;
    const std::string evento = todoLog(), arquivo = pixfixture::readAll(arq);
    for (const std::string* texto : {&evento, &arquivo}) {
      // Comparing the search result with the condition checks both presence and absence. At level
      // 2, for example, ResultCode must be there while the CPF, Req.Body and CalcularURLEndPoint
      // must not.
      EXPECT_EQ(texto->find("12345678909") != std::string::npos, nivel >= 3) << nivel;
      EXPECT_EQ(texto->find("Req.Body") != std::string::npos, nivel >= 3) << nivel;
      EXPECT_EQ(texto->find("ResultCode") != std::string::npos, nivel >= 2) << nivel;
      EXPECT_EQ(texto->find("CalcularURLEndPoint") != std::string::npos, nivel >= 4) << nivel;
    }
    // every line that reached the event reached the file too
    std::size_t noArquivo = 0;
    // Counts the first separator and then every line break after it, so a file of two entries
    // gives 3. Texts with breaks inside add more, which is why the comparison is "at least" and
    // not equality.
    for (std::size_t p = arquivo.find(" - "); p != std::string::npos; p = arquivo.find("\n", p + 1)) ++noArquivo;
    EXPECT_GE(noArquivo, linhas.size()) << nivel;
  }
}
