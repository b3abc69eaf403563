// "Qual regra se aplica?": the IBS or CBS rule in force for an operation
// (destination state, municipality, CNAE, NCM/NBS classification, date),
// without the screen.
//
// A rule matches when every scope key its level carries equals the
// operation's (a level carrying a key the operation lacks matches nothing;
// keys the level does not carry are ignored, filled or not) and its validity
// covers the operation's day: from its start day (the reform start date when
// it has none; unbounded when that is empty too) to its end day (unbounded
// when it has none), both days included, compared by day; the same period
// rule as the conflict check.
//
// The applicable rule is the one of the most specific level with a match
// (level 1 the most specific, 6 the general one). Every match comes back,
// in order of level and key, so a user sees why: the winning level's rule
// as Aplicavel, or, when that level has more than one rule in force, all of
// them as Conflito (none is picked); the matches of the levels below it as
// Outra.
//
// One statement per tax (taxparams/statements.h: regrasAplicaveis), a UNION
// ALL of one indexed branch per level; every value is bound. Runs on the
// database named databaseName ("Data_Base" for the module). Database errors
// propagate. Any thread that owns the database (the GUI thread in the module).
#pragma once

#include "platform/db/variant.h"
#include "taxparams/niveis.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace db {
class Query;
}

namespace taxparams {

struct Operacao {
    std::string uf;            // empty: none
    double municipio = 0;      // 0: none
    double cnae = 0;
    double classificacao = 0;  // NCM/NBS
    std::optional<db::DateTime> data;  // none: today's server date; the time of day is ignored
};

enum class Situacao { Aplicavel, Conflito, Outra };

// Rates in percent as stored with the rule. IBS fills all of them; CBS only
// `total` (its rate), `reducao` and `totalEfetiva` (its effective rate).
struct Aliquotas {
    std::optional<double> uf, municipio, total, reducao, ufEfetiva, municipioEfetiva, totalEfetiva;
};

struct RegraEncontrada {
    Tributo tributo = Tributo::IBS;
    Situacao situacao = Situacao::Outra;
    int64_t nivel = 0;
    std::string descricaoNivel;  // from the tax's level view
    double id = 0;               // id_parametros_ibs / id_parametros_cbs
    // Scope as stored (only the keys the level carries took part).
    std::string uf, descricaoUf;
    double municipio = 0;
    std::string descricaoMunicipio;
    double cnae = 0;
    std::string codigoCnae, descricaoCnae;
    double classificacao = 0;
    std::string codigoNcm;  // NCM, or NBS when the NCM is empty
    // Validity as stored; inicioReforma is the start of a rule without one.
    std::optional<db::DateTime> inicio, fim, inicioReforma;
    double idCClassTrib = 0;
    std::string cClassTrib, nomeCClassTrib;
    std::string cst, descricaoCst;
    Aliquotas aliquotas;
    int64_t baseCalculo = 1;  // 1 value of the operation, 2 ad rem (empty reads as 1)
    std::string descricaoBase;
};

// The keys of an operation that are filled.
Escopo chavesDaOperacao(const Operacao& operacao);

// Prepares q (closed) with the statement and values of a resolution.
void prepararResolucao(db::Query& q, Tributo tributo, const Operacao& operacao);

// Every rule of the tax that matches, ordered by level and key, each with its
// situation (see above). Empty when nothing matches.
std::vector<RegraEncontrada> resolverRegras(const std::string& databaseName, Tributo tributo,
                                            const Operacao& operacao);

// The same for repeated use: keeps one query per tax and set of keys, so a
// statement is turned into the driver's dialect once and stays prepared.
// Must not outlive the database it names.
class Resolvedor {
public:
    explicit Resolvedor(std::string databaseName);
    ~Resolvedor();
    Resolvedor(const Resolvedor&) = delete;
    Resolvedor& operator=(const Resolvedor&) = delete;

    std::vector<RegraEncontrada> resolver(Tributo tributo, const Operacao& operacao);

private:
    std::string databaseName_;
    std::unique_ptr<db::Query> consultas_[32];
};

// The applicable rule of a result, or nullptr when there is none (nothing
// matched, or the winning level is in conflict).
const RegraEncontrada* regraAplicavel(const std::vector<RegraEncontrada>& regras);

// Texts of a rule for lists and lines: the scope ("UF SP, Município São
// Paulo, CNAE 4711-3/02, NCM 22030000"; "Geral" when the level carries no
// key), the validity ("01/01/2026 a 31/12/2026", "01/01/2026 (início da
// reforma) a indeterminado", "indeterminado a ..."), the rates ("UF 0,1000% +
// Município 0,0000% = 0,1000%, redução 0,00%, efetiva 0,1000%" for IBS,
// "0,90%, redução 0,00%, efetiva 0,90%" for CBS).
std::string textoEscopo(const RegraEncontrada& regra);
std::string textoVigencia(const RegraEncontrada& regra);
std::string textoAliquotas(const RegraEncontrada& regra);
// One rate as those texts write it ("0,1000%"; "-" when empty): four decimals
// on IBS, two on CBS, and two for a reduction (decimais 2).
std::string textoPercentual(const std::optional<double>& valor, int decimais);
inline int decimaisDaAliquota(Tributo tributo) { return tributo == Tributo::IBS ? 4 : 2; }

}  // namespace taxparams
