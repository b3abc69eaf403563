// Calls over HTTP against a SOAP server of the test's own on 127.0.0.1: a document-style
// operation of ICargas, the Ravex SOAP and HTTP GET port types, RPC operations of ISDMCep
// and the ATM port type (ISO-8859-1).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/soap/client.h"
#include "platform/soap/registry.h"
#include "soap/units.h"

namespace {

using soap::Value;

// A tiny HTTP/1.1 server on a free loopback port: one request per connection, answered by
// the test's handler; what it received is kept for the test to check.
class LoopbackServer {
public:
    // One request as it came over the wire. The headers keep the line break before the first of
    // them and after the last, which the lookup below relies on.
    struct Request {
        std::string method, target, headers, body;
        // Looks a header up without regard to case and returns its value as sent, or "" when it is
        // absent. Both sides are lowered for the search, byte by byte, so a position found in the
        // lowered copy is valid in the original text.
        std::string header(const std::string& name) const {
            std::string lower = headers;
            for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Starting the key with a line break ties the match to the start of a line:
            // "\r\ntype:" does not match inside "Content-Type:".
            std::string key = "\r\n";
            for (char ch : name) key += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            key += ":";
            auto at = lower.find(key);
            if (at == std::string::npos) return "";
            auto start = headers.find_first_not_of(' ', at + key.size());
            return headers.substr(start, headers.find("\r\n", start) - start);
        }
    };
    // What a handler wants sent back. The defaults are a successful UTF-8 XML answer, so most
    // handlers fill in the body only.
    struct Reply {
        int status = 200;
        std::string contentType = "text/xml; charset=utf-8";
        std::string body;
        bool silent = false;  // never answer
    };
    using Handler = std::function<Reply(const Request&)>;

    // Opens the socket before it starts the thread, so once the constructor returns url() is valid
    // and a client can connect. A connection made before the thread reaches accept waits in the
    // listen queue.
    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system choose a free port, which is read back below; tests running side
        // by side do not compete for a fixed one.
        addr.sin_port = 0;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 8) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag is set before the socket is shut down, so the server thread, woken from accept,
    // finds it set and leaves its loop. The join also waits for a connection still being handled,
    // which ends when its client hangs up.
    ~LoopbackServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    // Returns a copy made under the lock, because the server thread may be adding to the list. A
    // later request does not show in a copy taken earlier, so tests call this again after each
    // call.
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    // Connections are served one at a time on this thread, so the recorded requests are in the
    // order they were accepted. A failed accept is the normal way out, caused by the destructor.
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            handle(c);
            ::close(c);
        }
    }
    // Reads one request, records it, asks the handler and writes the answer; the caller closes the
    // connection.
    void handle(int c) {
        std::string data;
        char buf[4096];
        std::size_t headerEnd = std::string::npos;
        // The header block can arrive in several pieces, so the whole text is searched again after
        // each one. A client that closes before the blank line leaves no record and gets no
        // answer.
        while (headerEnd == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) return;
            data.append(buf, static_cast<std::size_t>(n));
            headerEnd = data.find("\r\n\r\n");
        }
        Request r;
        std::string requestLine = data.substr(0, data.find("\r\n"));
        r.method = requestLine.substr(0, requestLine.find(' '));
        // The target lies between the first and the last space. For "POST /Cargas.svc HTTP/1.1"
        // the method is 4 long and the last space is at 16, so the target starts at 5 and is 16 -
        // 4 - 1 = 11 characters long.
        r.target = requestLine.substr(r.method.size() + 1, requestLine.rfind(' ') - r.method.size() - 1);
        // Starts at the line break that ends the request line and takes in the one after the last
        // header, so the first and last headers are found like the others.
        r.headers = data.substr(requestLine.size(), headerEnd + 2 - requestLine.size());
        std::size_t length = 0;
        if (auto cl = r.header("Content-Length"); !cl.empty()) length = std::stoul(cl);
        // The last read may already have brought part of the body, or all of it. Only what
        // Content-Length still lacks is read below; without that header the body is whatever came
        // along.
        r.body = data.substr(headerEnd + 4);
        while (r.body.size() < length) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        {
            // The request is recorded before the handler runs and before anything is sent, so a
            // test finds it once its call has returned, even when the server never answers. The
            // lock is released before the handler is called.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        Reply reply = handler_(r);
        if (reply.silent) {
            // Holds the connection open without a word until the client gives up, when recv
            // returns 0 or an error.
            while (!stop_ && ::recv(c, buf, sizeof buf, 0) > 0) {
            }
            return;
        }
        // The length counts bytes, not characters, so it holds for UTF-8 and ISO-8859-1 bodies
        // alike. Closing after each answer makes the next call open a new connection, as the
        // one-request handler needs.
        std::string out = "HTTP/1.1 " + std::to_string(reply.status) + (reply.status == 200 ? " OK" : " Error") +
                          "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " +
                          std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
        ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<bool> stop_{false};
    // Guards the list of requests, the data both threads use while the server runs.
    std::mutex mutex_;
    std::vector<Request> requests_;
    std::thread thread_;
};

// Shared by the tests below, each of which starts a loopback server of its own and points the
// call's endpoint at it.
class SoapCall : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, so every test finds the units registered.
    static void SetUpTestSuite() { soap::registerAllUnits(); }
    static const soap::PortTypeDef& port(const soap::UnitDef& u, const char* name) { return *soap::findPortType(u, name); }
    // Gives null when the value holds no object or one of another class; the tests assert on the
    // top-level result before reading its fields.
    static soap::DataObject* object(const Value& v) { return dynamic_cast<soap::DataObject*>(v.obj); }
};

TEST_F(SoapCall, ADocumentOperationOfTheCargoService) {
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Reply r;
        // The answer nests three data namespaces under the prefixes a, b and c and mixes filled
        // elements with nil ones, so it exercises nested objects, numbers, booleans and missing
        // values in one reply.
        r.body =
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
            "<ConsultarCargaAtivaPorNumeroResponse xmlns=\"http://tempuri.org/\">"
            "<ConsultarCargaAtivaPorNumeroResult xmlns:a=\"http://schemas.datacontract.org/2004/07/SGT.WebService\" "
            "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">"
            "<a:CodigoMensagem>0</a:CodigoMensagem><a:DataRetorno>15/12/2026 10:00:00</a:DataRetorno>"
            "<a:Mensagem i:nil=\"true\"/>"
            "<a:Objeto xmlns:b=\"http://schemas.datacontract.org/2004/07/Dominio.ObjetosDeValor.WebService.Carga\">"
            "<b:Destinatario xmlns:c=\"http://schemas.datacontract.org/2004/07/Dominio.ObjetosDeValor.Embarcador.Pessoas\">"
            "<c:CPFCNPJ>12345678000190</c:CPFCNPJ><c:RazaoSocial>Transportes Ipê Ltda</c:RazaoSocial></b:Destinatario>"
            "<b:ParametroIdentificacaoCliente i:nil=\"true\"/><b:RastreamentoPedido i:nil=\"true\"/>"
            "<b:Remetente i:nil=\"true\"/><b:protocoloIntegracaoCarga>981</b:protocoloIntegracaoCarga>"
            "<b:protocoloIntegracaoPedido>1204</b:protocoloIntegracaoPedido></a:Objeto>"
            "<a:Status>true</a:Status></ConsultarCargaAtivaPorNumeroResult></ConsultarCargaAtivaPorNumeroResponse>"
            "</s:Body></s:Envelope>";
        return r;
    });
    const auto& cargas = port(soap::units::WSCargas(), "ICargas");
    soap::CallOptions options;
    options.endpoint = server.url("/SGT.WebService/Cargas.svc");
    // Arguments are given by position; their element names, such as numeroCarga, come from the
    // operation's definition.
    soap::Response resp = soap::call(cargas, "ConsultarCargaAtivaPorNumero", {Value::ofText("CG-0042")}, options);

    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].method, "POST");
    EXPECT_EQ(reqs[0].target, "/SGT.WebService/Cargas.svc");
    // The action is sent inside double quotes, which are part of the header's value.
    EXPECT_EQ(reqs[0].header("SOAPAction"), "\"http://tempuri.org/ICargas/ConsultarCargaAtivaPorNumero\"");
    EXPECT_EQ(reqs[0].header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_NE(reqs[0].body.find("<soap:Body><ConsultarCargaAtivaPorNumero xmlns=\"http://tempuri.org/\">"
                                "<numeroCarga>CG-0042</numeroCarga></ConsultarCargaAtivaPorNumero></soap:Body>"),
              std::string::npos)
        << reqs[0].body;

    auto* ret = object(resp.result);
    ASSERT_NE(ret, nullptr);
    EXPECT_STREQ(ret->classDef().name, "RetornoOfProtocolosVQbIXuKl2");
    EXPECT_TRUE(ret->get("Status").b);
    EXPECT_EQ(ret->get("DataRetorno").text, "15/12/2026 10:00:00");
    // A nil element counts as stored although it has no value: a text then reads as "", and an
    // object such as Remetente below as null.
    EXPECT_TRUE(ret->stored("Mensagem"));
    EXPECT_EQ(ret->get("Mensagem").text, "");
    auto* prot = object(ret->get("Objeto"));
    ASSERT_NE(prot, nullptr);
    EXPECT_STREQ(prot->classDef().name, "Protocolos4");
    EXPECT_EQ(prot->get("protocoloIntegracaoCarga").i, 981);
    EXPECT_EQ(prot->get("protocoloIntegracaoPedido").i, 1204);
    EXPECT_TRUE(prot->stored("Remetente"));
    EXPECT_TRUE(prot->get("Remetente").isNull());
    // Reaches two objects deep and compares accented text, so it also checks that UTF-8 comes
    // through unchanged.
    EXPECT_EQ(object(prot->get("Destinatario"))->get("RazaoSocial").text, "Transportes Ipê Ltda");
}

TEST_F(SoapCall, TheRavexSoapPortAndItsHttpGetPort) {
    const std::string ns = "http://tempuri.org/sivirafull/Service.asmx";
    LoopbackServer server([&](const LoopbackServer::Request& q) {
        LoopbackServer::Reply r;
        // One handler plays three parts: a plain GET or a form gets a bare Retorno with Id 8, a
        // SOAP request with the wrong password gets a fault, and other SOAP requests get Id 7. The
        // differing Ids show which kind of request was answered.
        if (q.method == "GET" || q.header("Content-Type") == "application/x-www-form-urlencoded") {
            r.body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><Retorno xmlns=\"" + ns +
                     "\"><Id>8</Id><Mensagem>Autenticado</Mensagem></Retorno>";
        } else if (q.body.find("Senha>errada<") != std::string::npos) {
            // SOAP 1.1 sends faults with HTTP status 500, so the client has to read the body of a
            // failed status to find the fault.
            r.status = 500;
            r.body = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
                     "<faultcode>soap:Client</faultcode><faultstring>Login inválido</faultstring><detail/>"
                     "</soap:Fault></soap:Body></soap:Envelope>";
        } else {
            r.body = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                     "<AutenticarResponse xmlns=\"" + ns + "\"><AutenticarResult><Id>7</Id>"
                     "<Mensagem>Autenticado</Mensagem></AutenticarResult></AutenticarResponse></soap:Body></soap:Envelope>";
        }
        return r;
    });
    const auto& ravex = soap::units::WSIntegracaoRavex();
    soap::CallOptions options;
    options.endpoint = server.url("/sivirafull/Service.asmx");

    soap::Response ok = soap::call(port(ravex, "SiviraFullWebServiceSoap"), "Autenticar",
                                   {Value::ofText("transportadora"), Value::ofText("s3nh@")}, options);
    auto* ret = object(ok.result);
    ASSERT_NE(ret, nullptr);
    EXPECT_STREQ(ret->classDef().name, "Retorno2");
    EXPECT_EQ(ret->get("Id").i, 7);
    EXPECT_EQ(ret->get("Mensagem").text, "Autenticado");
    // An element that is absent from the answer is not stored, unlike one that is present but nil.
    EXPECT_FALSE(ret->stored("Identificador"));
    auto first = server.requests().at(0);
    EXPECT_EQ(first.header("SOAPAction"), "\"" + ns + "/Autenticar\"");
    EXPECT_NE(first.body.find("<Autenticar xmlns=\"" + ns + "\"><Login>transportadora</Login><Senha>s3nh@</Senha></Autenticar>"),
              std::string::npos)
        << first.body;

    try {
        // Only a Fault is caught here: another kind of exception, such as one for the bare HTTP
        // status 500, would escape and fail the test.
        soap::call(port(ravex, "SiviraFullWebServiceSoap"), "Autenticar", {Value::ofText("x"), Value::ofText("errada")}, options);
        FAIL() << "no fault";
    } catch (const soap::Fault& f) {
        EXPECT_EQ(f.code(), "soap:Client");
        EXPECT_STREQ(f.what(), "Login inválido");
    }

    // The GET port sends no envelope. The operation's name is added to the endpoint's path and the
    // arguments become the query.
    soap::Response get = soap::call(port(ravex, "SiviraFullWebServiceHttpGet"), "Autenticar",
                                    {Value::ofText("transportadora"), Value::ofText("a b&c")}, options);
    // The space becomes %20 and the ampersand %26. Left as it is, the ampersand would end the
    // Senha value after "a b" and start another parameter.
    EXPECT_EQ(server.requests().back().target, "/sivirafull/Service.asmx/Autenticar?Login=transportadora&Senha=a%20b%26c");
    auto* elem = object(get.result);
    ASSERT_NE(elem, nullptr);
    EXPECT_STREQ(elem->classDef().name, "Retorno");  // the element class on the HTTP ports
    EXPECT_EQ(elem->get("Id").i, 8);

    // The form port sends the same encoded pairs as the GET port, but in the body, and its target
    // has no query.
    soap::Response post = soap::call(port(ravex, "SiviraFullWebServiceHttpPost"), "Autenticar",
                                     {Value::ofText("transportadora"), Value::ofText("a b&c")}, options);
    EXPECT_EQ(server.requests().back().method, "POST");
    EXPECT_EQ(server.requests().back().target, "/sivirafull/Service.asmx/Autenticar");
    EXPECT_EQ(server.requests().back().body, "Login=transportadora&Senha=a%20b%26c");
    ASSERT_NE(object(post.result), nullptr);
    EXPECT_STREQ(object(post.result)->classDef().name, "Retorno");
    // every parameter of the HTTP port types is text
    EXPECT_THROW(soap::call(port(ravex, "SiviraFullWebServiceHttpGet"), "Autenticar",
                            {Value::ofText("x"), Value::ofInt(1)}, options),
                 std::invalid_argument);
}

TEST_F(SoapCall, RpcOperationsOfThePostcodeServiceWithOutputParameters) {
    LoopbackServer server([](const LoopbackServer::Request& q) {
        LoopbackServer::Reply r;
        // Both answers share this opening, which declares the prefixes their xsi:type attributes
        // use.
        const std::string head =
            "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body "
            "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
        const std::string tail = "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
        // The SOAPAction alone tells the two operations apart: the postcode query gets an array
        // with one structure, and the other call gets a return value with two output parameters.
        if (q.header("SOAPAction") == "\"urn:U_SDM-ISDMCep#ConsultaCep\"") {
            r.body = head +
                     "<NS1:ConsultaCepResponse xmlns:NS1=\"urn:U_SDM-ISDMCep\" xmlns:NS2=\"urn:ActionWebService\">"
                     "<return xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:CepStruct[1]\">"
                     "<item xsi:type=\"NS2:CepStruct\"><cod_munic xsi:type=\"xsd:string\">3550308</cod_munic>"
                     "<cep xsi:type=\"xsd:string\">01001-000</cep><endereco xsi:type=\"xsd:string\">Praça da Sé</endereco>"
                     "<uf xsi:type=\"xsd:string\">SP</uf><nome_munic xsi:type=\"xsd:string\">São Paulo</nome_munic>"
                     "<bairro xsi:type=\"xsd:string\">Sé</bairro></item></return></NS1:ConsultaCepResponse>" + tail;
        } else {
            r.body = head +
                     "<NS1:AS_ApplyUpdatesResponse xmlns:NS1=\"urn:U_SDM-ISDMCep\">"
                     "<return xsi:type=\"xsd:string\">ok</return><OwnerData xsi:type=\"xsd:int\">5</OwnerData>"
                     "<ErrorCount xsi:type=\"xsd:int\">0</ErrorCount></NS1:AS_ApplyUpdatesResponse>" + tail;
        }
        return r;
    });
    const auto& cep = port(soap::units::WS_CEP(), "ISDMCep");
    soap::CallOptions options;
    options.endpoint = server.url("/soap/ISDMCep");
    // The third argument is an empty text. It is still sent, as an element without content, and is
    // not left out.
    soap::Response resp = soap::call(cep, "ConsultaCep", {Value::ofText("hash"), Value::ofText("01001000"), Value::ofText("")},
                                     options);
    auto req = server.requests().at(0);
    // An RPC request differs from the document style above: the operation's element carries a
    // prefix and the encoding style, while the parameters have no namespace and each states its
    // type.
    EXPECT_NE(req.body.find("<ns1:ConsultaCep xmlns:ns1=\"urn:U_SDM-ISDMCep\" "
                            "soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                            "<pHashAut xsi:type=\"xsd:string\">hash</pHashAut><cep xsi:type=\"xsd:string\">01001000</cep>"
                            "<pInfo xsi:type=\"xsd:string\"/></ns1:ConsultaCep>"),
              std::string::npos)
        << req.body;
    // The encoded array arrives as an Array value whose items are objects, here the single
    // CepStruct.
    ASSERT_EQ(resp.result.tag, Value::Tag::Array);
    ASSERT_EQ(resp.result.arr->size(), 1u);
    auto* s = object((*resp.result.arr)[0]);
    EXPECT_EQ(s->get("nome_munic").text, "São Paulo");
    EXPECT_EQ(s->get("endereco").text, "Praça da Sé");

    // The list has one value for each parameter, the output one included. The empty Value() at the
    // end only holds the place of ErrorCount.
    soap::Response upd = soap::call(cep, "AS_ApplyUpdates",
                                    {Value::ofText("Provider"), Value::ofText("delta"), Value::ofInt(-1), Value::ofInt(4), Value()},
                                    options);
    EXPECT_EQ(upd.result.text, "ok");
    // outs is indexed by the parameter's position in the call, not by a count of outputs:
    // OwnerData is the fourth argument, so index 3. It went out as 4 and came back as 5.
    EXPECT_EQ(upd.outs[3].i, 5);  // in-out OwnerData
    // The number expected next is 0, so the tag check is what shows that it came back as an Int.
    EXPECT_EQ(upd.outs[4].tag, Value::Tag::Int);
    EXPECT_EQ(upd.outs[4].i, 0);  // output ErrorCount
    auto body = server.requests().at(1).body;
    EXPECT_NE(body.find("<OwnerData xsi:type=\"xsd:int\">4</OwnerData>"), std::string::npos) << body;
    EXPECT_EQ(body.find("ErrorCount"), std::string::npos);  // output parameters are not sent
}

TEST_F(SoapCall, TheInsurancePortTypeSpeaksIso88591) {
    LoopbackServer server([](const LoopbackServer::Request&) {
        LoopbackServer::Reply r;
        r.contentType = "text/xml; charset=ISO-8859-1";
        // The bytes E7 and E3 are ç and ã in ISO-8859-1. A hex escape takes in every hex digit
        // that follows, which works here because the next letter is an o.
        r.body = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><SOAP-ENV:Envelope "
                 "xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
                 "<ns1:listaErrosResponse xmlns:ns1=\"urn:ATMWebSvr\"><return>Averba\xE7\xE3o recusada</return>"
                 "</ns1:listaErrosResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        return r;
    });
    const auto& atm = *soap::units::U_AverbacaoSeguroATM().ports;
    soap::CallOptions options;
    options.endpoint = server.url("/webservice.php");
    soap::Response resp = soap::call(atm, "listaErros", {Value::ofText("joão"), Value::ofText("x"), Value::ofText("1")}, options);
    // The expected text is UTF-8, so the answer must have been converted from the charset it
    // declares.
    EXPECT_EQ(resp.result.text, "Averbação recusada");
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("Content-Type"), "text/xml; charset=ISO-8859-1");
    // In ISO-8859-1 ã is the single byte E3, where UTF-8 uses two, so this finds the name only if
    // the request was converted as well.
    EXPECT_NE(req.body.find("jo\xE3o"), std::string::npos);
}

TEST_F(SoapCall, EndpointsTransportsAndTimeOuts) {
    const auto& cargas = port(soap::units::WSCargas(), "ICargas");
    // no endpoint configured
    ::unsetenv("TAXPARAMS_SOAP_ENDPOINT_ICARGAS");
    // No options are passed and the variable is removed first, so a setting in the environment of
    // the test run cannot supply an endpoint. The arguments are valid, which leaves the missing
    // endpoint as the reason to fail.
    EXPECT_THROW(soap::call(cargas, "FecharCarga", {Value::ofInt(1)}), std::runtime_error);
    // only http and https
    soap::CallOptions file;
    // This endpoint is reused for the argument checks below. They expect invalid_argument, which
    // is not a runtime_error, so they also show that the arguments are checked before the endpoint
    // is.
    file.endpoint = "file:///etc/passwd";
    EXPECT_THROW(soap::call(cargas, "FecharCarga", {Value::ofInt(1)}, file), std::runtime_error);
    // an unknown operation or wrong arguments are refused before anything is sent
    EXPECT_THROW(soap::call(cargas, "Inexistente", {}, file), std::invalid_argument);
    // A text is not converted to the integer the operation takes, even when it holds only digits.
    EXPECT_THROW(soap::call(cargas, "FecharCarga", {Value::ofText("1")}, file), std::invalid_argument);
    // a silent server runs into the time-out
    LoopbackServer silent([](const LoopbackServer::Request&) {
        LoopbackServer::Reply r;
        r.silent = true;
        return r;
    });
    ::setenv("TAXPARAMS_SOAP_ENDPOINT_ICARGAS", silent.url("/Cargas.svc").c_str(), 1);
    // The endpoint is left unset here, so the call has to take it from the environment variable.
    soap::CallOptions quick;
    quick.timeoutMs = 300;
    EXPECT_THROW(soap::call(cargas, "FecharCarga", {Value::ofInt(1)}, quick), std::runtime_error);
    // The request was received, so the call failed waiting for the answer and not while
    // connecting; a count of one also rules out a second try.
    EXPECT_EQ(silent.requests().size(), 1u);  // reached through the endpoint setting
    ::unsetenv("TAXPARAMS_SOAP_ENDPOINT_ICARGAS");
    // another HTTP status
    LoopbackServer missing([](const LoopbackServer::Request&) {
        LoopbackServer::Reply r;
        r.status = 404;
        // The body is not XML, so the status has to be reported as such and not as an answer that
        // cannot be parsed.
        r.body = "not here";
        return r;
    });
    soap::CallOptions options;
    options.endpoint = missing.url("/");
    try {
        soap::call(cargas, "FecharCarga", {Value::ofInt(1)}, options);
        FAIL() << "no error";
    } catch (const soap::HttpError& e) {
        EXPECT_EQ(e.status(), 404);
    }
}

// An answer past the size cap ends the call with a clear message, whatever the server
// goes on sending; the cap is a setting and a call option.
TEST_F(SoapCall, AnswersOverTheSizeCapAreRefused) {
    // The cases for the default cap hold only when no cap is set in the environment, so the test
    // stops here if there is one.
    ASSERT_EQ(std::getenv("TAXPARAMS_SOAP_MAX_RESPONSE_BYTES"), nullptr);
    // The handler reads this through a reference. It is changed only between calls, before the
    // next request is sent, so the server thread does not read it while it changes.
    std::size_t padding = 0;
    LoopbackServer server([&](const LoopbackServer::Request&) {
        LoopbackServer::Reply r;
        // The spaces stand between elements of the envelope, where they carry no meaning: the
        // answer grows to the wanted size and stays valid XML.
        r.body = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>" + std::string(padding, ' ') +
                 "<FecharCargaResponse xmlns=\"http://tempuri.org/\"/></soap:Body></soap:Envelope>";
        return r;
    });
    const auto& cargas = port(soap::units::WSCargas(), "ICargas");
    // One answer size with the limits in force. An optionCap of 0 gives no cap in the options and
    // a null setting leaves the variable unset; cap is the limit the error must name.
    struct Case {
        const char* what;
        std::size_t padding, optionCap;
        const char* setting;
        std::size_t cap;  // 0: read
    };
    // 17 MiB is 17,825,792 bytes against a default cap of 16,777,216, and 5000 spaces alone exceed
    // 4096. In the last case the setting allows 10 bytes and the option 4096, so the answer of
    // over 1000 bytes is read only if the option wins over the setting.
    const std::vector<Case> cases = {
        {"17 MiB, default cap", 17u << 20, 0, nullptr, 16u << 20},
        {"a small answer, default cap", 10, 0, nullptr, 0},
        {"over the option's cap", 5000, 4096, nullptr, 4096},
        {"over the setting's cap", 5000, 0, "4096", 4096},
        {"under the option's cap", 1000, 4096, "10", 0},
    };
    for (const Case& c : cases) {
        padding = c.padding;
        if (c.setting) ::setenv("TAXPARAMS_SOAP_MAX_RESPONSE_BYTES", c.setting, 1);
        soap::CallOptions options;
        options.endpoint = server.url("/Cargas.svc");
        options.maxResponseBytes = c.optionCap;
        // Long enough for the 17 MiB answer, since a time-out would also end in a runtime_error.
        options.timeoutMs = 30000;
        try {
            soap::call(cargas, "FecharCarga", {Value::ofInt(1)}, options);
            // Reached only when the call returned, which is right only for the cases with cap 0.
            EXPECT_EQ(c.cap, 0u) << c.what << ": read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(c.cap, 0u) << c.what << ": " << e.what();
            // The text of the message, with the number of the cap in force, tells this refusal
            // from other runtime errors.
            EXPECT_NE(std::string(e.what()).find("resposta maior que o limite de " + std::to_string(c.cap) + " bytes"),
                      std::string::npos)
                << c.what << ": " << e.what();
        }
        ::unsetenv("TAXPARAMS_SOAP_MAX_RESPONSE_BYTES");
    }
}

}  // namespace
