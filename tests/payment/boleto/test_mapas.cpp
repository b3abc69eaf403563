// The five boleto mapping lists: every key, name and type in order, look-ups,
// and building and freeing them as loading and unloading do.
#include "payment/boleto/UDeDadosParaJSON.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using T = TJSONTipoCampo;

// Builds the five global mapping lists and compares them, entry by entry, with tables written out
// here, so an entry added, moved or given another type must be changed in both places. titulo()
// and chaves() produce the expected rows, and confere() walks a list beside them. The MapasBoleto
// fixture builds the lists before each test and frees them afterwards, so a test may alter entries
// without touching the next. The MapasBoletoCiclo tests do without the fixture, because one of
// them builds and frees the lists itself and needs the instance count to start at zero.
struct Esperado {
    std::string chave;
    std::string coluna;
    std::string api;
    TJSONTipoCampo tipo;
};

// MapaTitulo as the service's vocabulary has it: column (the key), property, type.
std::vector<Esperado> titulo() {
    // A vector and not a map, because the order is part of what is checked and the empty key
    // occurs many times. An empty first name is a property that no dataset column feeds.
    const std::vector<std::pair<std::string, std::string>> pares = {
        {"LOCAL_PAGAMENTO", "TituloLocalPagamento"},
        {"CONTA_CORRENTE_DEFAULT", "CedenteContaNumero"},
        {"DIGITO_CONTA_CORRENTE_DEFAULT", "CedenteContaNumeroDV"},
        {"ID_ESPECIE_COBRANCA", "CedenteConvenioNumero"},
        {"CODIGO_BANCO", "CedenteContaCodigoBanco"},
        {"CNPJ_CLIENTE", "SacadoCPFCNPJ"},
        {"EMAIL_FINANCEIRO", "SacadoEmail"},
        {"ENDERECO_NUMERO_PLUGBOLETO", "SacadoEnderecoNumero"},
        {"BAIRRO", "SacadoEnderecoBairro"},
        {"CEP", "SacadoEnderecoCep"},
        {"CIDADE", "SacadoEnderecoCidade"},
        {"COMPLEMENTO_CEDENTE", "SacadoEnderecoComplemento"},
        {"ENDERECO", "SacadoEnderecoLogradouro"},
        {"SacadoEnderecoPais", "SacadoEnderecoPais"},
        {"UF", "SacadoEnderecoUf"},
        {"NOME_CLIENTE", "SacadoNome"},
        {"SacadoTelefone", "SacadoTelefone"},
        {"SacadoCelular", "SacadoCelular"},
        {"DATA_EMISSAO", "TituloDataEmissao"},
        {"DATA_VENCIMENTO", "TituloDataVencimento"},
        {"NUMERO_TITULO_BANCO", "TituloNossoNumero"},
        {"NUMERO_TITULO", "TituloNumeroDocumento"},
        {"VALOR", "TituloValor"},
        {"ACEITE_COBRANCA", "TituloAceite"},
        {"TituloDocEspecie", "TituloDocEspecie"},
        {"", "TituloCodDesconto"},
        {"DATA_DESCONTO", "TituloDataDesconto"},
        {"DESCONTO", "TituloValorDescontoTaxa"},
        {"", "TituloCodDesconto2"},
        {"", "TituloDataDesconto2"},
        {"", "TituloValorDescontoTaxa2"},
        {"", "TituloCodigoJuros"},
        {"", "TituloDataJuros"},
        {"", "TituloValorJuros"},
        {"TituloCodigoMulta", "TituloCodigoMulta"},
        {"TituloDataMulta", "TituloDataMulta"},
        {"MULTA", "TituloValorMultaTaxa"},
        {"CODIGO_PROTESTO", "titulocodprotesto"},
        {"DIAS_PROTESTO", "TituloPrazoProtesto"},
        {"", "TituloCodBaixaDevolucao"},
        {"", "TituloPrazoBaixa"},
        {"", "TituloSacadorAvalista"},
        {"", "TituloSacadorAvalistaEndereco"},
        {"", "TituloSacadorAvalistaCidade"},
        {"", "TituloSacadorAvalistaCEP"},
        {"", "TituloSacadorAvalistaUF"},
        {"", "TituloInscricaoSacadorAvalista"},
        {"", "TituloEmissaoBoleto"},
        {"", "TituloCategoria"},
        {"", "TituloPostagemBoleto"},
        {"", "TituloCodEmissaoBloqueto"},
        {"", "TituloOutrosAcrescimos"},
        {"", "TituloInformacoesAdicionais"},
        {"", "TituloInstrucoes"},
        {"", "TituloParcela"},
        {"", "TituloVariacaoCarteira"},
        {"", "TituloCodigoReferencia"},
        {"", "TituloTipoCobranca"},
        {"hibrido", "hibrido"},
    };
    std::vector<Esperado> v;
    for (const auto& [coluna, api] : pares) {
        // Everything is a string except VALOR and hibrido, and that includes the dates, DESCONTO
        // and MULTA.
        TJSONTipoCampo tipo = T::tpString;
        if (coluna == "VALOR") tipo = T::tpMoney;
        if (coluna == "hibrido") tipo = T::tpBoolean;
        // The column is passed twice because in this list it is both the key and
        // NomeColunaDataSet.
        v.push_back({coluna, coluna, api, tipo});
    }
    return v;
}

// For lists whose entries have only a key and a type: both column names are expected to be empty.
std::vector<Esperado> chaves(const std::vector<std::pair<std::string, TJSONTipoCampo>>& lista) {
    std::vector<Esperado> v;
    for (const auto& [chave, tipo] : lista) v.push_back({chave, "", "", tipo});
    return v;
}

// A failed ASSERT leaves only this function, not the test that called it, so the remaining lists
// are still compared.
void confere(const TListaDeDados* lista, const std::vector<Esperado>& esperado, const char* nome) {
    ASSERT_NE(lista, nullptr) << nome;
    // The sizes must agree before the loop, which uses the list's count to index the expected
    // rows.
    ASSERT_EQ(lista->Count(), int(esperado.size())) << nome;
    for (int i = 0; i < lista->Count(); ++i) {
        const Esperado& e = esperado[size_t(i)];
        const TDeDadosParaJSON* o = lista->Objects(i);
        ASSERT_NE(o, nullptr) << nome << " #" << i + 1;
        // This comparison is exact in upper and lower case, although looking up a key ignores
        // case.
        EXPECT_EQ(lista->Strings(i), e.chave) << nome << " #" << i + 1;
        EXPECT_EQ(o->NomeColunaDataSet, e.coluna) << nome << " #" << i + 1;
        EXPECT_EQ(o->NomeColunaAPI, e.api) << nome << " #" << i + 1;
        // Types are compared by name so that a failure prints a readable word instead of a number.
        EXPECT_STREQ(NomeTipoCampo(o->TipoDoCampoJSON), NomeTipoCampo(e.tipo)) << nome << " #" << i + 1;
    }
}

class MapasBoleto : public ::testing::Test {
protected:
    void SetUp() override { criarMapasBoleto(); }
    void TearDown() override { liberarMapasBoleto(); }
};

TEST_F(MapasBoleto, EveryListHoldsItsEntriesInOrder) {
    confere(MapaTitulo, titulo(), "MapaTitulo");
    // Written as a full row because this entry, unlike those of the three lists below, has both a
    // column and a property name.
    confere(MapaImpressao, {{"TIPO_IMPRESSAO_PLUGBOLETO", "TIPO_IMPRESSAO_PLUGBOLETO", "TipoImpressao", T::tpInteger}},
            "MapaImpressao");
    confere(MapaCedente,
            chaves({{"CedenteRazaoSocial", T::tpString},
                    {"CedenteNomeFantasia", T::tpString},
                    {"CedenteCPFCNPJ", T::tpString},
                    {"CedenteEnderecoLogradouro", T::tpString},
                    {"CedenteEnderecoNumero", T::tpString},
                    {"CedenteEnderecoComplemento", T::tpString},
                    {"CedenteEnderecoBairro", T::tpString},
                    {"CedenteEnderecoCEP", T::tpString},
                    {"CedenteEnderecoCidadeIBGE", T::tpString},
                    {"CedenteTelefone", T::tpString},
                    {"CedenteEmail", T::tpString}}),
            "MapaCedente");
    confere(MapaConta,
            chaves({{"ContaCodigoBanco", T::tpString},
                    {"ContaAgencia", T::tpString},
                    {"ContaAgenciaDV", T::tpString},
                    {"ContaNumero", T::tpString},
                    {"ContaNumeroDV", T::tpString},
                    {"ContaTipo", T::tpString},
                    {"ContaCodigoBeneficiario", T::tpString},
                    {"ContaCodigoEmpresa", T::tpString},
                    {"ContaValidacaoAtiva", T::tpBoolean},
                    {"ContaImpressaoAtualizada", T::tpBoolean}}),
            "MapaConta");
    // Three types are mixed here: besides the strings there are flags such as ConvenioUtilizaVan,
    // and Conta and ConvenioDensidaDeRemessa are integers.
    confere(MapaConvenio,
            chaves({{"ConvenioNumero", T::tpString},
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
                    {"ConvenioNossoNumeroBanco", T::tpBoolean}}),
            "MapaConvenio");
}

TEST_F(MapasBoleto, LookUpFindsTheFirstEntryOfAKey) {
    struct Caso {
        TListaDeDados* lista;
        std::string chave;
        int indice;       // -1: absent
        std::string api;  // of the entry found
    };
    // The table copies the global pointers, so it has to be built inside the test, after SetUp has
    // created the lists. Positions count from 0: VALOR is the 23rd row of titulo() and has index
    // 22.
    const std::vector<Caso> casos = {
        {MapaTitulo, "", 25, "TituloCodDesconto"},  // the empty key repeats; the first one wins
        {MapaTitulo, "VALOR", 22, "TituloValor"},
        {MapaTitulo, "valor", 22, "TituloValor"},            // columns come back upper-case from datasets
        {MapaTitulo, "SACADOENDERECOPAIS", 13, "SacadoEnderecoPais"},
        {MapaTitulo, "CODIGO_PROTESTO", 37, "titulocodprotesto"},
        {MapaTitulo, "TituloCodDesconto", -1, ""},           // a property is no key of this list
        {MapaImpressao, "TIPO_IMPRESSAO_PLUGBOLETO", 0, "TipoImpressao"},
        {MapaConvenio, "ConvenioApiSecret", 12, ""},
        {MapaConvenio, "Conta", 8, ""},
        {MapaConta, "Conta", -1, ""},
        {MapaCedente, "CedenteEmail", 10, ""},
    };
    for (const Caso& c : casos) {
        // The key has to match as a whole: "Conta" is absent from MapaConta, although the keys
        // there begin with it.
        EXPECT_EQ(c.lista->IndexOf(c.chave), c.indice) << "'" << c.chave << "'";
        const TDeDadosParaJSON* e = c.lista->Find(c.chave);
        if (c.indice < 0) {
            EXPECT_EQ(e, nullptr) << c.chave;
            continue;
        }
        ASSERT_NE(e, nullptr) << c.chave;
        // Compares addresses: Find must return the very entry that IndexOf points to, not an equal
        // one.
        EXPECT_EQ(e, c.lista->Objects(c.indice));
        EXPECT_EQ(e->NomeColunaAPI, c.api);
    }
    // An entry with only a key still counts as found, so a caller has to look at its names, and
    // not just for null, before using them.
    const TDeDadosParaJSON* segredo = MapaConvenio->Find("ConvenioApiSecret");
    ASSERT_NE(segredo, nullptr);
    EXPECT_EQ(segredo->NomeColunaDataSet, "");
    EXPECT_EQ(segredo->NomeColunaAPI, "");
    EXPECT_EQ(segredo->TipoDoCampoJSON, T::tpString);
    int vazias = 0;
    for (int i = 0; i < MapaTitulo->Count(); ++i) vazias += MapaTitulo->Strings(i).empty();
    // 26 of the 59 keys are empty. A look-up by key reaches only the first of them; the other 25
    // can be reached only by position.
    EXPECT_EQ(vazias, 26);
}

TEST_F(MapasBoleto, EntriesStayWritable) {
    // Find gives access to the stored entry itself, so a change made through it is seen through
    // Objects(22) as well, and lasts until the lists are freed.
    TDeDadosParaJSON* e = MapaTitulo->Find("VALOR");
    ASSERT_NE(e, nullptr);
    e->NomeColunaAPI = "Outro";
    e->TipoDoCampoJSON = T::tpNumeric;
    EXPECT_EQ(MapaTitulo->Objects(22)->NomeColunaAPI, "Outro");
    EXPECT_EQ(MapaTitulo->Objects(22)->TipoDoCampoJSON, T::tpNumeric);
}

TEST(MapasBoletoCiclo, UnloadFreesEveryEntryAndClearsTheGlobals) {
    // Depends on earlier tests having freed their lists; an entry left over would spoil the exact
    // counts below.
    ASSERT_EQ(TDeDadosParaJSON::instancias(), 0);
    // The second round shows that the lists can be built again after they were freed.
    for (int volta = 0; volta < 2; ++volta) {
        criarMapasBoleto();
        criarMapasBoleto();  // a second build while the lists exist changes nothing
        // The total is 96; had the second call built new lists, it would be 192.
        EXPECT_EQ(TDeDadosParaJSON::instancias(), 59 + 1 + 11 + 10 + 15);
        EXPECT_EQ(MapaTitulo->Count(), 59);
        liberarMapasBoleto();
        EXPECT_EQ(TDeDadosParaJSON::instancias(), 0);
        // The braces copy the pointers at this moment, after the release, so the loop sees the
        // globals as the release left them.
        for (TListaDeDados* lista : {MapaTitulo, MapaImpressao, MapaCedente, MapaConta, MapaConvenio})
            EXPECT_EQ(lista, nullptr);
        liberarMapasBoleto();  // and freeing twice is harmless
    }
}

TEST(MapasBoletoCiclo, TypesKeepTheirOrder) {
    const std::vector<TJSONTipoCampo> ordem = {T::tpString, T::tpNumeric, T::tpInteger, T::tpBoolean,
                                              T::tpDate,   T::tpDateTime, T::tpMoney};
    const std::vector<std::string> nomes = {"tpString", "tpNumeric", "tpInteger", "tpBoolean",
                                            "tpDate",   "tpDateTime", "tpMoney"};
    for (size_t i = 0; i < ordem.size(); ++i) {
        // Ties each type to its number, 0 for tpString up to 6 for tpMoney, so a type inserted in
        // the middle or moved fails here.
        EXPECT_EQ(int(ordem[i]), int(i));
        EXPECT_EQ(NomeTipoCampo(ordem[i]), nomes[i]);
    }
}

}  // namespace
