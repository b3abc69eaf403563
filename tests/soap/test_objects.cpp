// The data-contract family: stored tests, setters, ownership and the release order.
#include <gtest/gtest.h>

#include <vector>

#include "platform/soap/object.h"
#include "soap/units.h"

namespace {

using soap::Value;

// Throws with the class name when the unit has no such class, so a misspelt name in a test fails
// with that name and not at a later use of the definition.
const soap::ClassDef& cls(const soap::UnitDef& unit, const char* name) {
    const auto* c = soap::findClass(unit, name);
    if (!c) throw std::runtime_error(name);
    return *c;
}

// Records every release while alive.
struct Releases {
    // The addresses are noted while the objects are being released, so they serve for comparison
    // only and must not be dereferenced afterwards.
    std::vector<const soap::TRemotable*> order;
    // The observer receives this recorder's address as its context, since a lambda without
    // captures cannot hold it. The destructor takes the observer off again, so no release reaches
    // a recorder that is gone.
    Releases() {
        soap::setReleaseObserver([](const soap::TRemotable* r, void* self) { static_cast<Releases*>(self)->order.push_back(r); },
                                 this);
    }
    ~Releases() { soap::setReleaseObserver(nullptr, nullptr); }
};

TEST(SoapObjects, ANewObjectStoresNoOptionalMemberAndFreesNothing) {
    for (const char* name : {"CargaIntegracao2", "Protocolos4", "NotaFiscal5", "RetornoOfboolean2"}) {
        Releases r;
        {
            auto o = soap::makeObject(cls(soap::units::WSCargas(), name));
            ASSERT_GT(o->memberCount(), 0u);
            for (std::size_t k = 0; k < o->memberCount(); ++k) {
                EXPECT_FALSE(o->storedAt(k)) << name << "." << o->member(k).def->name;
                // Object and array members must also hold null, not just be unmarked: an object
                // created in advance for one of them would appear as a second release in the count
                // after the inner scope.
                const auto kind = o->member(k).def->type->kind;
                if (soap::isObjectKind(kind) || kind == soap::Kind::Array) {
                    EXPECT_TRUE(o->at(k).isNull());
                }
            }
        }
        ASSERT_EQ(r.order.size(), 1u) << name;  // the object itself only
    }
}

TEST(SoapObjects, SettersMarkOptionalMembersSpecifiedWhateverTheValue) {
    auto o = soap::makeObject(cls(soap::units::WSCargas(), "Protocolos4"));
    // The values are an empty text, zero, a null object and, further down, false. They look like
    // members nobody set, so the stored mark has to come from the call to the setter and cannot be
    // worked out from the value.
    o->setText("RastreamentoPedido", "");
    o->setInt("protocoloIntegracaoCarga", 0);
    o->setObject("Destinatario", nullptr);
    EXPECT_TRUE(o->stored("RastreamentoPedido"));
    EXPECT_TRUE(o->stored("protocoloIntegracaoCarga"));
    EXPECT_TRUE(o->stored("Destinatario"));
    EXPECT_FALSE(o->stored("Remetente"));
    EXPECT_FALSE(o->stored("protocoloIntegracaoPedido"));

    auto b = soap::makeObject(cls(soap::units::WSCargas(), "CargaIntegracao2"));
    b->setBool("AntecipacaoICMS", false);
    EXPECT_TRUE(b->stored("AntecipacaoICMS"));
}

TEST(SoapObjects, RequiredMembersAreAlwaysStored) {
    auto r = soap::makeObject(cls(soap::units::WSIntegracaoRavex(), "Retorno2"));
    EXPECT_TRUE(r->stored("Id"));          // required
    EXPECT_FALSE(r->stored("Mensagem"));   // optional
    EXPECT_FALSE(r->stored("Identificador"));
    auto cep = soap::makeObject(cls(soap::units::WS_CEP(), "CepStruct"));
    // Nothing has been set on this object, so each member reports itself stored purely because the
    // contract requires it.
    for (std::size_t k = 0; k < cep->memberCount(); ++k) EXPECT_TRUE(cep->storedAt(k));
    auto p = soap::makeObject(cls(soap::units::U_WSIntegracaoCTF(), "ParametrosCopia"));
    EXPECT_TRUE(p->stored("Ponteiro"));
    EXPECT_TRUE(p->stored("QtdRegistro"));
}

TEST(SoapObjects, ObjectsOfArraysWithNullSlotsAreFreedAndTheArrayIsEmptied) {
    const auto& unit = soap::units::WSIntegracaoRavex();
    Releases r;
    // The test keeps its own reference to the array, which lets it look inside after the owner is
    // deleted.
    auto items = std::make_shared<soap::Array>();
    std::vector<const soap::TRemotable*> expected;
    {
        auto* v = soap::newObject(cls(unit, "ViagemPlanejada"));
        for (int k = 0; k < 4; ++k) {
            // Slots 1 and 3 are null, so the releases expected are the item of slot 0, the item of
            // slot 2 and then the owner: three entries, with nothing recorded for the empty slots.
            if (k == 1 || k == 3) {
                items->push_back(Value::null());
                continue;
            }
            auto* e = soap::newObject(cls(unit, "EntregaPlanejada"));
            expected.push_back(e);
            items->push_back(Value::ofObject(e));
        }
        v->setArray("Entregas", items);
        expected.push_back(v);
        delete v;
    }
    EXPECT_EQ(r.order, expected);
    // The items are already freed here. Emptying the array keeps any other holder of it from
    // reaching dangling pointers.
    EXPECT_TRUE(items->empty());  // the shared array was emptied
}

TEST(SoapObjects, ArraysOfObjectsGoFirstThenObjectsAndDerivedMembersBeforeBase) {
    // Carga4: arrays Motoristas and Pedidos are declared before the objects TipoCarga,
    // Transportador and Veiculo, but go first.
    const auto& cargas = soap::units::WSCargas();
    Releases r;
    std::vector<const soap::TRemotable*> expected;
    {
        auto* carga = soap::newObject(cls(cargas, "Carga4"));
        auto* tipo = soap::newObject(cls(cargas, "TipoCargaEmbarcador2"));
        auto* veiculo = soap::newObject(cls(cargas, "Veiculo4"));
        auto* m1 = soap::newObject(cls(cargas, "Motorista6"));
        auto* p1 = soap::newObject(cls(cargas, "Pedido7"));
        // The members are set in the reverse of the expected order, Veiculo before TipoCarga and
        // Pedidos before Motoristas, so a release order that followed the setters would fail.
        // Transportador stays unset and adds no entry.
        carga->setObject("Veiculo", veiculo);
        carga->setObject("TipoCarga", tipo);
        carga->setArray("Pedidos", std::make_shared<soap::Array>(soap::Array{Value::ofObject(p1)}));
        carga->setArray("Motoristas", std::make_shared<soap::Array>(soap::Array{Value::ofObject(m1)}));
        expected = {m1, p1, tipo, veiculo, carga};
        delete carga;
    }
    EXPECT_EQ(r.order, expected);

    // RetornoBuscaSMP2 extends RetornoModelo2: its own SMP goes before the base's messages.
    const auto& apisul = soap::units::ApisulLog();
    r.order.clear();
    {
        auto* ret = soap::newObject(cls(apisul, "RetornoBuscaSMP2"));
        auto* smp = soap::newObject(cls(apisul, "SMPModeloIntegracao2"));
        auto* msg1 = soap::newObject(cls(apisul, "RetornoMensagem2"));
        auto* msg2 = soap::newObject(cls(apisul, "RetornoMensagem2"));
        // The base's array is set first and still goes last: arrays go before objects only within
        // one class, while the derived class finishes all its members before the base starts.
        // Hence smp, msg1, msg2 and then ret itself.
        ret->setArray("MensagensErro", std::make_shared<soap::Array>(soap::Array{Value::ofObject(msg1), Value::ofObject(msg2)}));
        ret->setObject("SMP", smp);
        expected = {smp, msg1, msg2, ret};
        delete ret;
    }
    EXPECT_EQ(r.order, expected);
}

TEST(SoapObjects, ASetterDoesNotFreeTheObjectItReplaces) {
    const auto& cargas = soap::units::WSCargas();
    auto p = soap::makeObject(cls(cargas, "Protocolos4"));
    auto first = soap::makeObject(cls(cargas, "Pessoa2"));
    // For the moment both the protocol and the unique_ptr point to this object. It has to be
    // replaced before the protocol is destroyed, because the protocol frees whatever it holds at
    // that time.
    p->setObject("Destinatario", first.get());
    auto* second = soap::newObject(cls(cargas, "Pessoa2"));
    Releases r;
    p->setObject("Destinatario", second);  // `first` stays the caller's
    EXPECT_TRUE(r.order.empty());
    // The reset runs while the recorder is alive, so it sees second and then the protocol. `first`
    // is freed by its own pointer at the end of the test, after the recorder has gone.
    p.reset();
    ASSERT_EQ(r.order.size(), 2u);  // the held object, then the protocol
    EXPECT_EQ(r.order[0], second);
}

TEST(SoapObjects, ValuesMustFitTheirMembers) {
    const auto& cargas = soap::units::WSCargas();
    auto o = soap::makeObject(cls(cargas, "CargaIntegracao2"));
    EXPECT_THROW(o->setText("CFOP", "5102"), std::invalid_argument);
    EXPECT_THROW(o->setInt("CFOP", 1ll << 40), std::invalid_argument);
    // A member the class does not have gives out_of_range, which keeps it apart from a value that
    // does not fit a known member, reported as invalid_argument.
    EXPECT_THROW(o->setInt("NaoExiste", 1), std::out_of_range);
    auto pessoa = soap::makeObject(cls(cargas, "Pessoa2"));
    // The pointer is lent with get(), so the refused object still belongs to pessoa. The accepted
    // one below is passed with release(), because from then on the member's owner frees it.
    EXPECT_THROW(o->setObject("Averbacao", pessoa.get()), std::invalid_argument);  // another class
    // element classes are their type classes
    auto elem = soap::makeObject(cls(cargas, "Pessoa"));
    o->setObject("Destinatario", elem.release());
    // enumeration identifiers, where the contract lists them
    auto cte = soap::makeObject(cls(soap::units::WSCTe(), "CTe3"));
    cte->setText("TipoAmbiente", "Producao");
    // Identifiers are compared with regard to case: Producao is accepted just above, producao is
    // not.
    EXPECT_THROW(cte->setText("TipoAmbiente", "producao"), std::invalid_argument);
    auto ravex = soap::makeObject(cls(soap::units::WSIntegracaoRavex(), "Item"));
    // 256 is the first value past an unsigned byte and 255 the last one inside it, so the two
    // lines fix the upper bound from both sides.
    EXPECT_THROW(ravex->setInt("Sequencia", 256), std::invalid_argument);  // Byte
    ravex->setInt("Sequencia", 255);
}

TEST(SoapObjects, DecimalsStayTextExactAndDatesAreChecked) {
    soap::TXSDecimal d("-0012.50");
    EXPECT_EQ(d.text(), "-0012.50");
    // The number has 30 digits before the point and 9 after it. A double keeps about 17
    // significant digits, so the text only comes back whole if it never passes through floating
    // point.
    EXPECT_EQ(soap::TXSDecimal("123456789012345678901234567890.000000001").text(),
              "123456789012345678901234567890.000000001");
    for (const char* bad : {"", "1,5", "1e3", "--1", ".", "1.2.3"}) EXPECT_THROW(soap::TXSDecimal{bad}, std::invalid_argument) << bad;
    for (const char* good : {"2026-12-15T10:20:30", "2026-12-15T10:20:30.5Z", "2026-02-01T00:00:00-03:00"})
        EXPECT_NO_THROW(soap::TXSDateTime{good}) << good;
    // One defect each: month 13, no time part, a space in place of the T, and a zone offset that
    // is not written as hours and minutes like the -03:00 accepted above.
    for (const char* bad : {"2026-13-01T00:00:00", "2026-12-15", "2026-12-15 10:20:30", "2026-12-15T10:20:30+3"})
        EXPECT_THROW(soap::TXSDateTime{bad}, std::invalid_argument) << bad;
}

TEST(SoapObjects, APamCardRequestWithoutFieldsDoesNotStoreThem) {
    auto req = soap::makeObject(cls(soap::units::WS_PamCard(), "requestTO"));
    req->setText("context", "FindCard");
    EXPECT_TRUE(req->stored("context"));
    EXPECT_FALSE(req->stored("fields"));
}

TEST(SoapObjects, TheLoginHeaderIsAHeaderAndStoresOnlyWhatWasSet) {
    const auto& ctf = soap::units::U_WSIntegracaoCTF();
    std::unique_ptr<soap::DataObject> h(soap::newObject(cls(ctf, "SoapLogin")));
    // newObject returns a DataObject pointer whatever the class, so the cast shows which run-time
    // type it built. ParametrosCopia, from the same unit, is the counter-check that not everything
    // there becomes a header.
    EXPECT_NE(dynamic_cast<soap::TSOAPHeader*>(h.get()), nullptr);
    EXPECT_FALSE(h->stored("login"));
    EXPECT_FALSE(h->stored("senha"));
    h->setText("login", "usuario");
    EXPECT_TRUE(h->stored("login"));
    EXPECT_FALSE(h->stored("senha"));
    std::unique_ptr<soap::DataObject> p(soap::newObject(cls(ctf, "ParametrosCopia")));
    EXPECT_EQ(dynamic_cast<soap::TSOAPHeader*>(p.get()), nullptr);
}

}  // namespace
