// Reading ordinary answers of the providers: a Pix charge as the PSP answers it, and two
// SOAP answers (a document-style answer of the cargo service, an RPC answer of the
// postcode service whose items are multi-reference values). Each read is set against
// the bare parse of the same text (nlohmann-json, pugixml) in the same run, so the goal
// is a ratio that the machine's speed does not move: what the reader costs against
// the parser, its checks of shape, depth, references and numbers included.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/pix/schemas.h"
#include "platform/soap/envelope.h"
#include "platform/soap/registry.h"
#include "soap/units.h"
#include "bench/support/benchsupport.h"

namespace {

// A due-date charge with its location, debtor, receiver and two payments.
std::string pixCharge() {
    return R"({"calendario":{"criacao":"2020-09-09T20:15:00.358Z","dataDeVencimento":"2020-12-31","validadeAposVencimento":30},)"
           R"("txid":"7978c0c97ea847e78e8849634473c1f1","revisao":2,)"
           R"("loc":{"id":789,"location":"pix.example.com/qr/c2/cobv/9d36b84fc70b478fb95c12729b90ca25","tipoCob":"cobv","criacao":"2020-09-09T20:15:00.358Z"},)"
           R"("location":"pix.example.com/qr/c2/cobv/9d36b84fc70b478fb95c12729b90ca25","status":"CONCLUIDA",)"
           R"("devedor":{"logradouro":"Alameda Souza, Numero 80, Bairro Braz","cidade":"Recife","uf":"PE","cep":"70011750","cpf":"12345678909","nome":"Francisco da Silva"},)"
           R"("recebedor":{"logradouro":"Rua 15 Numero 1200, Bairro São Luiz","cidade":"São Paulo","uf":"SP","cep":"70800100","cnpj":"56989000019533","nome":"Empresa de Logística SA"},)"
           R"("valor":{"original":"123.45","multa":{"modalidade":2,"valorPerc":"15.00"},"juros":{"modalidade":2,"valorPerc":"2.00"},)"
           R"("desconto":{"modalidade":1,"descontoDataFixa":[{"data":"2020-11-30","valorPerc":"30.00"}]}},)"
           R"("chave":"5f84a4c5-c5cb-4599-9f13-7eb4d419dacc","solicitacaoPagador":"Cobrança dos serviços prestados.",)"
           R"("pixCopiaECola":"00020101021226930014br.gov.bcb.pix2571pix.example.com/qr/c2/cobv/9d36b84fc70b478fb95c12729b90ca255204000053039865802BR5913Fulano de Tal6008BRASILIA62070503***6304ABCD",)"
           R"("pix":[{"endToEndId":"E12345678202009091221abcdef12345","txid":"7978c0c97ea847e78e8849634473c1f1","valor":"100.00","horario":"2020-09-10T13:03:33.902Z","infoPagador":"Parcela 1"},)"
           R"({"endToEndId":"E12345678202009091221abcdef12346","txid":"7978c0c97ea847e78e8849634473c1f1","valor":"23.45","horario":"2020-09-11T13:03:33.902Z"}]})";
}

std::string cargasAnswer() {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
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
}

// 40 addresses, each item a reference to a value placed after the response element.
std::string cepAnswer() {
    std::string items, values;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "id" + std::to_string(i);
        items += "<item href=\"#" + id + "\"/>";
        values += "<NS2:CepStruct id=\"" + id + "\" xsi:type=\"NS2:CepStruct\">"
                  "<cod_munic xsi:type=\"xsd:string\">3550308</cod_munic><cep xsi:type=\"xsd:string\">01001-0" +
                  std::to_string(10 + i) + "</cep><endereco xsi:type=\"xsd:string\">Praça da Sé, " + std::to_string(i) +
                  "</endereco><uf xsi:type=\"xsd:string\">SP</uf><nome_munic xsi:type=\"xsd:string\">São Paulo</nome_munic>"
                  "<bairro xsi:type=\"xsd:string\">Sé</bairro></NS2:CepStruct>";
    }
    return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:NS2=\"urn:ActionWebService\"><SOAP-ENV:Body "
           "SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
           "<NS1:ConsultaCepResponse xmlns:NS1=\"urn:U_SDM-ISDMCep\">"
           "<return xsi:type=\"SOAP-ENC:Array\" SOAP-ENC:arrayType=\"NS2:CepStruct[40]\">" +
           items + "</return></NS1:ConsultaCepResponse>" + values + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

double threadCpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Seconds of this thread's processor time for `batch` calls of f: waiting for a core is
// no part of it.
template <class F>
double cpuTime(int batch, F& f) {
    const double c0 = threadCpu();
    for (int i = 0; i < batch; ++i) f();
    return threadCpu() - c0;
}

// Each iteration times a batch of reads and a batch of bare parses of the same text, one
// right after the other (which one goes first alternates); the iteration's time is one
// read's, and the goal is the median of the iterations' ratios. Timed in runs of their
// own, seconds apart, a busy spell of the machine (other processes' work in the shared
// caches, a core's sibling busy) fell on one side of the ratio only and moved it by a
// tenth or more; paired within a millisecond, both sides meet the same load.
template <class Read, class Parse>
double readAgainstParse(benchmark::State& state, int batch, Read read, Parse parse) {
    std::vector<double> ratios;
    double reads = 0, parses = 0;
    bool readFirst = true;
    for (auto _ : state) {
        double r = 0, p = 0;
        if (readFirst) {
            r = cpuTime(batch, read);
            p = cpuTime(batch, parse);
        } else {
            p = cpuTime(batch, parse);
            r = cpuTime(batch, read);
        }
        readFirst = !readFirst;
        state.SetIterationTime(r / batch);
        if (p > 0) ratios.push_back(r / p);
        reads += r, parses += p;
    }
    const double n = double(state.iterations()) * batch;
    state.counters["read_us"] = reads * 1e6 / n;
    state.counters["parse_us"] = parses * 1e6 / n;
    return benchsupport::median(ratios);
}

// Batches of about half a millisecond of reading.
void BM_PixChargeReadVsParse(benchmark::State& state) {
    const std::string text = pixCharge();
    pix::Charge c;
    const double ratio = readAgainstParse(
        state, 30,
        [&] {
            c.readJson(text);
            benchmark::DoNotOptimize(c.pix.size());
        },
        [&] { benchmark::DoNotOptimize(pix::Json::parse(text).size()); });
    if (c.pix.size() != 2 || c.original != 1234500) state.SkipWithError("charge not read");
    else state.counters["ratio"] = ratio;
}
BENCHMARK(BM_PixChargeReadVsParse)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

const soap::OperationDef& operation(const soap::UnitDef& unit, const char* port, const char* op) {
    return *soap::findOperation(*soap::findPortType(unit, port), op);
}

void readSoap(benchmark::State& state, int batch, const soap::UnitDef& unit, const char* port, const char* op,
              const std::string& xml, std::size_t expected) {
    soap::registerAllUnits();
    const soap::PortTypeDef& p = *soap::findPortType(unit, port);
    const soap::OperationDef& o = operation(unit, port, op);
    std::size_t got = 0;
    const double ratio = readAgainstParse(
        state, batch,
        [&] {
            soap::Response r = soap::readResponse(p, o, xml);
            got = r.result.tag == soap::Value::Tag::Array ? r.result.arr->size() : (r.result.obj ? 1 : 0);
            benchmark::DoNotOptimize(got);
        },
        [&] {
            pugi::xml_document doc;
            benchmark::DoNotOptimize(doc.load_buffer(xml.data(), xml.size()).status);
        });
    if (got != expected) state.SkipWithError("answer not read");
    else state.counters["ratio"] = ratio;
}

void BM_SoapDocumentReadVsParse(benchmark::State& state) {
    readSoap(state, 200, soap::units::WSCargas(), "ICargas", "ConsultarCargaAtivaPorNumero", cargasAnswer(), 1);
}
BENCHMARK(BM_SoapDocumentReadVsParse)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void BM_SoapRpcReferencesReadVsParse(benchmark::State& state) {
    readSoap(state, 12, soap::units::WS_CEP(), "ISDMCep", "ConsultaCep", cepAnswer(), 40);
}
BENCHMARK(BM_SoapRpcReferencesReadVsParse)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

void printRatioGoal(const std::string& name, const benchsupport::Results& r, const std::string& run, double target) {
    char t[32];
    std::snprintf(t, sizeof t, "<= %.1fx", target);
    benchsupport::printGoal(name, benchsupport::counter(r, run, "ratio"), "x", t);
}

}  // namespace

int main(int argc, char** argv) {
    // Targets: the ratios the same answers gave before the readers checked shape, depth,
    // references and sizes (1.01 to 1.18, 4.7 to 5.0 and 6.5 to 6.7 over several runs),
    // rounded up.
    return benchsupport::runWithGoals(argc, argv, [](const benchsupport::Results& r) {
        printRatioGoal("pix_charge_read_vs_parse", r, "BM_PixChargeReadVsParse", 1.2);
        printRatioGoal("soap_document_read_vs_parse", r, "BM_SoapDocumentReadVsParse", 5.1);
        printRatioGoal("soap_rpc_references_read_vs_parse", r, "BM_SoapRpcReferencesReadVsParse", 6.7);
    });
}
