// The envelope writer and reader: every class of every unit, populated from its catalogue,
// comes back equal; a few messages are checked against the text a peer expects.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <sstream>

#include "platform/soap/envelope.h"
#include "platform/soap/registry.h"
#include "soap/units.h"

namespace {

using soap::Kind;
using soap::Value;

// The literal is parsed and printed again by pugixml rather than returned as typed, so the sample
// already has the spacing and quoting of that library's raw output. Raw format adds no indentation
// or line breaks.
std::string schemaText() {
    pugi::xml_document d;
    d.load_string("<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" id=\"NewDataSet\"><xs:element name=\"Table1\"/></xs:schema>");
    std::ostringstream s;
    d.document_element().print(s, "", pugi::format_raw);
    return s.str();
}

// A sample value of a type; objects below `depth` 2 are populated, deeper ones left empty.
Value sample(const soap::TypeInfo& t, int depth, const std::string& tag);

// Walks the members by index and sets each to a sample or an explicit null. A top object comes in
// at depth 0, a class held by it at 1, and a class held by that one at 2, where the early return
// leaves it with no member set. This limit is also what ends the recursion for a class that can
// contain itself.
void populate(soap::DataObject& o, int depth) {
    if (depth >= 2) return;
    for (std::size_t k = 0; k < o.memberCount(); ++k) {
        const soap::MemberDef& m = *o.member(k).def;
        const bool objectLike = soap::isObjectKind(m.type->kind) || m.type->kind == Kind::Array;
        // Members 3, 10, 17 and so on become nil, but only when they are an object or array and
        // the catalogue marks them nillable. The same kinds at other positions are filled, so a
        // walk over many classes meets both forms. A nillable number or string at such a position
        // still gets a value.
        if (objectLike && (m.options & soap::xoNillable) && k % 7 == 3) {
            o.setAt(k, Value::null());  // a nil element
            continue;
        }
        // The member name goes along as the tag and ends up in string samples, so two string
        // members read back in each other's place would no longer match.
        o.setAt(k, sample(*m.type, depth, m.name));
    }
}

// Picks one value per kind, chosen near a limit or with content that is easy to lose on the way
// through XML. It calls populate for classes, and populate calls it for every member. Only
// stepping into a class raises the depth; an array passes it on unchanged.
Value sample(const soap::TypeInfo& t, int depth, const std::string& tag) {
    switch (t.kind) {
        // Holds letters outside ASCII plus an ampersand and angle brackets, so it comes back equal
        // only if both the encoding and the escaping are right.
        case Kind::String: case Kind::WideString: return Value::ofText("Texto " + tag + " ção & <b>");
        case Kind::Text: return Value::ofText("texto");
        case Kind::Enumeration: {
            // Takes the last declared value. An enumeration with no values has no index to read,
            // so a fixed word stands in for it.
            const auto& e = soap::asEnum(t);
            return Value::ofText(e.valueCount ? e.values[e.valueCount - 1] : "Valor");
        }
        // The lowest signed 32-bit value. The LL suffix matters because 2147483648 without the
        // minus sign does not fit a 32-bit int.
        case Kind::Integer: return Value::ofInt(-2147483648LL);
        case Kind::SmallInt: return Value::ofInt(-1234);
        // Above 127, so reading it through a signed 8-bit type would turn it negative.
        case Kind::Byte: return Value::ofInt(200);
        // This is 2^53 + 1, the first whole number a double cannot represent; a detour through
        // floating point would give 9007199254740992.
        case Kind::Int64: return Value::ofInt(9007199254740993LL);
        case Kind::Boolean: return Value::ofBool(true);
        // 0.1 has no exact binary form, so the written digits must be enough to lead back to the
        // same double.
        case Kind::Double: return Value::ofFloat(0.1);
        // Twenty digits before the point exceed a signed 64-bit integer, and with four more after
        // it exceed the precision of a double.
        case Kind::Decimal: return Value::ofObject(new soap::TXSDecimal("-12345678901234567890.0100"));
        case Kind::DateTime: return Value::ofObject(new soap::TXSDateTime("2026-12-15T10:20:30.123-03:00"));
        case Kind::XmlDocument: return Value::ofText(schemaText());
        case Kind::Variant: return Value::ofText("variante");
        case Kind::Class: {
            auto* o = soap::newObject(soap::asClass(t));
            populate(*o, depth + 1);
            return Value::ofObject(o);
        }
        case Kind::Array: {
            const auto& item = *soap::asArray(t).item;
            auto arr = std::make_shared<soap::Array>();
            // Bytes get fixed values instead of two equal samples of 200: both ends of the range,
            // plus 128, the first value with the top bit set.
            if (item.kind == Kind::Byte) {
                for (int b : {0, 255, 7, 128}) arr->push_back(Value::ofInt(b));
            } else if (item.kind == Kind::Variant) {
                // Each slot holds a different type, so the reader has to recover the type of every
                // item on its own. The null comes last.
                arr->push_back(Value::ofText("a"));
                arr->push_back(Value::ofInt(5));
                arr->push_back(Value::ofBool(false));
                arr->push_back(Value::null());
            } else {
                // Items are sampled at the array's own depth. The tags number the filled items,
                // not the slots: in an array of classes the item tagged [1] sits at index 2, after
                // the null, so dropping the null would shift it.
                arr->push_back(sample(item, depth, tag + "[0]"));
                if (item.kind == Kind::Class) arr->push_back(Value::null());  // a null slot
                arr->push_back(sample(item, depth, tag + "[1]"));
            }
            return Value::ofArray(arr);
        }
    }
    return Value::null();
}

// Writes each class as an envelope, reads it back with the same class definition and compares the
// two objects. The unit, class and XML are streamed into the message, since one loop covers
// everything and the failing class would otherwise be unknown.
TEST(SoapEnvelope, EveryClassOfEveryUnitComesBackEqual) {
    soap::registerAllUnits();
    int classes = 0;
    for (const soap::UnitDef* u : soap::units::all()) {
        for (std::uint16_t d = 0; d < u->declCount; ++d) {
            // Declarations can be of other kinds too; they are skipped before asClass, which is
            // meant for classes.
            if (u->decls[d]->kind != Kind::Class) continue;
            const auto& cls = soap::asClass(*u->decls[d]);
            auto o = soap::makeObject(cls);
            populate(*o, 0);
            std::string xml = soap::writeObjectEnvelope(*o);
            std::unique_ptr<soap::DataObject> back;
            // An ASSERT rather than an EXPECT: after a throw, back would still be null, and the
            // failure message below dereferences it.
            ASSERT_NO_THROW(back = soap::readObjectEnvelope(xml, cls)) << u->name << "." << cls.name << "\n" << xml;
            EXPECT_TRUE(soap::equalObjects(o.get(), back.get())) << u->name << "." << cls.name << "\n" << xml << "\n"
                                                                  << soap::writeObjectEnvelope(*back);
            ++classes;
        }
    }
    // An exact count, so a walk that misses units cannot pass unnoticed. It has to be updated
    // whenever the catalogue gains or loses a class.
    EXPECT_EQ(classes, 1193);
}

// Compares the whole text, so member order, attribute order and spacing all count. The element is
// called Protocolos although the class is looked up as Protocolos4. Members of Pessoa2 belong to
// another namespace than their parent, so each one redeclares xmlns.
TEST(SoapEnvelope, ADocumentObjectAsAPeerExpectsIt) {
    const auto& cargas = soap::units::WSCargas();
    auto p = soap::makeObject(*soap::findClass(cargas, "Protocolos4"));
    auto* dest = soap::newObject(*soap::findClass(cargas, "Pessoa2"));
    dest->setText("CPFCNPJ", "12345678000190");
    dest->setBool("Cliente", true);
    p->setObject("Destinatario", dest);
    // An explicit null, which is written as an element with xsi:nil.
    p->setObject("Remetente", nullptr);
    p->setInt("protocoloIntegracaoCarga", 42);
    const std::string dc = "http://schemas.datacontract.org/2004/07/";
    EXPECT_EQ(soap::writeObjectEnvelope(*p),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
              "<soap:Body><Protocolos xmlns=\"" + dc + "Dominio.ObjetosDeValor.WebService.Carga\">"
              "<Destinatario><CPFCNPJ xmlns=\"" + dc + "Dominio.ObjetosDeValor.Embarcador.Pessoas\">12345678000190</CPFCNPJ>"
              "<Cliente xmlns=\"" + dc + "Dominio.ObjetosDeValor.Embarcador.Pessoas\">true</Cliente></Destinatario>"
              "<Remetente xsi:nil=\"true\"/><protocoloIntegracaoCarga>42</protocoloIntegracaoCarga>"
              "</Protocolos></soap:Body></soap:Envelope>");
}

// Covers two more ways of writing an object. In the RPC struct each member carries an xsi:type,
// and the four strings never set here still appear as empty elements.
TEST(SoapEnvelope, AnRpcStructAndAnUnqualifiedRepeatedList) {
    auto cep = soap::makeObject(*soap::findClass(soap::units::WS_CEP(), "CepStruct"));
    cep->setText("cod_munic", "3550308");
    cep->setText("cep", "01001-000");
    EXPECT_EQ(soap::writeObjectEnvelope(*cep),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
              "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
              "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><soap:Body>"
              "<CepStruct xmlns:ns2=\"urn:ActionWebService\" xsi:type=\"ns2:CepStruct\">"
              "<cod_munic xsi:type=\"xsd:string\">3550308</cod_munic><cep xsi:type=\"xsd:string\">01001-000</cep>"
              "<endereco xsi:type=\"xsd:string\"/><uf xsi:type=\"xsd:string\"/><nome_munic xsi:type=\"xsd:string\"/>"
              "<bairro xsi:type=\"xsd:string\"/></CepStruct></soap:Body></soap:Envelope>");

    const auto& pam = soap::units::WS_PamCard();
    auto req = soap::makeObject(*soap::findClass(pam, "requestTO"));
    req->setText("context", "FindCard");
    auto fields = std::make_shared<soap::Array>();
    // Both pairs deduce to const char* members, so literals of different lengths still share one
    // type, as the braced list requires.
    for (auto [k, v] : {std::pair{"viagem.cartao.numero", "123"}, std::pair{"viagem.documento.qtde", "1"}}) {
        auto* f = soap::newObject(*soap::findClass(pam, "fieldTO"));
        f->setText("key", k);
        f->setText("value", v);
        fields->push_back(Value::ofObject(f));
    }
    req->setArray("fields", fields);
    std::string xml = soap::writeObjectEnvelope(*req);
    // The list has no wrapper element: each item is its own fields element. The members are
    // unqualified, so each resets the namespace with an empty xmlns. Only this fragment is
    // compared, not the envelope around it.
    EXPECT_NE(xml.find("<soap:Body><requestTO xmlns=\"http://tempuri.org\"><context xmlns=\"\">FindCard</context>"
                       "<fields xmlns=\"\"><key>viagem.cartao.numero</key><value>123</value></fields>"
                       "<fields xmlns=\"\"><key>viagem.documento.qtde</key><value>1</value></fields></requestTO>"),
              std::string::npos)
        << xml;
    // The reader has to gather the repeated elements into one array of two for the objects to be
    // equal.
    auto back = soap::readObjectEnvelope(xml, *soap::findClass(pam, "requestTO"));
    EXPECT_TRUE(soap::equalObjects(req.get(), back.get()));
    // no fields set: no fields written, none read back
    auto empty = soap::makeObject(*soap::findClass(pam, "requestTO"));
    empty->setText("context", "FindCard");
    std::string bare = soap::writeObjectEnvelope(*empty);
    EXPECT_EQ(bare.find("<fields"), std::string::npos);
    // A list that never appeared must read back as a member not stored, rather than as one holding
    // an empty array.
    EXPECT_FALSE(soap::readObjectEnvelope(bare, *soap::findClass(pam, "requestTO"))->stored("fields"));
}

TEST(SoapEnvelope, RequestsOfEachStyle) {
    soap::registerAllUnits();
    // document, with the login header
    const auto& ctf = soap::units::U_WSIntegracaoCTF();
    const auto& copia = *soap::findPortType(ctf, "WsCopiaSoap");
    auto login = soap::makeObject(*soap::findClass(ctf, "SoapLogin"));
    login->setText("login", "usuario");
    auto params = soap::makeObject(*soap::findClass(ctf, "ParametrosCopia"));
    params->setInt("Ponteiro", 1);
    params->setInt("CodTemplate", 7);
    params->setInt("QtdRegistro", 10);
    // The parameters and the login stay owned by their smart pointers here, so both must outlive
    // the call. The login is a separate argument because it goes into the header, not among the
    // operation's parameters.
    std::string xml = soap::writeRequest(copia, *soap::findOperation(copia, "RecuperarCopia"),
                                         {Value::ofObject(params.get())}, login.get());
    // The parameter element is named parametroCopia, not after its class ParametrosCopia.
    EXPECT_NE(xml.find("<soap:Header><SoapLogin xmlns=\"http://tempuri.org/\"><login>usuario</login></SoapLogin></soap:Header>"
                       "<soap:Body><RecuperarCopia xmlns=\"http://tempuri.org/\"><parametroCopia><Ponteiro>1</Ponteiro>"
                       "<CodTemplate>7</CodTemplate><QtdRegistro>10</QtdRegistro></parametroCopia></RecuperarCopia>"),
              std::string::npos)
        << xml;
    // For this document operation the action is the namespace followed directly by the name; the
    // RPC one further down joins them with a hash sign.
    EXPECT_EQ(soap::soapActionFor(copia, *soap::findOperation(copia, "RecuperarCopia")), "http://tempuri.org/RecuperarCopia");

    // RPC in ISO-8859-1
    const auto& atm = *soap::units::U_AverbacaoSeguroATM().ports;
    const auto& lista = *soap::findOperation(atm, "listaErros");
    // The name is expected to leave as ISO-8859-1, where the accented letter is the single byte
    // E3.
    std::string rpc = soap::writeRequest(atm, lista, {Value::ofText("joão"), Value::ofText("s"), Value::ofText("1")});
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // text begins with the declaration.
    EXPECT_EQ(rpc.rfind("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", 0), 0u) << rpc;
    // The hex escape ends at the letter o because that is no hex digit; a following a to f or
    // digit would be read as part of it.
    EXPECT_NE(rpc.find("<ns1:listaErros xmlns:ns1=\"urn:ATMWebSvr\" soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                       "<usuario xsi:type=\"xsd:string\">jo\xE3o</usuario>"),
              std::string::npos);
    EXPECT_EQ(soap::soapActionFor(atm, lista), "urn:ATMWebSvr#listaErros");

    // wrong argument count or type is refused before anything is sent
    EXPECT_THROW(soap::writeRequest(atm, lista, {Value::ofText("a")}), std::invalid_argument);
    // The count is right here, but the first argument is an integer where the accepted call above
    // passes text.
    EXPECT_THROW(soap::writeRequest(atm, lista, {Value::ofInt(1), Value::ofText("s"), Value::ofText("1")}), std::invalid_argument);
}

// The answer must be followed through two levels: return points to id 1, the array, whose items
// point to ids 2 and 3, the structs. All of these are siblings of the response element in the
// body.
TEST(SoapEnvelope, SoapEncodedAnswersWithReferences) {
    // A DataSnap server sends the array and its structs as referenced values.
    const auto& cep = *soap::units::WS_CEP().ports;
    soap::Response r = soap::readResponse(
        cep, *soap::findOperation(cep, "ConsultaCep"),
        "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\"><SOAP-ENV:Body>"
        "<NS1:ConsultaCepResponse xmlns:NS1=\"urn:U_SDM-ISDMCep\"><return href=\"#1\"/></NS1:ConsultaCepResponse>"
        "<NS2:CepStructArray id=\"1\" xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:CepStruct[2]\" "
        "xmlns:NS2=\"urn:ActionWebService\"><item href=\"#2\"/><item href=\"#3\"/></NS2:CepStructArray>"
        "<NS2:CepStruct id=\"2\" xsi:type=\"NS2:CepStruct\" xmlns:NS2=\"urn:ActionWebService\">"
        "<cod_munic xsi:type=\"xsd:string\">3550308</cod_munic><uf xsi:type=\"xsd:string\">SP</uf></NS2:CepStruct>"
        "<NS2:CepStruct id=\"3\" xsi:type=\"NS2:CepStruct\" xmlns:NS2=\"urn:ActionWebService\">"
        "<cod_munic xsi:type=\"xsd:string\">3304557</cod_munic><uf xsi:type=\"xsd:string\">RJ</uf></NS2:CepStruct>"
        "</SOAP-ENV:Body></SOAP-ENV:Envelope>");
    // Both assertions stop the test before the array pointer or its second slot is used.
    ASSERT_EQ(r.result.tag, Value::Tag::Array);
    ASSERT_EQ(r.result.arr->size(), 2u);
    // Index 1 is the item that refers to id 3, so RJ shows that the order of the items is kept.
    EXPECT_EQ(dynamic_cast<soap::DataObject*>((*r.result.arr)[1].obj)->get("uf").text, "RJ");
    // No element has id 9, and a dangling reference must raise an error instead of giving an empty
    // result.
    EXPECT_THROW(soap::readResponse(cep, *soap::findOperation(cep, "ConsultaCep"),
                                    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                    "<SOAP-ENV:Body><NS1:ConsultaCepResponse xmlns:NS1=\"urn:U_SDM-ISDMCep\">"
                                    "<return href=\"#9\"/></NS1:ConsultaCepResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
                 soap::EnvelopeError);
}

TEST(SoapEnvelope, FaultsAndMalformedAnswersAreErrors) {
    const auto& cep = *soap::units::WS_CEP().ports;
    const auto& op = *soap::findOperation(cep, "ConsultaCep");
    // A try block is used because the code and text of the fault are checked as well as its type.
    // Returning normally reaches FAIL.
    try {
        soap::readResponse(cep, op,
                           "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                           "<s:Fault><faultcode>s:Server</faultcode><faultstring>CEP inválido</faultstring></s:Fault>"
                           "</s:Body></s:Envelope>");
        FAIL() << "no fault";
    } catch (const soap::Fault& f) {
        EXPECT_EQ(f.code(), "s:Server");
        // what() returns a C string, so the contents are compared with STREQ; EXPECT_EQ would
        // compare pointers.
        EXPECT_STREQ(f.what(), "CEP inválido");
    }
    // The first text is not well-formed XML, as its tags are never closed. The next one parses but
    // is no envelope; both must end in the same error type.
    EXPECT_THROW(soap::readResponse(cep, op, "<Envelope><Body>"), soap::EnvelopeError);
    EXPECT_THROW(soap::readResponse(cep, op, "<a/>"), soap::EnvelopeError);
    // a bad number inside a result frees what was read before it
    const auto& cargas = *soap::units::WSCargas().ports;
    // DataRetorno comes first, so part of the result has already been read when abc turns up where
    // a number is due.
    EXPECT_THROW(soap::readResponse(cargas, *soap::findOperation(cargas, "FecharCarga"),
                                    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                                    "<FecharCargaResponse><FecharCargaResult><DataRetorno>x</DataRetorno>"
                                    "<CodigoMensagem>abc</CodigoMensagem></FecharCargaResult></FecharCargaResponse>"
                                    "</s:Body></s:Envelope>"),
                 soap::EnvelopeError);
}

}  // namespace
