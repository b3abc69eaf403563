// Answers a broken or hostile server may send, read by the envelope reader: references
// that point back at themselves, nesting thousands deep, references that fan out, and
// repeated member elements. Each ends in a clear EnvelopeError or reads without leaking;
// none may crash the process or exhaust its memory.
//
// The Apisul point-document class holds an array of its own kind (ListDocumentoSMP), the
// one recursive contract of the bindings: the shape every such answer needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/soap/envelope.h"
#include "platform/soap/registry.h"
#include "soap/units.h"

namespace {

using soap::Value;

const soap::ClassDef& pontoDocumento() {
    return *soap::findClass(soap::units::ApisulLog(), "SMPPontoDocumentoSMPModeloIntegracao2");
}

const std::string kNs = "http://schemas.datacontract.org/2004/07/ApisulLog.Integracao.Modelo";

std::string envelope(const std::string& body) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body + "</s:Body></s:Envelope>";
}

// <SMPPontoDocumentoSMPModeloIntegracao ...>inner</...>
std::string ponto(const std::string& attributes, const std::string& inner) {
    return "<SMPPontoDocumentoSMPModeloIntegracao xmlns=\"" + kNs + "\"" + attributes + ">" + inner +
           "</SMPPontoDocumentoSMPModeloIntegracao>";
}

std::string lista(const std::string& items) { return "<ListDocumentoSMP>" + items + "</ListDocumentoSMP>"; }

std::string referencia(const std::string& id) { return "<SMPPontoDocumentoSMPModeloIntegracao href=\"#" + id + "\"/>"; }

// Counts the objects the run time releases while it lives.
struct Releases {
    int count = 0;
    Releases() {
        soap::setReleaseObserver([](const soap::TRemotable*, void* self) { ++static_cast<Releases*>(self)->count; }, this);
    }
    ~Releases() { soap::setReleaseObserver(nullptr, nullptr); }
};

class SoapHostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() { soap::registerAllUnits(); }
};

TEST_F(SoapHostile, RefusedAnswersEndInAClearFault) {
    // Six thousand levels of documents within documents.
    std::string deep = "<Documento>fundo</Documento>";
    for (int i = 0; i < 6000; ++i)
        deep = "<ListDocumentoSMP><SMPPontoDocumentoSMPModeloIntegracao>" + deep +
               "</SMPPontoDocumentoSMPModeloIntegracao></ListDocumentoSMP>";
    // Each level refers twice to the next: 2^24 documents from a few kilobytes.
    std::string fanOut = ponto(" id=\"n0\"", lista(referencia("n1") + referencia("n1")));
    for (int i = 1; i < 24; ++i) {
        const std::string next = "n" + std::to_string(i + 1);
        fanOut += ponto(" id=\"n" + std::to_string(i) + "\"", lista(referencia(next) + referencia(next)));
    }
    fanOut += ponto(" id=\"n24\"", "<Documento>folha</Documento>");
    struct Case {
        const char* what;
        std::string body, fault;
    };
    const std::vector<Case> cases = {
        {"a reference to its own element", ponto(" id=\"a\"", lista(referencia("a"))), "referência circular a #a"},
        {"a cycle through two elements",
         ponto(" id=\"a\"", lista(referencia("b"))) + ponto(" id=\"b\"", lista(referencia("a"))), "referência circular a #"},
        {"6,000 nested elements", ponto("", deep), "aninhamento acima de 64 níveis"},
        {"references that fan out", fanOut, "as referências multiplicam a resposta"},
    };
    for (const Case& c : cases) {
        Releases releases;
        try {
            soap::readObjectEnvelope(envelope(c.body), pontoDocumento());
            ADD_FAILURE() << c.what << ": read";
        } catch (const soap::EnvelopeError& e) {
            const std::string text = e.what();
            EXPECT_EQ(text.rfind("resposta SOAP inválida: ", 0), 0u) << c.what << ": " << text;
            EXPECT_NE(text.find(c.fault), std::string::npos) << c.what << ": " << text;
        }
    }
}

// References may make an answer read at most twice its body's elements as values, and
// ten thousand more. Here 56 references to a point of 92 references to a leaf of one
// member: 2 + 56 * (2 + 92 * 2) = 10,418 values from 154 elements, plus unread elements
// that only raise the limit: 55 of them make it exactly 10,418, 54 leave it at 10,416.
TEST_F(SoapHostile, ReferencesReadUpToTwiceTheBodysElementsAndTheSpare) {
    auto answer = [](int unread) {
        std::string top, middle, extra;
        for (int i = 0; i < 56; ++i) top += referencia("m");
        for (int i = 0; i < 92; ++i) middle += referencia("f");
        for (int i = 0; i < unread; ++i) extra += "<MembroNovo/>";
        return envelope(ponto("", extra + lista(top)) + ponto(" id=\"m\"", lista(middle)) +
                        ponto(" id=\"f\"", "<Documento>folha</Documento>"));
    };
    auto o = soap::readObjectEnvelope(answer(55), pontoDocumento());
    const Value& items = o->get("ListDocumentoSMP");
    ASSERT_EQ(items.arr->size(), 56u);
    EXPECT_EQ(dynamic_cast<soap::DataObject*>((*items.arr)[55].obj)->get("ListDocumentoSMP").arr->size(), 92u);
    try {
        soap::readObjectEnvelope(answer(54), pontoDocumento());
        ADD_FAILURE() << "read past the limit";
    } catch (const soap::EnvelopeError& e) {
        EXPECT_NE(std::string(e.what()).find("as referências multiplicam a resposta além de 10416 valores"),
                  std::string::npos)
            << e.what();
    }
}

TEST_F(SoapHostile, SharedReferencesAndRepeatedMembersReadWithoutLeaks) {
    // The same element referred to from two places is read into two objects.
    {
        const std::string body = ponto("", lista(referencia("x") + referencia("x"))) +
                                 ponto(" id=\"x\"", "<Documento>compartilhado</Documento>");
        auto o = soap::readObjectEnvelope(envelope(body), pontoDocumento());
        const Value& items = o->get("ListDocumentoSMP");
        ASSERT_EQ(items.arr->size(), 2u);
        EXPECT_NE((*items.arr)[0].obj, (*items.arr)[1].obj);
        for (const Value& v : *items.arr)
            EXPECT_EQ(dynamic_cast<soap::DataObject*>(v.obj)->get("Documento").text, "compartilhado");
    }
    // A member element repeated: the last one counts, and what the earlier ones made is
    // released with the rest (three documents, four decimals and the outer object).
    Releases releases;
    {
        const std::string body = ponto("", "<Valor>1.50</Valor><Valor>2.50</Valor><Valor>3.50</Valor>" +
                                               lista(ponto("", "<Valor>9</Valor>") + ponto("", "")) +
                                               lista(ponto("", "<Documento>ultima</Documento>")));
        auto o = soap::readObjectEnvelope(envelope(body), pontoDocumento());
        EXPECT_EQ(dynamic_cast<soap::TXSDecimal*>(o->get("Valor").obj)->text(), "3.50");
        const Value& items = o->get("ListDocumentoSMP");
        ASSERT_EQ(items.arr->size(), 1u);
        EXPECT_EQ(dynamic_cast<soap::DataObject*>((*items.arr)[0].obj)->get("Documento").text, "ultima");
    }
    EXPECT_EQ(releases.count, 1 + 3 + 3 + 1);  // outer, three Valor, three listed documents, the listed Valor
}

}  // namespace
