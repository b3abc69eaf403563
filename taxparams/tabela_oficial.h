// The official cClassTrib and CST tables kept current: a new table read from
// the portal's classTrib answer (JSON) or the tab-separated layout, compared
// with the suite database's reference tables, and applied as one reviewed
// change. Nothing here needs widgets: the screen's dialog, the maintainer
// command and the tests use the same calls.
//
// How the two forms map onto the suite's columns (so that one table read in
// either form gives the same values):
//   - name: the TSV's "Nome cClassTrib" is the suite's name. The JSON carries
//     the full official description and no short name: it names only codes
//     (and CSTs) the suite does not have yet, cut to the column's 500
//     characters; the name of a code already stored is kept.
//   - type of rate: the suite's wording ("Padrão", "Sem alíquota", ...); the
//     JSON's "2 - Padrão" is read by its number.
//   - start: the day only; a start before the reform's activation date (the
//     configuration row) is that date, as no reform rule is in force earlier.
//   - end: the day only; none when empty (or 9999-12-31).
//   - reductions: percent, 0 to 100, compared at the column's 4 places.
//
// Database calls run on the database named databaseName ("Data_Base" for the
// module), on the caller's thread; database errors propagate as db::Error.
#pragma once

#include "platform/db/variant.h"
#include "taxparams/niveis.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace taxparams {

// A file that is not a table of the expected form: the message names the line
// (TSV) or the record (JSON) and the reason. Nothing has been written.
class TabelaInvalida : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One cClassTrib as the suite stores it (after the mapping above).
struct CodigoOficial {
    std::string codigo;        // 6 digits, starting with its CST
    std::string cst;           // 3 digits
    std::string nome;          // TSV: the name; JSON: the official description
    bool nomeDaTabela = true;  // false: the JSON's description, used only for a new code
    std::string tipoAliquota;  // the suite's wording
    double pRedIBS = 0, pRedCBS = 0;
    db::Variant inicio, fim;   // a day, or Null
    std::string onde;          // "linha 12" or "registro 3 do CST 200": where it was read
};

struct CstOficial {
    std::string codigo;
    std::string descricao;
    bool monofasica = false, redutorBC = false;
    db::Variant inicio, fim;
    std::string onde;
};

struct TabelaOficial {
    std::string origem;   // the file as the user named it
    std::string formato;  // "JSON" or "TSV"
    std::string hash;     // SHA-256 of the file's bytes, lower-case hex
    // The JSON: the latest Publicacao of its records. The TSV carries none:
    // the caller sets it (the tool's --published, the screen asks).
    std::optional<db::DateTime> publicacao;
    std::vector<CodigoOficial> codigos;
    bool temCsts = false;  // the JSON lists its CSTs; the TSV only names them
    std::vector<CstOficial> csts;
};

// Reads a table; the form is the content's (a JSON array, else the TSV
// layout). Throws TabelaInvalida for a file that is not such a table, a code
// not starting with its CST, a reduction outside 0-100, a bad date, an end
// before the start, an unknown type of rate, a duplicated code or CST, or a
// table without codes.
TabelaOficial lerTabelaOficial(std::string_view origem, std::string_view conteudo);

// One field of a code or CST before and after (Null: empty).
struct CampoAlterado {
    std::string campo;  // nome, cst, tipo_aliquota, p_red_ibs, p_red_cbs, ind_redutorbc, inicio, fim,
                        // (CSTs) descricao, monofasica, redutor_bc, ativa
    db::Variant antes, depois;
};

struct ItemAlterado {
    std::string codigo;
    std::string nome;  // the name as stored (added: as it will be stored)
    std::vector<CampoAlterado> campos;  // added: every field's value as "depois"
};

struct Diferenca {
    std::vector<ItemAlterado> codigosIncluidos, codigosEncerrados, codigosAlterados;
    std::vector<ItemAlterado> cstsIncluidos, cstsEncerrados, cstsAlterados;
    bool vazia() const;
};

// The rules of one tax that use a code the table ends or whose reductions it
// changes. They are listed, never changed.
struct RegrasAfetadas {
    Tributo tributo = Tributo::IBS;
    std::string codigo;
    std::string motivo;          // "encerrado" or "redução alterada"
    int64_t quantidade = 0;
    std::vector<double> regras;  // the first keys, in key order (at most the limit asked)
};

struct UltimaAtualizacao {
    std::string origem, hash, usuario;
    db::DateTime publicacao, aplicacao;
};

// A stored code the table ends or whose reductions it changes.
struct CodigoAfetado {
    std::string codigo;
    int64_t idCClassTrib = 0;
    std::string motivo;  // "encerrado" or "redução alterada"
};

struct Revisao {
    TabelaOficial tabela;
    db::DateTime publicacao;  // the table's (required by the review)
    Diferenca diferenca;
    std::vector<CodigoAfetado> codigosAfetados;  // by code
    std::vector<RegrasAfetadas> afetadas;  // by code, IBS before CBS; codes without rules left out
    std::optional<UltimaAtualizacao> ultima;  // the table applied last, if any
    // Published before the table applied last: applied only when insisted.
    bool maisAntiga() const { return ultima && publicacao.date() < ultima->publicacao.date(); }
    int64_t regrasAfetadas() const;
};

// Compares the table with the database. listarRegras: how many keys of
// affected rules to list per code and tax (the counts are always whole).
// Throws std::invalid_argument when the table has no publication date, and
// TabelaInvalida when it names a CST the database does not have and does not
// list itself (the TSV).
Revisao revisarTabela(const std::string& databaseName, const TabelaOficial& tabela, int listarRegras = 100);

// The affected rules of the review's codes counted (and listed) again: one
// indexed count per code and tax.
void contarRegrasAfetadas(const std::string& databaseName, Revisao& revisao, int listarRegras);

enum class Aplicacao {
    Aplicada,
    NadaAMudar,  // the database already holds this table: nothing written
    MaisAntiga,  // published before the table applied last, not insisted: nothing written
    BancoMudou,  // the reference tables changed since the review: nothing written, review again
};

// Applies a reviewed table in one transaction (the caller's when one is open):
// CSTs and codes added, changed and ended as the review shows, and one row of
// korva_fis.atualizacao_tabela_oficial (source, publication, hash, counts,
// the database user, the server time). The difference is computed again
// inside the transaction and must equal the review's. A failure rolls back
// and propagates.
Aplicacao aplicarTabela(const std::string& databaseName, const Revisao& revisao, bool insistir);

// The field as people read it ("Nome", "pRedIBS (%)", ...).
std::string tituloDoCampo(const std::string& campo);

}  // namespace taxparams
