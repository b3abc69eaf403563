// The succession of rules: new rates from a day, in one step (the yearly
// transition). Each rule succeeded ends on the day before; an equal rule
// (level, scope, classification, CST, base) starts on that day with the new
// rates and ends when the old rule ended (open when it was open). The new
// rule is stamped with the database user and the server time as creator; the
// ended rule with them as its last change. The database's history records
// both writes as it records any other.
//
// New rates, for the tax of the rules:
//   Informadas   typed: IBS state and municipal rates, or the CBS rate; the
//                rule's own reduction applies;
//   Mantidas     every rate column as the old rule holds it;
//   Recalculadas the old rule's rates with the reduction its cClassTrib has
//                now for the tax (predibs, predcbs).
// Totals and effective rates are worked out in exact decimals by the screen's
// formulas: total = |state + municipal|, effective = |rate - rate x
// reduction / 100|.
//
// All or nothing: a rule that starts on or after the day, or ends before it,
// cannot be succeeded (regrasRecusadas lists them, before anything is
// written, so that the caller can leave them out or stop); every successor
// is checked against the stored rules (the conflict check of
// taxparams/conflitos.h; the rules being succeeded, which end the day before,
// are no conflict), and then by the database itself when it is written. One
// refusal or error rolls back the whole run.
//
// Qt-free: the screen's "S&ucessão", `./ibscbs tool succeed` and the tests
// use it with a db::Database. Database errors propagate. One thread, the one
// that owns the database.
#pragma once

#include "taxparams/decimal.h"
#include "taxparams/niveis.h"

#include "platform/db/variant.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace db {
class Database;
}

namespace taxparams {

enum class ModoAliquotas { Informadas, Mantidas, Recalculadas };

struct NovasAliquotas {
    ModoAliquotas modo = ModoAliquotas::Mantidas;
    Decimal uf;         // IBS, Informadas
    Decimal municipio;  // IBS, Informadas
    Decimal aliquota;   // CBS, Informadas
};

// A stored rule as the succession reads it.
struct RegraVigente {
    double id = 0;
    int64_t nivel = 0;
    std::optional<db::DateTime> inicio;  // none: no start date
    std::optional<db::DateTime> fim;     // none: open
    // The reduction its cClassTrib has now for the tax; none when the
    // classification is missing.
    std::optional<double> reducaoDaClassificacao;
    // Every column, in the order of sql::colunasDaRegra.
    std::vector<db::Variant> colunas;
};

// Rules to succeed chosen by their scope: only the keys given must match.
struct FiltroDeRegras {
    std::optional<int64_t> nivel;
    std::optional<std::string> uf;
    std::optional<double> municipio;
    std::optional<double> cnae;
    std::optional<double> classificacao;
};

// The rules with these keys, by key; keys not found are left out.
std::vector<RegraVigente> lerRegrasPorChave(db::Database& base, Tributo tributo, const std::vector<double>& chaves);
// The rules that match the filter and are in force on the day before `dia`, by key.
std::vector<RegraVigente> lerRegrasEmVigor(db::Database& base, Tributo tributo, const FiltroDeRegras& filtro,
                                           db::DateTime dia);

// A rule that cannot be succeeded, and why (a sentence in Portuguese).
struct Recusa {
    double id = 0;
    std::string motivo;
};

// The rules that cannot be succeeded on `dia` with these rates: those that
// start on or after it, those that end before it, and (Recalculadas) those
// whose classification is missing. Reads nothing.
std::vector<Recusa> regrasRecusadas(const std::vector<RegraVigente>& regras, db::DateTime dia,
                                    ModoAliquotas modo);

struct PedidoDeSucessao {
    Tributo tributo = Tributo::IBS;
    db::DateTime dia;  // first day of the new rates (its time is ignored)
    NovasAliquotas aliquotas;
    // Checks everything and writes nothing: no key is drawn, the new keys are 0.
    bool simular = false;
};

struct Sucessao {
    double antiga = 0;
    double nova = 0;
};

// A run refused: names the first rule refused and why. Nothing was written.
class SucessaoRecusada : public std::runtime_error {
public:
    SucessaoRecusada(double regra, const std::string& motivo);
    double regra;
    std::string motivo;
};

// The rule that succeeds `antiga`: its columns (sql::colunasDaRegra) with the
// key 0, creator `usuario` at `agora`.
std::vector<db::Variant> regraSucessora(Tributo tributo, const RegraVigente& antiga, const PedidoDeSucessao& pedido,
                                        const std::string& usuario, db::DateTime agora);

// Succeeds every rule given, in one transaction of its own (the database must
// have none open), and commits; returns the old and new keys in the order of
// the rules. Throws SucessaoRecusada for a rule of regrasRecusadas or a
// conflict; a rule another user removed meanwhile, or a refusal by the
// database, throws db::Error. Either way everything is rolled back.
std::vector<Sucessao> suceder(db::Database& base, const PedidoDeSucessao& pedido,
                              const std::vector<RegraVigente>& regras);

}  // namespace taxparams
