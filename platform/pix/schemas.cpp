/*
 * Turns JSON answers into records and records into JSON text. An answer passes checkDepth, is
 * parsed whole or only for the listed fields, and is then picked apart by small readers that give
 * an empty or zero value for an absent member and throw ReadError for one of the wrong kind or
 * range. Location and Charge clear themselves before reading and again when reading fails, so no
 * half-read record remains. The writers build an ordered object and mostly leave out members that
 * hold their empty value.
 */
#include "platform/pix/schemas.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/pix/text.h"

namespace pix {

namespace {

// The library's find returns end() when j is not an object, so such a value reads as if the member
// were absent. A number is accepted as text: 12 gives "12".
std::string str(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_structured()) throw ReadError(std::string(k) + ": texto esperado");
  return it->dump();  // a number or a Boolean, as it came
}

constexpr std::int64_t kInt32Min = INT32_MIN, kInt32Max = INT32_MAX;

// The range passed to readInteger is that of a 32-bit int, so the cast cannot lose anything; a
// larger value throws instead.
int integer32(const Json& j, const char* k) { return static_cast<int>(readInteger(j, k, kInt32Min, kInt32Max)); }

// Ten integer digits and two decimals, as the API's money pattern.
constexpr double kMaxMoney = 9999999999.99;

std::int64_t money(const Json& j, const char* k) {
  auto it = j.find(k);
  if (it == j.end()) return 0;
  if (it->is_number()) {
    const double d = it->get<double>();
    // NaN would pass both comparisons, as each is false for it, hence the separate isfinite test.
    if (!std::isfinite(d) || d < 0 || d > kMaxMoney) throw ReadError(std::string(k) + ": valor fora da faixa");
    return moneyFromDouble(d);
  }
  if (it->is_string()) return parseMoney(it->get<std::string>()).value_or(0);
  return 0;
}

const Json& obj(const Json& j, const char* k) {
  // Static because a reference to it is returned. With this empty object in place of a missing
  // one, callers read every member as absent and need no test of their own. Otherwise the
  // reference points into j and lasts only as long as j does.
  static const Json empty = Json::object();
  auto it = j.find(k);
  return it != j.end() && it->is_object() ? *it : empty;
}

void readDebtor(const Json& j, Debtor& d) {
  d.cpf = str(j, "cpf");
  d.cnpj = str(j, "cnpj");
  d.nome = str(j, "nome");
}

Json debtorJson(const Debtor& d) {
  Json j = Json::object();
  // Only one of the two documents is written; cpf wins when both are set.
  if (!d.cpf.empty()) j["cpf"] = d.cpf;
  else if (!d.cnpj.empty()) j["cnpj"] = d.cnpj;
  if (!d.nome.empty()) j["nome"] = d.nome;
  return j;
}

Json modalityJson(const ValueModality& m) {
  return Json{{"modalidade", m.modalidade}, {"valorPerc", formatMoney2(m.valorPerc)}};
}

}  // namespace

namespace {

void checkDepth(const std::string& text) {
  // The parser keeps its own stack, but writing a value back (dump) recurses
  // into it: depth is checked on the text first. A text with no more opening
  // brackets than the limit (any ordinary answer) cannot pass it; otherwise
  // the brackets are counted outside strings, which memchr skips.
  const char* const end = text.data() + text.size();
  // Runs on over both bracket kinds and also counts brackets inside strings, so it can only
  // overstate the depth: [[{}]] counts 3. The scan stops as soon as the limit is passed.
  int opening = 0;
  for (const char bracket : {'{', '['})
    for (const char* p = text.data(); opening <= kMaxJsonDepth; ++p, ++opening) {
      p = static_cast<const char*>(std::memchr(p, bracket, static_cast<std::size_t>(end - p)));
      if (!p) break;
    }
  if (opening <= kMaxJsonDepth) return;
  int depth = 0;
  const char* p = text.data();
  while (p < end) {
    const char c = *p++;
    if (c == '"') {
      for (;;) {
        const auto* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
        if (!q) return;  // an unclosed string: the parser says so
        // Counts the backslashes right before the quote. One, as in a\"b, escapes the quote and
        // the search goes on; two, as in a\\", are an escaped backslash and the string ends. The
        // walk back stops at p, just after the previous quote.
        const char* b = q;
        while (b > p && b[-1] == '\\') --b;
        p = q + 1;
        if ((q - b) % 2 == 0) break;  // not escaped: the string ends here
      }
    } else if (c == '{' || c == '[') {
      if (++depth > kMaxJsonDepth) throw ReadError("JSON aninhado além de " + std::to_string(kMaxJsonDepth) + " níveis");
    } else if (c == '}' || c == ']') {
      // Surplus closing brackets can take the depth below zero; such a text is malformed, and the
      // parser refuses it.
      --depth;
    }
  }
}

// The members Charge::read takes (Location::read's for "loc"); the rest of a charge
// (the receiver, the fine, interest and discount, ...) is never built.
const std::vector<JsonField>& chargeFields() {
  // A member that Charge::read starts to use must be listed here too: otherwise it is dropped
  // during the parse and reads as absent, with no error.
  static const std::vector<JsonField> fields = {
      {"txid", {}},
      {"revisao", {}},
      {"calendario", {{"criacao", {}}, {"expiracao", {}}, {"dataDeVencimento", {}}}},
      {"loc", {{"id", {}}, {"location", {}}, {"tipoCob", {}}, {"criacao", {}}, {"txid", {}}}},
      {"location", {}},
      {"status", {}},
      {"devedor", {{"cpf", {}}, {"cnpj", {}}, {"nome", {}}}},
      {"valor", {{"original", {}}, {"modalidadeAlteracao", {}}}},
      {"chave", {}},
      {"solicitacaoPagador", {}},
      {"pixCopiaECola", {}},
      {"pix", {{"endToEndId", {}}, {"txid", {}}, {"valor", {}}, {"horario", {}}, {"infoPagador", {}}}},
  };
  return fields;
}

}  // namespace

Json parseAnswer(const std::string& text) {
  checkDepth(text);
  return Json::parse(text);
}

Json parseAnswer(const std::string& text, const std::vector<JsonField>& fields) {
  // parseFields does not limit nesting itself, so the check has to come before it.
  checkDepth(text);
  return parseFields(text, fields);
}

// Takes an integer, a float with a whole value or a decimal text, so 5, 5.0 and "5" all give 5. An
// absent or null member gives 0 without being held against lo and hi; anything else that does not
// fit throws ReadError.
std::int64_t readInteger(const Json& j, const char* k, std::int64_t lo, std::int64_t hi) {
  auto it = j.find(k);
  if (it == j.end() || it->is_null()) return 0;
  auto fail = [&]() -> std::int64_t { throw ReadError(std::string(k) + ": número fora da faixa"); };
  std::int64_t v = 0;
  // Must be tested before is_number_integer, which is also true for unsigned numbers: a value
  // above INT64_MAX would then be converted without notice.
  if (it->is_number_unsigned()) {
    const std::uint64_t u = it->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return fail();
    v = static_cast<std::int64_t>(u);
  } else if (it->is_number_integer()) {
    v = it->get<std::int64_t>();
  } else if (it->is_number_float()) {
    const double d = it->get<double>();
    // 2^63 is the first double past the int64 range.
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return fail();
    // The tests above must come first, since casting a double outside the target range is
    // undefined; they also refuse fractions such as 3.5.
    v = static_cast<std::int64_t>(d);
  } else if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first character it cannot use, so the pointer must have reached the
    // end: "12a" fails, as do a leading blank or plus sign.
    if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return fail();
  } else {
    return fail();
  }
  if (v < lo || v > hi) return fail();
  return v;
}

// Accepts spelling variants that chargeStatusText does not give back: REMOVIDO_PELO_PSP is written
// again as REMOVIDA_PELO_PSP. An unknown text becomes None rather than an error.
ChargeStatus chargeStatusFromText(const std::string& s) {
  if (s == "ATIVA") return ChargeStatus::Ativa;
  if (s == "CONCLUIDA" || s == "CONCLUÍDA") return ChargeStatus::Concluida;
  if (s == "REMOVIDA_PELO_USUARIO_RECEBEDOR" || s == "REMOVIDO_PELO_USUARIO_RECEBEDOR")
    return ChargeStatus::RemovidaPeloUsuarioRecebedor;
  if (s == "REMOVIDA_PELO_PSP" || s == "REMOVIDO_PELO_PSP") return ChargeStatus::RemovidaPeloPsp;
  return ChargeStatus::None;
}

const char* chargeStatusText(ChargeStatus s) {
  switch (s) {
    case ChargeStatus::Ativa: return "ATIVA";
    case ChargeStatus::Concluida: return "CONCLUIDA";
    case ChargeStatus::RemovidaPeloUsuarioRecebedor: return "REMOVIDA_PELO_USUARIO_RECEBEDOR";
    case ChargeStatus::RemovidaPeloPsp: return "REMOVIDA_PELO_PSP";
    case ChargeStatus::None: break;
  }
  return "";
}

void Problem::readJson(const std::string& text) {
  const Json j = parseAnswer(text);
  if (!j.is_object()) return;
  type = str(j, "type");
  title = str(j, "title");
  status = integer32(j, "status");
  detail = str(j, "detail");
  correlationId = str(j, "correlationId");
  // The loop below appends, so violations from an earlier read have to go first.
  violacoes.clear();
  if (auto it = j.find("violacoes"); it != j.end() && it->is_array())
    for (const auto& v : *it) violacoes.push_back({str(v, "razao"), str(v, "propriedade"), str(v, "valor")});
}

std::string Problem::writeJson() const {
  Json j = Json::object();
  if (!type.empty()) j["type"] = type;
  if (!title.empty()) j["title"] = title;
  if (status) j["status"] = status;
  if (!detail.empty()) j["detail"] = detail;
  if (!correlationId.empty()) j["correlationId"] = correlationId;
  // The first push_back creates the array, so a problem without violations has no violacoes member
  // at all.
  for (const auto& v : violacoes) j["violacoes"].push_back({{"razao", v.razao}, {"propriedade", v.propriedade}, {"valor", v.valor}});
  return j.dump();
}

std::string LocationRequest::writeJson() const {
  Json j = Json::object();
  if (!tipoCob.empty()) j["tipoCob"] = tipoCob;
  return j.dump();
}

void Location::read(const Json& j) {
  // 0 stands for no id, which is also what toJson goes by; a negative id throws.
  id = readInteger(j, "id", 0, INT64_MAX);
  location = str(j, "location");
  tipoCob = str(j, "tipoCob");
  criacao = str(j, "criacao");
  txid = str(j, "txid");
}

void Location::readJson(const std::string& text) {
  // Done before the parse, so a malformed text that throws there also leaves the record empty.
  // Valid JSON that is not an object ends the same way, but without an exception.
  clear();
  const Json j = parseAnswer(text);
  if (!j.is_object()) return;
  try {
    read(j);
  } catch (...) {
    clear();  // nothing of an answer that does not read
    throw;
  }
}

Json Location::toJson() const {
  Json j = Json::object();
  if (id) j["id"] = id;
  if (!txid.empty()) j["txid"] = txid;
  if (!location.empty()) j["location"] = location;
  if (!tipoCob.empty()) j["tipoCob"] = tipoCob;
  if (!criacao.empty()) j["criacao"] = criacao;
  return j;
}

// dueDate decides which kind of charge is written. With it go the validity after the due date,
// fine, interest, rebate and discount; without it go expiracao and modalidadeAlteracao. Values set
// for the other kind are ignored.
std::string ChargeRequest::writeJson() const {
  Json j = Json::object();
  Json cal = Json::object();
  if (!dueDate.empty()) {
    cal["dataDeVencimento"] = dueDate;
    // 0 is a real value here and is sent; a negative one leaves the member out.
    if (validadeAposVencimento >= 0) cal["validadeAposVencimento"] = validadeAposVencimento;
  } else if (expiracao > 0) {
    cal["expiracao"] = expiracao;
  }
  if (!cal.empty()) j["calendario"] = cal;
  if (locId) j["loc"] = {{"id", locId}};
  if (!devedor.empty()) j["devedor"] = debtorJson(devedor);
  Json valor = Json::object();
  valor["original"] = formatMoney2(original);
  if (dueDate.empty()) {
    if (modalidadeAlteracao) valor["modalidadeAlteracao"] = 1;
  } else {
    if (multa.modalidade) valor["multa"] = modalityJson(multa);
    if (juros.modalidade) valor["juros"] = modalityJson(juros);
    if (abatimento.modalidade) valor["abatimento"] = modalityJson(abatimento);
    if (desconto.modalidade) {
      Json d = {{"modalidade", desconto.modalidade}};
      // Fixed-date discounts take precedence: when there are some, the single desconto.valorPerc
      // is not written.
      if (!desconto.descontoDataFixa.empty()) {
        for (const auto& f : desconto.descontoDataFixa)
          d["descontoDataFixa"].push_back({{"data", f.data}, {"valorPerc", formatMoney2(f.valorPerc)}});
      } else {
        d["valorPerc"] = formatMoney2(desconto.valorPerc);
      }
      valor["desconto"] = d;
    }
  }
  j["valor"] = valor;
  j["chave"] = chave;
  if (!solicitacaoPagador.empty()) j["solicitacaoPagador"] = solicitacaoPagador;
  return j.dump();
}

void Charge::readJson(const std::string& text) {
  clear();
  // Parses only the listed members, which suits read() but means the record cannot reproduce the
  // whole answer.
  const Json j = parseAnswer(text, chargeFields());
  if (!j.is_object()) return;
  try {
    read(j);
  } catch (...) {
    clear();  // nothing of an answer that does not read
    throw;
  }
}

// Assigns each member but appends to pix, so the record must be cleared beforehand, as readJson
// does. A throw midway leaves it partly filled, which readJson undoes.
void Charge::read(const Json& j) {
  txid = str(j, "txid");
  revisao = integer32(j, "revisao");
  const Json& cal = obj(j, "calendario");
  criacao = str(cal, "criacao");
  expiracao = integer32(cal, "expiracao");
  dueDate = str(cal, "dataDeVencimento");
  loc.read(obj(j, "loc"));
  location = str(j, "location");
  // The top-level location wins; the one inside loc fills in when it is absent or empty.
  if (location.empty()) location = loc.location;
  status = chargeStatusFromText(str(j, "status"));
  readDebtor(obj(j, "devedor"), devedor);
  const Json& valor = obj(j, "valor");
  original = money(valor, "original");
  modalidadeAlteracao = integer32(valor, "modalidadeAlteracao") == 1;
  chave = str(j, "chave");
  solicitacaoPagador = str(j, "solicitacaoPagador");
  pixCopiaECola = str(j, "pixCopiaECola");
  if (auto it = j.find("pix"); it != j.end() && it->is_array())
    for (const auto& p : *it)
      if (p.is_object())
        pix.push_back({str(p, "endToEndId"), str(p, "txid"), money(p, "valor"), str(p, "horario"), str(p, "infoPagador")});
}

// Writes the record's own view of a charge: calendario, txid, revisao, status, valor and chave
// appear even when empty or zero, and a status of None becomes an empty text.
std::string Charge::writeJson() const {
  Json j = Json::object();
  Json cal = Json::object();
  if (!criacao.empty()) cal["criacao"] = criacao;
  if (!dueDate.empty()) cal["dataDeVencimento"] = dueDate;
  if (expiracao) cal["expiracao"] = expiracao;
  j["calendario"] = cal;
  j["txid"] = txid;
  j["revisao"] = revisao;
  if (loc.id || !loc.location.empty()) j["loc"] = loc.toJson();
  if (!location.empty()) j["location"] = location;
  j["status"] = chargeStatusText(status);
  if (!devedor.empty()) j["devedor"] = debtorJson(devedor);
  j["valor"] = {{"original", formatMoney2(original)}};
  if (modalidadeAlteracao) j["valor"]["modalidadeAlteracao"] = 1;
  j["chave"] = chave;
  if (!solicitacaoPagador.empty()) j["solicitacaoPagador"] = solicitacaoPagador;
  if (!pixCopiaECola.empty()) j["pixCopiaECola"] = pixCopiaECola;
  for (const auto& p : pix) {
    Json pj = {{"endToEndId", p.endToEndId}, {"txid", p.txid}, {"valor", formatMoney2(p.valor)}, {"horario", p.horario}};
    if (!p.infoPagador.empty()) pj["infoPagador"] = p.infoPagador;
    j["pix"].push_back(pj);
  }
  return j.dump();
}

// Sends only what is set: an amount of 0, an empty text and a status of None are left out, so a
// revision with nothing set gives {}.
std::string ChargeRevision::writeJson() const {
  Json j = Json::object();
  if (original) j["valor"] = {{"original", formatMoney2(original)}};
  if (!solicitacaoPagador.empty()) j["solicitacaoPagador"] = solicitacaoPagador;
  if (status != ChargeStatus::None) j["status"] = chargeStatusText(status);
  return j.dump();
}

}  // namespace pix
