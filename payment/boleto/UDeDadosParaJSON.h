// The column-to-JSON vocabulary of the boleto-registration web service: five
// lists that pair a column of the suite's receivable data with the property
// of the JSON the service expects, each with how the value is written.
//
// The lists are module-wide: built when the module loads (criarMapasBoleto,
// called from the library's load path) and freed when it unloads
// (liberarMapasBoleto). Between those two calls the five globals below point
// at their lists; before and after they are null. Nothing in the module reads
// the lists yet: they are the vocabulary a converter of receivable rows into
// the service's JSON walks.
//
// Ownership: a list owns its entries and frees those still in it when it is
// destroyed. GUI thread only, like the rest of the module; no locks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// How a value is written in the service's JSON (in this order).
enum class TJSONTipoCampo { tpString, tpNumeric, tpInteger, tpBoolean, tpDate, tpDateTime, tpMoney };

// "tpString", "tpNumeric", ...
const char* NomeTipoCampo(TJSONTipoCampo tipo);

// One pair of the vocabulary. The three properties are set by the constructor
// and may be changed afterwards.
class TDeDadosParaJSON {
public:
    TDeDadosParaJSON(std::string ANomeColunaDataSet, std::string ANomeColunaAPI, TJSONTipoCampo ATipoDoCampoJSon);
    ~TDeDadosParaJSON();
    TDeDadosParaJSON(const TDeDadosParaJSON&) = delete;
    TDeDadosParaJSON& operator=(const TDeDadosParaJSON&) = delete;

    // Column of the receivable dataset; empty when the suite has no column for the property.
    std::string NomeColunaDataSet;
    // Property name in the service's JSON, exact case; empty in the cedente,
    // conta and convênio lists, whose keys carry it.
    std::string NomeColunaAPI;
    TJSONTipoCampo TipoDoCampoJSON;

    // Entries alive in the process right now (every constructor counts up,
    // every destructor down): what a leak check of the unload reads.
    static long instancias();
};

// A string list whose strings are keys and whose objects are entries it owns.
// Keys keep insertion order; they are not sorted and may repeat.
class TListaDeDados {
public:
    TListaDeDados() = default;
    ~TListaDeDados();  // frees the entries still in the list
    TListaDeDados(const TListaDeDados&) = delete;
    TListaDeDados& operator=(const TListaDeDados&) = delete;

    // Appends key with entry (taken over; may be null) and returns its index.
    int AddObject(std::string key, TDeDadosParaJSON* entry);
    int Count() const { return int(items_.size()); }
    const std::string& Strings(int index) const { return items_.at(size_t(index)).key; }
    TDeDadosParaJSON* Objects(int index) const { return items_.at(size_t(index)).entry; }
    // Hands the entry at index back to the caller, who frees it; the key stays
    // with a null entry.
    TDeDadosParaJSON* TakeObject(int index);
    // Index of the first key equal to key, ASCII letters matched without case
    // (dataset columns come back upper-case); -1 when there is none.
    int IndexOf(std::string_view key) const;
    // The entry of the first key equal to key (as IndexOf), or null.
    TDeDadosParaJSON* Find(std::string_view key) const;

private:
    struct Item {
        std::string key;
        TDeDadosParaJSON* entry;
    };
    std::vector<Item> items_;
};

// Keys: the dataset column (empty when there is none); 59 entries.
extern TListaDeDados* MapaTitulo;
// Keys: the dataset column; 1 entry.
extern TListaDeDados* MapaImpressao;
// Keys: the API property; column and API name empty; 11 entries.
extern TListaDeDados* MapaCedente;
// Keys: the API property; column and API name empty; 10 entries.
extern TListaDeDados* MapaConta;
// Keys: the API property; column and API name empty; 15 entries.
extern TListaDeDados* MapaConvenio;

// Builds MapaTitulo, then MapaImpressao, MapaCedente, MapaConta and
// MapaConvenio, each filled in its fixed order. Does nothing while the lists
// exist (a second load without an unload in between).
void criarMapasBoleto();
// Walks the five lists: frees every entry (a failure while freeing one is
// ignored and the walk goes on), then frees the list and clears its global.
// Safe to call when the lists do not exist.
void liberarMapasBoleto();
