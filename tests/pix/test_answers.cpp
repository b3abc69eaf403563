// Reading the PSP's answers with only the members a schema takes: the parse that drops
// the rest, and a charge read that way against the same charge read from the whole
// answer, on ordinary and odd answers alike.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pix/jsonfields.h"
#include "platform/pix/schemas.h"

using namespace pix;

namespace {

TEST(JsonFields, OnlyTheListedMembersAreBuilt) {
  const std::vector<JsonField> fields = {
      {"a", {}}, {"o", {{"x", {}}, {"y", {}}}}, {"l", {{"k", {}}}}};
  struct Case {
    const char* what;
    std::string text, taken;
  };
  const std::vector<Case> cases = {
      {"members not listed dropped, nested ones too", R"({"z":{"a":[1,{"b":2}]},"a":1,"q":[[{"a":1}]]})", R"({"a":1})"},
      {"a listed member taken whole", R"({"a":{"deep":[{"x":[null,true,1.5,-2,18446744073709551615,"t"]}]}})",
       R"({"a":{"deep":[{"x":[null,true,1.5,-2,18446744073709551615,"t"]}]}})"},
      {"an object's listed members only", R"({"o":{"w":1,"y":"b","x":{"q":1}}})", R"({"o":{"y":"b","x":{"q":1}}})"},
      {"the objects of an array by the same fields", R"({"l":[{"k":1,"j":2},[{"k":3,"j":4}],5,{"j":6}]})",
       R"({"l":[{"k":1},[{"k":3}],5,{}]})"},
      {"a listed object that is no object", R"({"o":"texto","l":7})", R"({"o":"texto","l":7})"},
      {"a repeated member keeps its place and its last value", R"({"a":1,"o":{"x":1},"a":{"n":2},"o":[3]})",
       R"({"a":{"n":2},"o":[3]})"},
      {"a document that is no object", R"([{"a":1,"b":2},"c"])", R"([{"a":1},"c"])"},
      {"a plain value", R"("só")", R"("só")"},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFields(c.text, fields).dump(), c.taken) << c.what;
  // What is dropped is still parsed: text that is not JSON throws as the parser does.
  for (const std::string bad : {R"({"z":[1,2,}],"a":1})", R"({"a":1} x)", R"({"z":"sem fim)", "", R"({"z":1e999})"}) {
    std::string expected = "parsed";
    try {
      const Json whole = Json::parse(bad);
    } catch (const Json::exception& e) {
      expected = e.what();
    }
    try {
      parseFields(bad, fields);
      ADD_FAILURE() << bad << ": parsed";
    } catch (const Json::exception& e) {
      EXPECT_EQ(e.what(), expected) << bad;
    }
  }
}

// Every field of a charge, one per line.
std::string fieldsOf(const Charge& c) {
  std::string s = "txid=" + c.txid + "\nrevisao=" + std::to_string(c.revisao) + "\ncriacao=" + c.criacao +
                  "\ndueDate=" + c.dueDate + "\nexpiracao=" + std::to_string(c.expiracao) +
                  "\nloc.id=" + std::to_string(c.loc.id) + "\nloc.location=" + c.loc.location +
                  "\nloc.tipoCob=" + c.loc.tipoCob + "\nloc.criacao=" + c.loc.criacao + "\nloc.txid=" + c.loc.txid +
                  "\nlocation=" + c.location + "\nstatus=" + chargeStatusText(c.status) + "\ndevedor=" + c.devedor.cpf +
                  "/" + c.devedor.cnpj + "/" + c.devedor.nome + "\noriginal=" + std::to_string(c.original) +
                  "\nmodalidadeAlteracao=" + std::to_string(c.modalidadeAlteracao) + "\nchave=" + c.chave +
                  "\nsolicitacaoPagador=" + c.solicitacaoPagador + "\npixCopiaECola=" + c.pixCopiaECola;
  for (const PixPayment& p : c.pix)
    s += "\npix=" + p.endToEndId + "/" + p.txid + "/" + std::to_string(p.valor) + "/" + p.horario + "/" + p.infoPagador;
  return s;
}

// The charge as read from its answer, or the error that refused it.
template <class Read>
std::string outcome(Read read) {
  Charge c;
  try {
    read(c);
  } catch (const Json::exception& e) {
    return std::string("error: ") + e.what() + "\n" + fieldsOf(c);
  }
  return fieldsOf(c);
}

TEST(Schemas, ChargeReadsAsFromTheWholeAnswer) {
  // Every member a charge reads, with the ones it does not around them.
  const std::string full =
      R"({"calendario":{"criacao":"2020-09-09T20:15:00.358Z","dataDeVencimento":"2020-12-31","validadeAposVencimento":30,"expiracao":"3600"},)"
      R"("txid":"7978c0c97ea847e78e8849634473c1f1","revisao":2,)"
      R"("loc":{"id":789,"location":"pix.example.com/qr/c2/cobv/9d36","tipoCob":"cobv","criacao":"2020-09-09T20:15:00Z","txid":"t1"},)"
      R"("location":"pix.example.com/qr/c2/cobv/9d36","status":"CONCLUIDA",)"
      R"("devedor":{"logradouro":"Alameda Souza, 80","cpf":"12345678909","cnpj":"56989000019533","nome":"Francisco da Silva"},)"
      R"("recebedor":{"cidade":"São Paulo","cnpj":"56989000019533","nome":"Empresa SA"},)"
      R"("valor":{"original":"123.45","modalidadeAlteracao":1,"multa":{"modalidade":2,"valorPerc":"15.00"}},)"
      R"("chave":"5f84a4c5-c5cb-4599-9f13-7eb4d419dacc","solicitacaoPagador":"Cobrança dos serviços.",)"
      R"("pixCopiaECola":"00020101021226930014br.gov.bcb.pix",)"
      R"("pix":[{"endToEndId":"E1","txid":"t1","valor":"100.00","horario":"2020-09-10T13:03:33.902Z","infoPagador":"Parcela 1","devolucoes":[{"id":"d1"}]},)"
      R"({"endToEndId":"E2","txid":"t1","valor":23.45,"horario":"2020-09-11T13:03:33.902Z"}]})";
  struct Answer {
    std::string text;
    bool refused;
  };
  const std::vector<Answer> answers = {
      {full, false},
      // Numbers and Booleans where texts go, texts where numbers go.
      {R"({"txid":12,"status":true,"revisao":"3","loc":{"id":"55","location":false},"valor":{"original":7}})", false},
      // Members repeated: the last one counts.
      {R"({"txid":"a","devedor":{"nome":"x"},"txid":"b","devedor":{"cpf":"1"},"pix":[{"valor":"1.00"}],"pix":[]})", false},
      // Objects where objects are not, and the other way round.
      {R"({"calendario":[{"criacao":"c"}],"loc":"l","devedor":null,"valor":[1],"pix":{"endToEndId":"E"}})", false},
      {R"({"pix":[[{"endToEndId":"E"}],null,{"endToEndId":"E3","valor":"1.00"}]})", false},
      // Refused: an object where a text goes, a number past its field, a bad amount.
      {R"({"txid":"a","chave":{"x":1}})", true},
      {R"({"txid":"a","loc":{"txid":[1]}})", true},
      {R"({"txid":"a","pix":[{"infoPagador":{"x":1}}]})", true},
      {R"({"txid":"a","revisao":99999999999})", true},
      {R"({"txid":"a","calendario":{"expiracao":1.5}})", true},
      {R"({"txid":"a","valor":{"original":1e300}})", true},
      {R"({"txid":"a","pix":[{"valor":-1}]})", true},
      // Not an object at all.
      {R"([{"txid":"a"}])", false},
  };
  for (const Answer& answer : answers) {
    const std::string& a = answer.text;
    const std::string whole = outcome([&](Charge& c) {
      c.clear();
      try {
        const Json j = parseAnswer(a);
        if (j.is_object()) c.read(j);
      } catch (...) {
        c.clear();
        throw;
      }
    });
    EXPECT_EQ(whole.rfind("error: ", 0) == 0, answer.refused) << a << "\n" << whole;
    EXPECT_EQ(outcome([&](Charge& c) { c.readJson(a); }), whole) << a;
  }
  Charge c;
  c.readJson(full);
  EXPECT_EQ(c.devedor.cnpj, "56989000019533");
  EXPECT_EQ(c.expiracao, 3600);
  ASSERT_EQ(c.pix.size(), 2u);
  EXPECT_EQ(c.pix[1].valor, 234500);
}

}  // namespace
