// Pix API v2 schemas the client exchanges, with JSON reading and writing:
// problem, payload location (request and complete), immediate charge (cob),
// charge with due date (cobv), charge revision and received Pix payments.
// Money is held in ten-thousandths (four decimals) and written with two.
// Reading is lenient (unknown members ignored, numbers or strings accepted
// for money and modalities) but takes only the shapes the schemas have:
// readJson throws nlohmann::json::exception on text that is not JSON, on
// nesting deeper than kMaxJsonDepth, on an object or array where a text is
// expected and on a number outside the range of the field it fills (a
// ReadError, which is one of those exceptions).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pix/jsonfields.h"

namespace pix {

// An answer whose shape or numbers the schema cannot take.
class ReadError : public nlohmann::json::exception {
 public:
  explicit ReadError(const std::string& what) : nlohmann::json::exception(599, ("Resposta inválida: " + what).c_str()) {}
};

// No schema here nests deeper than a few levels.
constexpr int kMaxJsonDepth = 32;

// Parses an answer of the provider, refusing nesting deeper than
// kMaxJsonDepth before the parser sees it.
Json parseAnswer(const std::string& text);
// The same, keeping only the members `fields` lists (see parseFields).
Json parseAnswer(const std::string& text, const std::vector<JsonField>& fields);

// The integer member `key` of object j (0 when absent or null): an integer, a
// float without fraction or a text of digits, within lo..hi; anything else
// throws ReadError.
std::int64_t readInteger(const Json& j, const char* key, std::int64_t lo, std::int64_t hi);

enum class ChargeStatus { None, Ativa, Concluida, RemovidaPeloUsuarioRecebedor, RemovidaPeloPsp };
ChargeStatus chargeStatusFromText(const std::string& s);  // also the "REMOVIDO_" spellings
const char* chargeStatusText(ChargeStatus s);             // "" for None

struct Violation {
  std::string razao, propriedade, valor;
};

struct Problem {
  std::string type, title;
  int status = 0;
  std::string detail, correlationId;
  std::vector<Violation> violacoes;
  void clear() { *this = Problem{}; }
  void readJson(const std::string& text);
  std::string writeJson() const;
};

struct LocationRequest {
  std::string tipoCob;  // "cob", "cobv" or empty
  void clear() { tipoCob.clear(); }
  std::string writeJson() const;  // "{}" when empty
};

struct Location {
  std::int64_t id = 0;
  std::string location, tipoCob, criacao, txid;
  void clear() { *this = Location{}; }
  void readJson(const std::string& text);
  void read(const Json& j);
  Json toJson() const;
};

struct Debtor {
  std::string cpf, cnpj, nome;
  bool empty() const { return cpf.empty() && cnpj.empty() && nome.empty(); }
};

struct ValueModality {
  int modalidade = 0;
  std::int64_t valorPerc = 0;
};

struct FixedDateDiscount {
  std::string data;  // YYYY-MM-DD
  std::int64_t valorPerc = 0;
};

struct Discount {
  int modalidade = 0;
  std::vector<FixedDateDiscount> descontoDataFixa;
  std::int64_t valorPerc = 0;
};

struct PixPayment {
  std::string endToEndId, txid;
  std::int64_t valor = 0;
  std::string horario, infoPagador;
};

// Request of an immediate charge (CobSolicitada) or of a charge with due
// date (CobVSolicitada); `dueDate` set means the latter.
struct ChargeRequest {
  // cob
  int expiracao = 0;
  // cobv
  std::string dueDate;  // calendario.dataDeVencimento
  int validadeAposVencimento = -1;
  ValueModality multa, juros, abatimento;
  Discount desconto;
  // both
  Debtor devedor;
  std::int64_t locId = 0;
  std::int64_t original = 0;
  bool modalidadeAlteracao = false;
  std::string chave, solicitacaoPagador;
  void clear() { *this = ChargeRequest{}; }
  std::string writeJson() const;
};

// A charge as the PSP answers it (CobGerada/CobCompleta, CobVGerada/CobVCompleta).
struct Charge {
  std::string txid;
  int revisao = 0;
  std::string criacao, dueDate;
  int expiracao = 0;
  Location loc;
  std::string location;
  ChargeStatus status = ChargeStatus::None;
  Debtor devedor;
  std::int64_t original = 0;
  bool modalidadeAlteracao = false;
  std::string chave, solicitacaoPagador, pixCopiaECola;
  std::vector<PixPayment> pix;
  void clear() { *this = Charge{}; }
  void readJson(const std::string& text);
  void read(const Json& j);
  std::string writeJson() const;
};

struct ChargeRevision {
  ChargeStatus status = ChargeStatus::None;
  std::int64_t original = 0;  // 0 = unchanged
  std::string solicitacaoPagador;
  void clear() { *this = ChargeRevision{}; }
  std::string writeJson() const;
};

}  // namespace pix
