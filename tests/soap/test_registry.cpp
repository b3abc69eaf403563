// What the binding units register when the module loads: counts per unit and port type,
// the order of the calls, and the registrations that carry the contracts' particulars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "platform/soap/registry.h"
#include "platform/soap/settings.h"
#include "soap/units.h"

namespace {

using soap::RegistrationCall;

class Registry : public ::testing::Test {
protected:
    // Runs before the first test of the suite, so the tests find the registries filled. It also
    // counts as one initialisation of each unit, which ASecondInitialisationRegistersNothing
    // relies on in its arithmetic.
    static void SetUpTestSuite() { soap::registerAllUnits(); }
    static const std::vector<RegistrationCall>& calls() {
        // The log is copied once, on first use, which comes after the registration in
        // SetUpTestSuite. Calls made later would not appear in it; a test that needs the current
        // number asks registrationCallCount instead.
        static const auto all = soap::registrationCalls();
        return all;
    }
    // Filters without reordering, so neighbours in the result are in the order the unit made its
    // calls. The tests on phases and on the head of the Ravex list depend on that.
    static std::vector<RegistrationCall> callsOf(const std::string& unit) {
        std::vector<RegistrationCall> out;
        for (const auto& c : calls())
            if (c.unit == unit) out.push_back(c);
        return out;
    }
    static const soap::PortTypeDef& port(const char* unit, const char* name) {
        const auto* p = soap::findPortType(*soap::units::find(unit), name);
        EXPECT_NE(p, nullptr) << unit << "." << name;
        return *p;
    }
};

const std::string kDotNet = "http://tempuri.org/";
const std::string kDc = "http://schemas.datacontract.org/2004/07/";
const std::string kArrays = "http://schemas.microsoft.com/2003/10/Serialization/Arrays";

TEST_F(Registry, EachUnitRegistersItsClassesArraysAndEnumerations) {
    struct Row { const char* unit; int classes, arrays, enums; };
    const Row rows[] = {
        {"WS_CEP", 1, 1, 0}, {"WSIntegracaoRavex", 35, 16, 0}, {"WSIntegracaoSafeTrace", 0, 0, 0},
        {"WSCargas", 468, 89, 91}, {"WSNFe", 174, 30, 50}, {"WSCTe", 238, 49, 62}, {"WSMDFe", 94, 17, 32},
        {"InvoiceCareServices1", 0, 0, 0}, {"WS_MDE", 1, 1, 0}, {"U_RoterizacaoVisilogWS", 0, 0, 0},
        {"ApisulLogProd", 88, 19, 0}, {"WS_PamCard", 2, 1, 0}, {"U_AverbacaoSeguroATM", 0, 0, 0},
        {"U_WSIntegracaoCTF", 4, 0, 0}, {"ApisulLog", 88, 19, 0},
    };
    const auto& reg = soap::remotableRegistry();
    for (const Row& r : rows) {
        int classes = 0, arrays = 0, enums = 0, texts = 0;
        for (const auto& c : callsOf(r.unit)) {
            if (c.operation == "RegisterXSClass") ++classes;
            if (c.operation != "RegisterXSInfo") continue;
            // RegisterXSInfo is used for arrays, enumerations and text types alike, so the call
            // does not tell which one it registered. The first argument is the type's name;
            // looking it up in the same unit gives the kind to count by.
            const auto* t = soap::findType(*soap::units::find(r.unit), c.args[0]);
            ASSERT_NE(t, nullptr) << c.args[0];
            // The log shows that a call was made; this shows that it left an entry for the very
            // type definition the unit declares.
            ASSERT_NE(reg.entryOf(*t), nullptr);
            if (t->kind == soap::Kind::Array) ++arrays;
            else if (t->kind == soap::Kind::Enumeration) ++enums;
            else if (t->kind == soap::Kind::Text) ++texts;
        }
        EXPECT_EQ(classes, r.classes) << r.unit;
        EXPECT_EQ(arrays, r.arrays) << r.unit;
        EXPECT_EQ(enums, r.enums) << r.unit;
        // Text types have no column in the table, because just one unit has them:
        // InvoiceCareServices1 with two.
        EXPECT_EQ(texts, std::string(r.unit) == "InvoiceCareServices1" ? 2 : 0) << r.unit;
    }
}

TEST_F(Registry, EachPortTypeHasItsOperations) {
    // The metadata flag tells whether the port type registers its methods one by one. If it does,
    // there must be one RegisterMethodInfo for each operation, such as 101 for ICargas; if not,
    // there must be none at all.
    struct Row { const char* unit; const char* port; int operations; bool metadata; };
    const Row rows[] = {
        {"WS_CEP", "ISDMCep", 9, false},
        {"WSIntegracaoRavex", "SiviraFullWebServiceSoap", 27, false},
        {"WSIntegracaoRavex", "SiviraFullWebServiceHttpGet", 11, false},
        {"WSIntegracaoRavex", "SiviraFullWebServiceHttpPost", 11, false},
        {"WSIntegracaoSafeTrace", "LeitorCarnesWS", 1, false}, {"WSCargas", "ICargas", 101, true},
        {"WSNFe", "INFe", 34, true}, {"WSCTe", "ICTe", 42, true}, {"WSMDFe", "IMDFe", 11, true},
        {"InvoiceCareServices1", "InvoiceCareServicesSoap", 2, false}, {"WS_MDE", "ISDM", 9, false},
        {"U_RoterizacaoVisilogWS", "VisiLog_Rotas_PRO_WSSoap", 3, false}, {"ApisulLogProd", "ISMP", 12, true},
        {"WS_PamCard", "WSTransacional", 1, true}, {"U_AverbacaoSeguroATM", "ATMWebSvrPortType", 7, false},
        {"U_WSIntegracaoCTF", "WsCopiaSoap", 2, false}, {"ApisulLog", "ISMP", 12, true},
    };
    int ports = 0;
    for (const Row& r : rows) {
        const auto& p = port(r.unit, r.port);
        EXPECT_EQ(p.operationCount, r.operations) << r.port;
        ASSERT_NE(soap::invokableRegistry().findInterface(r.unit, r.port), nullptr) << r.port;
        int methodInfos = 0;
        // The calls are narrowed to the unit before the port name is compared. ISMP exists in both
        // ApisulLogProd and ApisulLog, and counting by name alone would find 24 calls for 12
        // operations.
        for (const auto& c : callsOf(r.unit))
            if (c.operation == "RegisterMethodInfo" && c.args[0] == r.port) ++methodInfos;
        EXPECT_EQ(methodInfos, r.metadata ? r.operations : 0) << r.port;
        ++ports;
    }
    // Each row was found in the registry, and the registry holds exactly as many interfaces as the
    // table has rows. A port type added to a binding therefore fails here until it gets a row of
    // its own.
    EXPECT_EQ(soap::invokableRegistry().interfaceCount(), 17u);
    EXPECT_EQ(ports, 17);
}

TEST_F(Registry, UnitsRegisterInTheirOrderAndEachUnitFollowsTheAlgorithm) {
    std::vector<std::string> unitOrder;
    // A name is added only when it differs from the one before, so a run of calls shrinks to one
    // entry. A unit whose calls were interrupted by another unit's would be listed twice, and the
    // comparison with units::all() would fail.
    for (const auto& c : calls())
        if (unitOrder.empty() || unitOrder.back() != c.unit) unitOrder.push_back(c.unit);
    std::vector<std::string> expected;
    for (const auto* u : soap::units::all()) expected.push_back(u->name);
    EXPECT_EQ(unitOrder, expected);  // also: each unit's calls are one run

    for (const auto* u : soap::units::all()) {
        // phases: interfaces (interface, action, options), operations, header, types
        auto phase = [](const std::string& op) {
            // Gives each operation a rank that may only stay level or rise along a unit's list.
            // The ranks 0, 0, 0, 1, 1, 3 pass, and a missing phase does no harm; a
            // RegisterMethodInfo after a type, 3 and then 1, fails. Operations not named here rank
            // as types, so a new kind of call has to be placed deliberately.
            if (op == "RegisterInterface" || op == "RegisterDefaultSOAPAction" || op == "RegisterInvokeOptions") return 0;
            if (op == "RegisterMethodInfo" || op == "RegisterParamInfo") return 1;
            if (op == "RegisterHeaderClass") return 2;
            return 3;
        };
        auto list = callsOf(u->name);
        for (std::size_t k = 1; k < list.size(); ++k)
            EXPECT_LE(phase(list[k - 1].operation), phase(list[k].operation)) << u->name << " call " << k;
        // each interface is followed by its action, then its document option when document style
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (list[k].operation != "RegisterInterface") continue;
            ASSERT_LT(k + 1, list.size());
            EXPECT_EQ(list[k + 1].operation, "RegisterDefaultSOAPAction");
            EXPECT_EQ(list[k + 1].args[0], list[k].args[0]);
            const auto* p = soap::findPortType(*u, list[k].args[0]);
            bool doc = p->style == soap::Style::Document;
            // Comparing with the style checks both directions: a document port type without the
            // option fails, and so does another style that has it. The size test comes first
            // because an interface and its action may be the last calls of a unit.
            EXPECT_EQ(k + 2 < list.size() && list[k + 2].operation == "RegisterInvokeOptions", doc) << p->name;
        }
        // types in declaration order
        std::vector<std::string> types;
        // Only the calls that register a type itself are collected. Others in the same phase are
        // passed over, which is why the number of names can be compared with declCount.
        for (const auto& c : list)
            if (c.operation == "RegisterXSClass" || c.operation == "RegisterXSInfo") types.push_back(c.args[0]);
        // Has to stop the test on a mismatch, because the loop below uses the same index into the
        // unit's declarations.
        ASSERT_EQ(types.size(), u->declCount) << u->name;
        for (std::size_t k = 0; k < types.size(); ++k) EXPECT_EQ(types[k], u->decls[k]->name) << u->name;
    }
}

TEST_F(Registry, ASecondInitialisationRegistersNothing) {
    const std::size_t before = soap::registrationCallCount();
    soap::registerAllUnits();
    // The return value tells whether the call did the registering: false here, since the unit is
    // already initialised.
    EXPECT_FALSE(soap::registerUnit(soap::units::WSCargas()));
    EXPECT_EQ(soap::registrationCallCount(), before);
    // Three is one from SetUpTestSuite, one from registerAllUnits above and one from registerUnit.
    // The sum holds only if nothing else in the process initialised the unit before.
    EXPECT_EQ(soap::units::WSCargas().runtime->initCount, 3);  // counted, not registered
    // Two finalisations undo the two extra initialisations of this test, so the count is back at 1
    // for whatever runs next.
    soap::finalizeUnit(soap::units::WSCargas());
    soap::finalizeUnit(soap::units::WSCargas());
    EXPECT_EQ(soap::units::WSCargas().runtime->initCount, 1);
}

TEST_F(Registry, RavexHttpPortTypesHaveNoActionNoDocumentOptionAndOnlyTextParameters) {
    const auto& inv = soap::invokableRegistry();
    for (const char* name : {"SiviraFullWebServiceHttpGet", "SiviraFullWebServiceHttpPost"}) {
        const auto& p = port("WSIntegracaoRavex", name);
        const auto* i = inv.interfaceOf(p);
        ASSERT_NE(i, nullptr);
        // The flag records that a default action was registered, separately from what its text is.
        // The calls listed at the end of this test show the registration for HttpGet.
        EXPECT_TRUE(i->hasDefaultSoapAction);
        EXPECT_EQ(i->defaultSoapAction, "");
        // Zero means that no invoke option was registered, in contrast to ioDocument on the SOAP
        // port type below.
        EXPECT_EQ(i->invokeOptions, 0u);
        for (std::uint16_t o = 0; o < p.operationCount; ++o)
            for (std::uint16_t k = 0; k < p.operations[o].paramCount; ++k)
                EXPECT_EQ(p.operations[o].params[k].type->kind, soap::Kind::String) << p.operations[o].name;
    }
    const auto* soapPort = inv.interfaceOf(port("WSIntegracaoRavex", "SiviraFullWebServiceSoap"));
    // The placeholder is kept as it is in the registry; the operation's name is not yet filled in
    // at this stage.
    EXPECT_EQ(soapPort->defaultSoapAction, "http://tempuri.org/sivirafull/Service.asmx/%operationName%");
    EXPECT_EQ(soapPort->invokeOptions, unsigned(soap::ioDocument));
    // the three port types come one after the other before anything else of the unit
    auto list = callsOf("WSIntegracaoRavex");
    std::vector<std::string> head;
    // Six calls are just enough to see all three port types: three for the SOAP one with its
    // document option, two for HttpGet without it, and the first one of HttpPost.
    for (std::size_t k = 0; k < 6; ++k) head.push_back(list[k].operation + " " + list[k].args[0]);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "RegisterInterface SiviraFullWebServiceSoap", "RegisterDefaultSOAPAction SiviraFullWebServiceSoap",
                        "RegisterInvokeOptions SiviraFullWebServiceSoap", "RegisterInterface SiviraFullWebServiceHttpGet",
                        "RegisterDefaultSOAPAction SiviraFullWebServiceHttpGet", "RegisterInterface SiviraFullWebServiceHttpPost"}));
}

TEST_F(Registry, RavexResultsAreTypeClassesOnTheSoapPortAndElementClassesOnTheHttpPorts) {
    // The same operation is described differently by each kind of port type: the SOAP port names
    // the type with the suffix 2, the HTTP ports the one without. Autenticar, for example, returns
    // Retorno2 on the first and Retorno on the other two.
    struct Row { const char* op; const char* soapResult; const char* httpResult; };
    const Row rows[] = {
        {"sgrCancelaProgramacao", "sgrCancelaProgramacaoResult2", "sgrCancelaProgramacaoResult"},
        {"sgrRetornaReservasCliente", "sgrRetornaReservasClienteResult2", "sgrRetornaReservasClienteResult"},
        {"Autenticar", "Retorno2", "Retorno"},
        {"RetornarStatusVeiculo", "StatusVeiculo2", "StatusVeiculo"},
        {"RetornarAnomalias", "ArrayOfAnomalia2", "ArrayOfAnomalia"},
        {"GravarLog", nullptr, nullptr},
    };
    for (const Row& r : rows) {
        for (const char* p : {"SiviraFullWebServiceSoap", "SiviraFullWebServiceHttpGet", "SiviraFullWebServiceHttpPost"}) {
            const auto* op = soap::findOperation(port("WSIntegracaoRavex", p), r.op);
            ASSERT_NE(op, nullptr) << r.op;
            const char* expected = std::string(p) == "SiviraFullWebServiceSoap" ? r.soapResult : r.httpResult;
            // GravarLog has null in both columns and stands for operations that return nothing. It
            // needs its own branch because there is no result type whose name could be read.
            if (!expected) EXPECT_EQ(op->result, nullptr) << r.op;
            else EXPECT_STREQ(op->result->name, expected) << r.op << " " << p;
        }
    }
    // an element class derives from its type class, with no members of its own
    const auto* e = soap::findClass(soap::units::WSIntegracaoRavex(), "Retorno");
    EXPECT_STREQ(e->base->name, "Retorno2");
    // memberCount covers only what the class itself declares. Code that needs all the members of
    // an element class has to follow base, as Retorno has none and gets its members from Retorno2.
    EXPECT_EQ(e->memberCount, 0);
}

TEST_F(Registry, TheCopyServiceRegistersItsLoginHeaderBeforeItsTypes) {
    auto list = callsOf("U_WSIntegracaoCTF");
    // Each call is flattened to its operation and arguments joined by bars, so one comparison
    // covers the order, the number and all the arguments of the unit's calls. A call added
    // anywhere in this unit changes the list.
    std::vector<std::string> got;
    for (const auto& c : list) {
        std::string line = c.operation;
        for (const auto& a : c.args) line += "|" + a;
        got.push_back(line);
    }
    // The header class is registered under its name before the classes themselves, SoapLogin
    // included. Among the classes, SoapLogin2 is the one with a separate XML name, SoapLogin,
    // because that plain name is already taken by the other class. The GUID is read from the port
    // type's definition, so this list checks that it is passed on, not its value.
    const std::vector<std::string> expected = {
        "RegisterInterface|WsCopiaSoap|" + std::string(port("U_WSIntegracaoCTF", "WsCopiaSoap").guid) + "|" + kDotNet + "|utf-8||",
        "RegisterDefaultSOAPAction|WsCopiaSoap|" + kDotNet + "%operationName%",
        "RegisterInvokeOptions|WsCopiaSoap|ioDocument",
        "RegisterHeaderClass|WsCopiaSoap|SoapLogin|SoapLogin|" + kDotNet + "|hmtAll|false",
        "RegisterXSClass|SoapLogin2|" + kDotNet + "|SoapLogin2|SoapLogin|false|ocDefault",
        "RegisterXSClass|SoapLogin|" + kDotNet + "|SoapLogin||false|ocDefault",
        "RegisterXSClass|VO|" + kDotNet + "|VO||false|ocDefault",
        "RegisterXSClass|ParametrosCopia|" + kDotNet + "|ParametrosCopia||false|ocDefault",
    };
    EXPECT_EQ(got, expected);
    const auto* h = soap::invokableRegistry().headerOf(port("U_WSIntegracaoCTF", "WsCopiaSoap"));
    ASSERT_NE(h, nullptr);
    // The root decides what kind of object the class becomes at run time: this is the class whose
    // instances the object tests find to be TSOAPHeader.
    EXPECT_EQ(h->cls->root, soap::Root::SoapHeader);
    EXPECT_FALSE(h->required);
}

TEST_F(Registry, BothApisulUnitsRegisterTheSamePortTypeAndBothStand) {
    // The entries come in the order of registration, with ApisulLogProd before ApisulLog, and the
    // index checks below depend on it.
    auto ismp = soap::invokableRegistry().interfacesNamed("ISMP");
    ASSERT_EQ(ismp.size(), 2u);
    EXPECT_STREQ(ismp[0]->port->unit->name, "ApisulLogProd");
    EXPECT_STREQ(ismp[1]->port->unit->name, "ApisulLog");
    EXPECT_STREQ(ismp[0]->port->guid, "{5B2B023F-CFF0-626F-907F-6461A5C8AB92}");
    // Name, GUID and namespace are the same for both, so none of them identifies one of the two
    // port types. Only the unit or the address of the definition does, and lookups have to go by
    // one of these.
    EXPECT_STREQ(ismp[1]->port->guid, ismp[0]->port->guid);
    EXPECT_EQ(ismp[0]->ns, ismp[1]->ns);
    EXPECT_NE(ismp[0]->port, ismp[1]->port);
    // same types, each a scope of its own, declared in different orders
    const auto& a = soap::units::ApisulLog();
    const auto& b = soap::units::ApisulLogProd();
    // A multiset ignores the order of declaration but still counts repeated names, so the two
    // units must agree on how often each name occurs as well as on which names there are.
    std::multiset<std::string> na, nb;
    for (std::uint16_t k = 0; k < a.declCount; ++k) na.insert(a.decls[k]->name);
    for (std::uint16_t k = 0; k < b.declCount; ++k) nb.insert(b.decls[k]->name);
    EXPECT_EQ(na, nb);
    EXPECT_STRNE(a.decls[0]->name, b.decls[0]->name);
    // the result of InserePreSMP is in its own namespace
    const auto* r = soap::invokableRegistry().paramInfo(*ismp[1]->port, "InserePreSMP", "InserePreSMPResult");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->attributes, "[Namespace=\"" + kDc + "ApisulLog.Negocio.Integracao.Modelo.Retorno\"]");
    EXPECT_EQ(r->xmlOptions, 4);
    EXPECT_EQ(soap::invokableRegistry().paramInfo(*ismp[1]->port, "InsereSMP", "token"), nullptr);
}

TEST_F(Registry, EncodingsPerPortType) {
    std::map<std::string, std::string> enc;
    // The key joins unit and port name, since the two ISMP port types would overwrite each other
    // under the name alone. Argument 3 is the encoding, after the name, the GUID and the
    // namespace.
    for (const auto& c : calls())
        if (c.operation == "RegisterInterface") enc[c.unit + "." + c.args[0]] = c.args[3];
    EXPECT_EQ(enc["U_AverbacaoSeguroATM.ATMWebSvrPortType"], "ISO-8859-1");
    EXPECT_EQ(enc["WSIntegracaoSafeTrace.LeitorCarnesWS"], "UTF-8");
    EXPECT_EQ(enc["WS_PamCard.WSTransacional"], "");
    int iso = 0;
    for (const auto& [k, v] : enc) {
        if (v == "ISO-8859-1") ++iso;
        // The two port types left out here were compared by name above. The ISO-8859-1 case is
        // left out by value, so the count after the loop is what keeps a second port type from
        // taking that encoding unnoticed. The comparison minds the case: UTF-8 and utf-8 are
        // different texts, each kept as its contract writes it.
        if (k != "WSIntegracaoSafeTrace.LeitorCarnesWS" && k != "WS_PamCard.WSTransacional" && v != "ISO-8859-1") {
            EXPECT_EQ(v, "utf-8") << k;
        }
    }
    EXPECT_EQ(iso, 1);
}

TEST_F(Registry, OperationAndParameterInformationOfTheLogisticsPlatform) {
    const auto& inv = soap::invokableRegistry();
    const auto& cargas = port("WSCargas", "ICargas");
    const auto* m = inv.methodInfo(cargas, "GerarEncaixeRetira");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->returnName, "[ReturnName=\"GerarEncaixeRetiraResult\"]");
    EXPECT_EQ(m->xmlOptions, 5);
    EXPECT_EQ(m->externalName, "");

    struct Row { const char* unit; const char* port; const char* op; const char* param; const char* attributes; int options; };
    const std::string carga = kDc + "Dominio.ObjetosDeValor.WebService.Carga";
    const std::string enums = kDc + "Dominio.Enumeradores";
    const std::string sgt = kDc + "SGT.WebService";
    const std::string ints = "[Namespace=\"" + kArrays + "\", ArrayItemName=\"int\"]";
    const std::string strs = "[Namespace=\"" + kArrays + "\", ArrayItemName=\"string\"]";
    const std::string stream = "[Namespace=\"http://schemas.microsoft.com/Message\"]";
    const std::string docRetorno = "[Namespace=\"" + kDc + "Dominio.ObjetosDeValor.Embarcador.Enumeradores\"]";
    // Each row names one parameter by unit, port type, operation and name, followed by the exact
    // attribute text and options. The rows with options 0 are those whose namespace is one of
    // enumerations, forma and tipoDocumentoRetorno; the others have 4, whether or not they carry
    // attributes.
    const std::vector<std::tuple<const char*, const char*, const char*, const char*, std::string, int>> rows = {
        {"WSCargas", "ICargas", "AtualizarPLPeObejtoPostalCorreios", "postagensCorreios",
         "[Namespace=\"" + carga + "\", ArrayItemName=\"PostagemCorreios\"]", 4},
        {"WSCargas", "ICargas", "AtualizarPLPeObejtoPostalCorreios", "AtualizarPLPeObejtoPostalCorreiosResult",
         "[Namespace=\"" + sgt + "\"]", 4},
        {"WSCargas", "ICargas", "AverbarCarga", "forma", "[Namespace=\"" + enums + "\"]", 0},
        {"WSCargas", "ICargas", "AgruparCargas", "ProtocoloCargas", ints, 4},
        {"WSCargas", "ICargas", "ConfirmarIntegracaoCargasAgrupadas", "ListaProtocoloCarga", ints, 4},
        {"WSCargas", "ICargas", "ConfirmarConsultaAlteracoesPedidosFinalizadas", "protocolosIntegracaoPedido", ints, 4},
        {"WSCargas", "ICargas", "AtualizarFaixaTemperatura", "faixaInicial", "", 4},
        {"WSCargas", "ICargas", "AtualizarFaixaTemperatura", "faixaFinal", "", 4},
        {"WSCargas", "ICargas", "EncerrarCarga", "ObservacaoEncerramento", "", 4},
        {"WSCargas", "ICargas", "BuscarCargasPorTransportadorV2", "naoRetornarCargasComplementares", "", 4},
        {"WSNFe", "INFe", "EnvioNFeColeta", "listaLacres", strs, 4},
        {"WSNFe", "INFe", "EnvioNFeColeta", "listaChaves", strs, 4},
        {"WSNFe", "INFe", "EnviarStreamImagemCanhoto", "imagem", stream, 4},
        {"WSNFe", "INFe", "EnviarImagemCanhoto", "dataEntregaNotaCliente", "", 4},
        {"WSCTe", "ICTe", "EnviarArquivoXMLCTe", "arquivo", stream, 4},
        {"WSCTe", "ICTe", "BuscarCTes", "tipoDocumentoRetorno", docRetorno, 0},
        {"WSMDFe", "IMDFe", "BuscarMDFes", "tipoDocumentoRetorno", docRetorno, 0},
    };
    for (const auto& [unit, p, op, param, attributes, options] : rows) {
        const auto* info = inv.paramInfo(port(unit, p), op, param);
        ASSERT_NE(info, nullptr) << op << "." << param;
        // The attributes are compared as one text, so their order counts too: Namespace comes
        // before ArrayItemName.
        EXPECT_EQ(info->attributes, attributes) << op << "." << param;
        EXPECT_EQ(info->xmlOptions, options) << op << "." << param;
    }
    // numbers, Booleans, decimals and dates that are not nullable are not registered
    const std::vector<std::pair<const char*, const char*>> none = {
        {"CriarFaixaTemperatura", "faixaInicial"}, {"CriarFaixaTemperatura", "faixaFinal"},
        {"AverbarCarga", "novoValorMercadoria"}, {"AverbarCarga", "codigoBooking"},
        {"InformarSeparacaoMercadoria", "separacaoMercadoriaConfirmada"}};
    // faixaInicial and faixaFinal also appear in the table above, for AtualizarFaixaTemperatura,
    // where they are registered. The same names are absent for CriarFaixaTemperatura, so whether
    // an entry exists depends on the parameter's type in that operation and not on its name.
    for (const auto& [op, param] : none) EXPECT_EQ(inv.paramInfo(cargas, op, param), nullptr) << op << "." << param;
    EXPECT_EQ(inv.paramInfo(port("WSNFe", "INFe"), "EnvioNFeColeta", "taraContainer"), nullptr);
    EXPECT_EQ(inv.paramInfo(port("WSMDFe", "IMDFe"), "AtualizarSituacaoMDFeAquaviario", "dataEvento"), nullptr);
    // operations without parameters: the result element alone
    for (const char* op : {"BuscarCargasPorTransportador", "BuscarCargasAgrupadasAguardandoIntegracao",
                           "BuscarCargasCanceladasPorTransportador", "BuscarCargaPedidoDestinado"}) {
        auto infos = inv.paramInfos(cargas, op);
        ASSERT_EQ(infos.size(), 1u) << op;
        // Even with nothing to send, the operation keeps one entry for its answer, named after the
        // operation: BuscarCargaPedidoDestinado gives BuscarCargaPedidoDestinadoResult.
        EXPECT_EQ(infos[0]->internalName, std::string(op) + "Result");
    }
    // the same operation in two port types is registered with each
    EXPECT_NE(inv.methodInfo(cargas, "SolicitarCancelamentoDoPedido"), nullptr);
    EXPECT_NE(inv.methodInfo(port("WSNFe", "INFe"), "SolicitarCancelamentoDoPedido"), nullptr);
}

TEST_F(Registry, PamCardOperationMetadata) {
    const auto& inv = soap::invokableRegistry();
    const auto& p = port("WS_PamCard", "WSTransacional");
    const auto* m = inv.methodInfo(p, "execute");
    ASSERT_NE(m, nullptr);
    // This service calls its result element return. The logistics operations use the operation's
    // name plus Result, so the name has to be read from the registration and cannot be built from
    // the operation.
    EXPECT_EQ(m->returnName, "[ReturnName=\"return\"]");
    EXPECT_EQ(m->xmlOptions, 9);
    const auto* arg = inv.paramInfo(p, "execute", "arg0");
    ASSERT_NE(arg, nullptr);
    EXPECT_EQ(arg->attributes, "");
    EXPECT_EQ(arg->xmlOptions, 8);
    const auto* ret = inv.paramInfo(p, "execute", "return");
    ASSERT_NE(ret, nullptr);
    EXPECT_EQ(ret->attributes, "[ArrayItemName=\"fields\"]");
    EXPECT_EQ(ret->xmlOptions, 8);
    // The item name fields is registered twice, for the operation's return value above and for the
    // class member here. Both are needed, as an array can be met in either place.
    const auto* fields = soap::remotableRegistry().externalPropName(*soap::findClass(soap::units::WS_PamCard(), "requestTO"), "fields");
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->externalName, "[ArrayItemName=\"fields\"]");
    const auto* req = soap::findClass(soap::units::WS_PamCard(), "requestTO");
    // The whole set of flags is compared, so an extra flag fails just as a missing one does. The
    // member is taken by position, which means that a member declared ahead of it would move this
    // check to another one.
    EXPECT_EQ(req->members[1].options, soap::xoOptional | soap::xoUnbounded | soap::xoNillable | soap::xoUnqualified);
}

TEST_F(Registry, DataSnapPortTypes) {
    for (const char* unit : {"WS_CEP", "WS_MDE"}) {
        // Takes the first port type of the unit, which is the only one here: the table of port
        // types lists just ISDMCep for WS_CEP and ISDM for WS_MDE.
        const auto& p = *soap::units::find(unit)->ports;
        EXPECT_EQ(soap::invokableRegistry().interfaceOf(p)->invokeOptions, 0u);
        EXPECT_EQ(soap::findOperation(p, "AS_Execute")->result, nullptr);
        EXPECT_EQ(soap::findOperation(p, "AS_GetProviderNames")->paramCount, 0);
        const auto* ar = soap::findOperation(p, "AS_ApplyUpdates");
        // Parameters are found by position. The fourth travels both ways and the fifth only comes
        // back, so swapping them in the binding would change what is sent.
        EXPECT_EQ(ar->params[3].mode, soap::ParamMode::InOut);
        EXPECT_EQ(ar->params[4].mode, soap::ParamMode::Out);
    }
    EXPECT_EQ(soap::findOperation(port("WS_MDE", "ISDM"), "XmlArmazenado")->result->kind, soap::Kind::Byte);
    EXPECT_EQ(soap::invokableRegistry().interfaceOf(port("WS_CEP", "ISDMCep"))->defaultSoapAction,
              "urn:U_SDM-ISDMCep#%operationName%");
}

TEST_F(Registry, LookupsByXmlNameStayInsideTheirUnit) {
    const auto& reg = soap::remotableRegistry();
    const std::string ns = kDc + "Dominio.ObjetosDeValor.WebService.Carga";
    // The search takes the unit as well as the namespace and name. With the same namespace and
    // name, WSCTe answers with Protocolos2 and WSCargas, further down, with Protocolos4.
    auto cte = reg.findByXml(soap::units::WSCTe(), ns, "Protocolos");
    ASSERT_EQ(cte.size(), 2u);
    // One XML name leads to two classes, first the type class with its suffix and then the element
    // class without it. Callers that take the first match get the type class.
    EXPECT_STREQ(cte[0]->type->name, "Protocolos2");
    EXPECT_STREQ(cte[1]->type->name, "Protocolos");
    EXPECT_EQ(cte[0]->type->unit, &soap::units::WSCTe());
    auto cargas = reg.findByXml(soap::units::WSCargas(), ns, "Protocolos");
    ASSERT_EQ(cargas.size(), 2u);
    EXPECT_STREQ(cargas[0]->type->name, "Protocolos4");
    // one XML name in two namespaces of one unit
    auto resumo = reg.findByXml(soap::units::WSCargas(), kDc + "Dominio.ObjetosDeValor.WebService.Carga.Resumo", "Carga");
    ASSERT_EQ(resumo.size(), 2u);
    EXPECT_STREQ(resumo[0]->type->name, "Carga3");
    EXPECT_STREQ(resumo[1]->type->name, "Carga");
    // A name the unit does not have gives an empty list, not a match borrowed from another unit.
    EXPECT_TRUE(reg.findByXml(soap::units::WSNFe(), ns, "CargaIntegracao").empty());
    // The built-in types belong to no unit, so this lookup takes the name alone.
    ASSERT_NE(reg.findBuiltin("dateTime"), nullptr);
    // arrays and enumerations named differently from their XML names
    auto motoristas = reg.findByXml(soap::units::WSCargas(), kDc + "Dominio.ObjetosDeValor", "ArrayOfMotorista");
    // Here there is a single match, unlike the pairs of classes above. The entry keeps both names:
    // ArrayOfMotorista3 for the program and ArrayOfMotorista for the XML.
    ASSERT_EQ(motoristas.size(), 1u);
    EXPECT_STREQ(motoristas[0]->type->name, "ArrayOfMotorista3");
    EXPECT_EQ(motoristas[0]->extName, "ArrayOfMotorista");
    auto unidade = reg.findByXml(soap::units::WSCargas(), kDc + "Dominio.Enumeradores", "UnidadeMedida");
    ASSERT_EQ(unidade.size(), 1u);
    EXPECT_STREQ(unidade[0]->type->name, "UnidadeMedida2");
}

TEST_F(Registry, ArrayMembersRegisterTheirItemNames) {
    const auto& reg = soap::remotableRegistry();
    const auto& cargas = soap::units::WSCargas();
    const auto* ci = soap::findClass(cargas, "CargaIntegracao2");
    // Stops the test if the size of this large class changes, before any of its members is looked
    // up.
    ASSERT_EQ(ci->memberCount, 269);
    const auto* motoristas = reg.externalPropName(*ci, "Motoristas");
    ASSERT_NE(motoristas, nullptr);
    EXPECT_EQ(motoristas->externalName, "[ArrayItemName=\"Motorista\"]");
    // Ravex names the items of a few array members only
    const auto& ravex = soap::units::WSIntegracaoRavex();
    EXPECT_NE(reg.externalPropName(*soap::findClass(ravex, "ViagemPlanejada"), "Entregas"), nullptr);
    // Entries belong to a class and a member together. Entregas has one in ViagemPlanejada and
    // none in Viagem, so a null result is a normal answer that callers must expect.
    EXPECT_EQ(reg.externalPropName(*soap::findClass(ravex, "Viagem"), "Entregas"), nullptr);
    EXPECT_EQ(reg.externalPropName(*soap::findClass(ravex, "NotaFiscal"), "Itens"), nullptr);
}

// Uses no fixture, because the settings can be read without any unit being registered.
TEST(SoapSettings, NamespacesToldByPathAreSettingsWithDotNetDefaults) {
    EXPECT_EQ(soap::namespaceSetting("arrays"), kArrays);
    EXPECT_EQ(soap::namespaceSetting("message"), "http://schemas.microsoft.com/Message");
    ::setenv("TAXPARAMS_SOAP_NS_RAVEX", "http://example.invalid/sivirafull/Service.asmx", 1);
    // The variable is set between two calls and takes effect at once, so the environment is read
    // on each call and not remembered from the first.
    EXPECT_EQ(soap::namespaceSetting("ravex"), "http://example.invalid/sivirafull/Service.asmx");
    ::unsetenv("TAXPARAMS_SOAP_NS_RAVEX");
    // With the variable removed the default applies again, and the environment is left without the
    // override for later tests.
    EXPECT_EQ(soap::namespaceSetting("ravex"), "http://tempuri.org/sivirafull/Service.asmx");
    // An unknown key is an error and does not fall back to a default, so a mistyped setting name
    // cannot pass as a namespace.
    EXPECT_THROW(soap::namespaceSetting("nope"), std::invalid_argument);
}

}  // namespace
