// The history of rules as the screen and the tools read it, and the restore of
// a deleted rule. The database writes the history (suitedb); this reads it:
// one Mudanca per history row, with the columns it changed.
//
// Every call runs on the database named databaseName ("Data_Base" for the
// module), on the caller's thread; database errors propagate as db::Error.
#pragma once

#include "platform/db/variant.h"
#include "taxparams/niveis.h"

#include <cstdint>
#include <string>
#include <vector>

namespace db {
class Query;
}

namespace taxparams {

// How a column's value reads on screen: the grid's own format for it.
enum class Formato {
    Nivel,          // the level's name and number
    Texto,
    Municipio,      // the city's name and id
    Cnae,           // the CNAE code and id
    Classificacao,  // the NCM/NBS code and id
    CClassTrib,     // the classification's code and name
    Aliquota,       // the tax's decimals (IBS 4, CBS 2)
    Base,           // 1 "Valor Operação", 2 "Valor Ad Rem"
    Data,           // dd/mm/yyyy
    DataHora,       // dd/mm/yyyy hh:mm:ss
};

struct ColunaDeRegra {
    const char* nome;     // the column in the rule table and, with ANTES_/DEPOIS_, in the history
    const char* titulo;   // the grid's caption
    Formato formato;
};

// The columns of a tax's rule table other than the key, in the grid's order
// of meaning (level and scope, validity, classification, rates, stamps).
const std::vector<ColunaDeRegra>& colunasDaRegra(Tributo tributo);

struct MudancaDeColuna {
    const ColunaDeRegra* coluna = nullptr;
    db::Variant antes, depois;  // null: empty (or, on an insert, no before; on a delete, no after)
};

struct Mudanca {
    int64_t id = 0;              // the history row
    Tributo tributo = Tributo::IBS;
    double idRegra = 0;
    std::string operacao;        // INCLUSAO, ALTERACAO, EXCLUSAO, RESTAURACAO
    db::DateTime data;
    std::string usuario;
    int64_t origem = 0;          // RESTAURACAO: the deletion it brought back; else 0
    int64_t restauradaPor = 0;   // EXCLUSAO: the history row of its restore; 0 while not restored
    std::vector<MudancaDeColuna> colunas;  // the columns with a before or an after
};

// The operation as people read it: "Inclusão", "Alteração", "Exclusão", "Restauração".
std::string nomeDaOperacao(const std::string& operacao);

// One rule's history, newest first.
std::vector<Mudanca> historicoDaRegra(const std::string& databaseName, Tributo tributo, double idRegra);
// A tax's changes since the day desde (time ignored), newest first, deletions included.
std::vector<Mudanca> historicoDoTributo(const std::string& databaseName, Tributo tributo, const db::DateTime& desde);
// The rows of an open query of one of the history statements, in its order.
std::vector<Mudanca> lerMudancas(db::Query& q);

enum class Restauracao { Restaurada, Conflito, NaoExcluida };

// Brings back the rule the deletion idHistorico of the tax kept, under the key
// novoId (drawn by the caller from the tax's sequence), with usuario as its
// changer and the server time as change time; its creation stamps are the
// deleted rule's. The conflict check runs as for a new rule: Conflito when a
// stored rule conflicts (nothing written). NaoExcluida when idHistorico is no
// deletion of the tax. The insert and the history's mark of the restore are one
// transaction (the caller's when one is open): a failure rolls both back and
// propagates (the database's own conflict check refuses a rule stored by
// someone else meanwhile).
Restauracao restaurarRegra(const std::string& databaseName, Tributo tributo, int64_t idHistorico, double novoId,
                           const std::string& usuario);

}  // namespace taxparams
