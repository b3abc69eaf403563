/*
 * Constant tables compiled into the module become five heap-allocated lists behind global
 * pointers, and the same code takes them down again. criarMapasBoleto copies each table row into a
 * TDeDadosParaJSON and hands it to a TListaDeDados; lookups then go through Find or IndexOf, which
 * scan in insertion order. liberarMapasBoleto empties each list slot by slot before destroying it,
 * so an entry is deleted once, either by that walk or by the list's destructor. A process-wide
 * counter follows the entries from construction to destruction. Loading has to come before any use
 * of the globals, and unloading before a second load.
 */
#include "payment/boleto/UDeDadosParaJSON.h"

#include <atomic>

TListaDeDados* MapaTitulo = nullptr;
TListaDeDados* MapaImpressao = nullptr;
TListaDeDados* MapaCedente = nullptr;
TListaDeDados* MapaConta = nullptr;
TListaDeDados* MapaConvenio = nullptr;

namespace {

// Raised by the constructor and lowered by the destructor of TDeDadosParaJSON. It returns to its
// earlier value once every entry made since then has been deleted. Being atomic, it stays exact
// even if entries are created or destroyed on different threads.
std::atomic<long> vivos{0};

// Changes just the 26 ASCII capitals, whatever the process locale. Other bytes pass through as
// they are, so accented letters in a key match only byte for byte.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The length test comes first because the loop indexes b by a's size; without it a shorter b would
// be read past its end.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

using T = TJSONTipoCampo;

// Column (also the key) and API property of the title list, in order.
struct Par {
    // Goes into the list twice: as the key that Find compares and as the entry's
    // NomeColunaDataSet.
    const char* coluna;
    const char* api;
    TJSONTipoCampo tipo;
};

// Row order becomes list order and therefore the index that Strings and Objects take, so inserting
// a row in the middle shifts the ones after it. Where a key occurs more than once, Find and
// IndexOf stop at the first; the later entries can be reached by index.
constexpr Par kTitulo[] = {
    {"LOCAL_PAGAMENTO", "TituloLocalPagamento", T::tpString},
    {"CONTA_CORRENTE_DEFAULT", "CedenteContaNumero", T::tpString},
    {"DIGITO_CONTA_CORRENTE_DEFAULT", "CedenteContaNumeroDV", T::tpString},
    {"ID_ESPECIE_COBRANCA", "CedenteConvenioNumero", T::tpString},
    {"CODIGO_BANCO", "CedenteContaCodigoBanco", T::tpString},
    {"CNPJ_CLIENTE", "SacadoCPFCNPJ", T::tpString},
    {"EMAIL_FINANCEIRO", "SacadoEmail", T::tpString},
    {"ENDERECO_NUMERO_PLUGBOLETO", "SacadoEnderecoNumero", T::tpString},
    {"BAIRRO", "SacadoEnderecoBairro", T::tpString},
    {"CEP", "SacadoEnderecoCep", T::tpString},
    {"CIDADE", "SacadoEnderecoCidade", T::tpString},
    {"COMPLEMENTO_CEDENTE", "SacadoEnderecoComplemento", T::tpString},
    {"ENDERECO", "SacadoEnderecoLogradouro", T::tpString},
    {"SacadoEnderecoPais", "SacadoEnderecoPais", T::tpString},
    {"UF", "SacadoEnderecoUf", T::tpString},
    {"NOME_CLIENTE", "SacadoNome", T::tpString},
    {"SacadoTelefone", "SacadoTelefone", T::tpString},
    {"SacadoCelular", "SacadoCelular", T::tpString},
    {"DATA_EMISSAO", "TituloDataEmissao", T::tpString},
    {"DATA_VENCIMENTO", "TituloDataVencimento", T::tpString},
    {"NUMERO_TITULO_BANCO", "TituloNossoNumero", T::tpString},
    {"NUMERO_TITULO", "TituloNumeroDocumento", T::tpString},
    {"VALOR", "TituloValor", T::tpMoney},
    {"ACEITE_COBRANCA", "TituloAceite", T::tpString},
    {"TituloDocEspecie", "TituloDocEspecie", T::tpString},
    {"", "TituloCodDesconto", T::tpString},
    {"DATA_DESCONTO", "TituloDataDesconto", T::tpString},
    {"DESCONTO", "TituloValorDescontoTaxa", T::tpString},
    {"", "TituloCodDesconto2", T::tpString},
    {"", "TituloDataDesconto2", T::tpString},
    {"", "TituloValorDescontoTaxa2", T::tpString},
    {"", "TituloCodigoJuros", T::tpString},
    {"", "TituloDataJuros", T::tpString},
    {"", "TituloValorJuros", T::tpString},
    {"TituloCodigoMulta", "TituloCodigoMulta", T::tpString},
    {"TituloDataMulta", "TituloDataMulta", T::tpString},
    {"MULTA", "TituloValorMultaTaxa", T::tpString},
    // The service spells this one in lower case.
    {"CODIGO_PROTESTO", "titulocodprotesto", T::tpString},
    {"DIAS_PROTESTO", "TituloPrazoProtesto", T::tpString},
    {"", "TituloCodBaixaDevolucao", T::tpString},
    {"", "TituloPrazoBaixa", T::tpString},
    {"", "TituloSacadorAvalista", T::tpString},
    {"", "TituloSacadorAvalistaEndereco", T::tpString},
    {"", "TituloSacadorAvalistaCidade", T::tpString},
    {"", "TituloSacadorAvalistaCEP", T::tpString},
    {"", "TituloSacadorAvalistaUF", T::tpString},
    {"", "TituloInscricaoSacadorAvalista", T::tpString},
    {"", "TituloEmissaoBoleto", T::tpString},
    {"", "TituloCategoria", T::tpString},
    {"", "TituloPostagemBoleto", T::tpString},
    {"", "TituloCodEmissaoBloqueto", T::tpString},
    {"", "TituloOutrosAcrescimos", T::tpString},
    {"", "TituloInformacoesAdicionais", T::tpString},
    {"", "TituloInstrucoes", T::tpString},
    {"", "TituloParcela", T::tpString},
    {"", "TituloVariacaoCarteira", T::tpString},
    {"", "TituloCodigoReferencia", T::tpString},
    {"", "TituloTipoCobranca", T::tpString},
    {"hibrido", "hibrido", T::tpBoolean},
};
// Stops the build when a row is added or lost by accident. A deliberate change to the table has to
// change this number too.
static_assert(std::size(kTitulo) == 59);

// Key (the API property) and type of the lists whose entries carry no names.
struct Chave {
    const char* chave;
    TJSONTipoCampo tipo;
};

// Only the key and the type are stored here. listaDeChaves turns the key into the list's string
// and leaves both names of the entry empty, so code walking this list must take the property name
// from Strings(i), not from NomeColunaAPI.
constexpr Chave kCedente[] = {
    {"CedenteRazaoSocial", T::tpString},         {"CedenteNomeFantasia", T::tpString},
    {"CedenteCPFCNPJ", T::tpString},             {"CedenteEnderecoLogradouro", T::tpString},
    {"CedenteEnderecoNumero", T::tpString},      {"CedenteEnderecoComplemento", T::tpString},
    {"CedenteEnderecoBairro", T::tpString},      {"CedenteEnderecoCEP", T::tpString},
    {"CedenteEnderecoCidadeIBGE", T::tpString},  {"CedenteTelefone", T::tpString},
    {"CedenteEmail", T::tpString},
};
static_assert(std::size(kCedente) == 11);

constexpr Chave kConta[] = {
    {"ContaCodigoBanco", T::tpString},        {"ContaAgencia", T::tpString},
    {"ContaAgenciaDV", T::tpString},          {"ContaNumero", T::tpString},
    {"ContaNumeroDV", T::tpString},           {"ContaTipo", T::tpString},
    {"ContaCodigoBeneficiario", T::tpString}, {"ContaCodigoEmpresa", T::tpString},
    {"ContaValidacaoAtiva", T::tpBoolean},    {"ContaImpressaoAtualizada", T::tpBoolean},
};
static_assert(std::size(kConta) == 10);

constexpr Chave kConvenio[] = {
    {"ConvenioNumero", T::tpString},
    {"ConvenioDescricao", T::tpString},
    {"ConvenioCarteira", T::tpString},
    {"ConvenioEspecie", T::tpString},
    {"ConvenioPadraoCNAB", T::tpString},
    {"ConvenioReiniciarDiariamente", T::tpBoolean},
    {"ConvenioNumeroRemessa", T::tpString},
    {"ConvenioUtilizaVan", T::tpBoolean},
    {"Conta", T::tpInteger},
    {"ConvenioDensidaDeRemessa", T::tpInteger},
    {"ConvenioApiId", T::tpString},
    {"ConvenioApiKey", T::tpString},
    {"ConvenioApiSecret", T::tpString},
    {"ConvenioEstacao", T::tpString},
    {"ConvenioNossoNumeroBanco", T::tpBoolean},
};
static_assert(std::size(kConvenio) == 15);

// Takes the table by reference to an array so that N is deduced and the loop covers exactly its
// rows. The caller receives ownership of the new list, which in turn owns the entries.
template <size_t N>
TListaDeDados* listaDeChaves(const Chave (&chaves)[N]) {
    auto* lista = new TListaDeDados;
    for (const Chave& c : chaves) lista->AddObject(c.chave, new TDeDadosParaJSON("", "", c.tipo));
    return lista;
}

// Takes the pointer by reference so that the caller's global itself is cleared. A null global
// returns at once, which makes a repeated unload harmless.
void liberar(TListaDeDados*& global) {
    TListaDeDados* lista = global;
    if (!lista) return;
    // TakeObject leaves the key in place, so Count stays the same during the walk and i visits
    // every slot. The slot is already null when the entry is deleted, so the list's destructor
    // cannot delete it again.
    for (int i = 0; i < lista->Count(); ++i) {
        try {
            delete lista->TakeObject(i);
        } catch (...) {
            // A failure while freeing one entry leaves the others to be freed.
        }
    }
    // Cleared before the list is deleted, so the global does not point at a list that is being
    // destroyed.
    global = nullptr;
    delete lista;
}

}  // namespace

// The texts are literals with static lifetime: callers may keep the pointer and must not free it.
const char* NomeTipoCampo(TJSONTipoCampo tipo) {
    switch (tipo) {
        case T::tpString: return "tpString";
        case T::tpNumeric: return "tpNumeric";
        case T::tpInteger: return "tpInteger";
        case T::tpBoolean: return "tpBoolean";
        case T::tpDate: return "tpDate";
        case T::tpDateTime: return "tpDateTime";
        case T::tpMoney: return "tpMoney";
    }
    // Reached only by a value cast from outside the enumeration. The result is an empty text, not
    // null.
    return "";
}

// ------------------------------------------------------------ TDeDadosParaJSON

TDeDadosParaJSON::TDeDadosParaJSON(std::string ANomeColunaDataSet, std::string ANomeColunaAPI,
                                   TJSONTipoCampo ATipoDoCampoJSon)
    : NomeColunaDataSet(std::move(ANomeColunaDataSet)),
      NomeColunaAPI(std::move(ANomeColunaAPI)),
      TipoDoCampoJSON(ATipoDoCampoJSon) {
    // Copying is deleted in the class, so an entry can only come into being here and the count
    // misses none.
    ++vivos;
}

TDeDadosParaJSON::~TDeDadosParaJSON() { --vivos; }

long TDeDadosParaJSON::instancias() { return vivos.load(); }

// ------------------------------------------------------------ TListaDeDados

TListaDeDados::~TListaDeDados() {
    // Slots emptied by TakeObject, or added with a null entry, hold null, and deleting null does
    // nothing.
    for (Item& item : items_) delete item.entry;
}

int TListaDeDados::AddObject(std::string key, TDeDadosParaJSON* entry) {
    items_.push_back({std::move(key), entry});
    return int(items_.size()) - 1;
}

// at() throws std::out_of_range for a bad index, including a negative one, which becomes a huge
// size_t. Since the item is not erased, the indexes of the others stay valid; taking the same
// index twice gives null the second time.
TDeDadosParaJSON* TListaDeDados::TakeObject(int index) {
    Item& item = items_.at(size_t(index));
    TDeDadosParaJSON* entry = item.entry;
    item.entry = nullptr;
    return entry;
}

int TListaDeDados::IndexOf(std::string_view key) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (sameKey(items_[i].key, key)) return int(i);
    return -1;
}

// Null has two meanings: no such key, or a key whose entry is null or was taken. Call IndexOf to
// tell them apart. The list still owns the entry it returns.
TDeDadosParaJSON* TListaDeDados::Find(std::string_view key) const {
    const int i = IndexOf(key);
    return i < 0 ? nullptr : items_[size_t(i)].entry;
}

// ------------------------------------------------------------ load and unload

void criarMapasBoleto() {
    // One surviving list is enough to stop the build, so the five are created as a set and none is
    // overwritten while it still owns entries.
    if (MapaTitulo || MapaImpressao || MapaCedente || MapaConta || MapaConvenio) return;

    MapaTitulo = new TListaDeDados;
    for (const Par& p : kTitulo) MapaTitulo->AddObject(p.coluna, new TDeDadosParaJSON(p.coluna, p.api, p.tipo));

    MapaImpressao = new TListaDeDados;
    MapaImpressao->AddObject("TIPO_IMPRESSAO_PLUGBOLETO",
                             new TDeDadosParaJSON("TIPO_IMPRESSAO_PLUGBOLETO", "TipoImpressao", T::tpInteger));

    MapaCedente = listaDeChaves(kCedente);
    MapaConta = listaDeChaves(kConta);
    MapaConvenio = listaDeChaves(kConvenio);
}

// Each call clears its own global, so after this the guard in criarMapasBoleto lets a new load
// build the lists again.
void liberarMapasBoleto() {
    liberar(MapaTitulo);
    liberar(MapaImpressao);
    liberar(MapaCedente);
    liberar(MapaConta);
    liberar(MapaConvenio);
}
