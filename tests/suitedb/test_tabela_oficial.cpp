// A new official cClassTrib/CST table loaded as a reviewed change, on both
// drivers, with the real tables: v1.70 (suitedb/data/cclasstrib.tsv), the
// portal's JSON of June 2026 (v1.60), and older versions rebuilt from the
// list of codes each version added or removed (cclasstrib_versions.tsv).
#include "tests/suitedb/suitedb_fixture.h"

#include "session/database_name.h"
#include "taxparams/tabela_oficial.h"

#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace suitedbtest {
namespace {

using taxparams::Aplicacao;
using taxparams::Revisao;
using taxparams::TabelaOficial;

// Binary mode keeps the bytes as stored, which the hash comparison needs. A file that cannot be
// opened records a failure and yields an empty string, and the test goes on.
std::string arquivo(const std::string& nome) {
    std::ifstream in(std::string(IBSCBS_DATA_DIR) + "/" + nome, std::ios::binary);
    EXPECT_TRUE(in) << nome;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Computes the expected hash independently of the module, to compare with the one in the update
// record. Two digits per byte keep leading zeros, so byte 10 gives "0a" and the 32 bytes give 64
// characters. The buffer of three holds two digits and the terminator.
std::string sha256(const std::string& data) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), d, &n, EVP_sha256(), nullptr);
    char hex[3];
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", d[i]);
        out += hex;
    }
    return out;
}

// The codes each version added ("incluido") or removed ("excluido").
std::map<std::string, std::set<std::string>> mudancas(const char* tipo) {
    // Groups the codes by version, keeping the rows whose change equals tipo. A version without
    // such a row gets no entry, so at() on it throws. The publication column is read just to step
    // over it.
    std::map<std::string, std::set<std::string>> porVersao;
    std::istringstream in(arquivo("cclasstrib_versions.tsv"));
    std::string linha;
    std::getline(in, linha);  // header
    while (std::getline(in, linha)) {
        std::istringstream campos(linha);
        std::string versao, publicada, codigo, mudanca;
        std::getline(campos, versao, '\t');
        std::getline(campos, publicada, '\t');
        std::getline(campos, codigo, '\t');
        std::getline(campos, mudanca, '\t');
        if (mudanca == tipo) porVersao[versao].insert(codigo);
    }
    return porVersao;
}

// Drops the changed fields and the order of the items, so a review can be compared with the sets
// from mudancas.
std::set<std::string> codigos(const std::vector<taxparams::ItemAlterado>& itens) {
    std::set<std::string> s;
    for (const auto& i : itens) s.insert(i.codigo);
    return s;
}

// at() throws for a version that has no entry, so a mistyped version stops the test. With
// operator[] it would silently make the expected set smaller.
std::set<std::string> uniao(const std::map<std::string, std::set<std::string>>& m,
                            std::initializer_list<const char*> versoes) {
    std::set<std::string> s;
    for (const char* v : versoes) s.insert(m.at(v).begin(), m.at(v).end());
    return s;
}

// The database starts with the v1.70 table. A test may first take it back to an older version,
// then store rules, review a table against it and apply the review. Rules must be stored after the
// step back and before the review, because they copy values from the codes and the review counts
// them.
class TabelaOficialTest : public SuiteDbTest {
protected:
    // Builds the quoted list for an in (...) clause: two codes become '200055', '200056'. The
    // codes go in as text because one bound parameter carries one value.
    std::string lista(const std::set<std::string>& cs) {
        std::string s;
        for (const std::string& c : cs) s += (s.empty() ? "'" : ", '") + c + "'";
        return s;
    }
    // The database as v1.60: v1.70 without the codes 1.70 added.
    void versao160() { exec("delete from korva_fis.cclasstrib where cclass_trib in (" + lista(mudancas("incluido").at("1.70")) + ")"); }
    // The database as v1.21: also without the codes of 1.30-1.60, and with
    // 210001-210003 (names of this fixture), which 1.30 removed.
    void versao121() {
        // The codes of 1.70 are deleted here too, so this starts from the full table and does not
        // need versao160 first. The three inserted codes get ids 901 to 903 and both reductions at
        // 50.
        exec("delete from korva_fis.cclasstrib where cclass_trib in (" +
             lista(uniao(mudancas("incluido"), {"1.30", "1.40", "1.50", "1.60", "1.70"})) + ")");
        for (int i = 1; i <= 3; ++i)
            exec("insert into korva_fis.cclasstrib (id_cclasstrib, cclass_trib, nome_cclass_trib, "
                 "codigo_sit_tributaria_ibscbs, tipo_aliquota, predibs, predcbs, ind_redutorbc, data_inicio_vigencia) "
                 "values (:id, :codigo, :nome, '210', 'Padrão', 50, 50, 'N', :inicio)",
                 {{"id", 900.0 + i}, {"codigo", "21000" + std::to_string(i)},
                  {"nome", "Redução com redutor de base, caso " + std::to_string(i) + " (fixture)"},
                  {"inicio", db::DateTime::fromParts(2026, 1, 1)}});
    }
    int64_t idDe(const std::string& codigo) {
        return scalar("select id_cclasstrib from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}}).toInt();
    }
    // The code must already be in cclasstrib: its id and reduction are read from there, and the
    // CST is its first three digits, so "210001" gives "210". The reduction is a copy taken now
    // and does not follow later changes of the table. Level 5 carries the state alone and the
    // rules have no end date, so two rules need different states or the database's conflict check
    // refuses the second.
    void regraIBS(double id, const std::string& codigo, const std::string& uf) {
        exec("insert into korva_fis.parametros_ibs (id_parametros_ibs, nivel, uf_destino, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, aliquota_uf, aliquota_reducao, data_inicial_vigencia) "
             "values (:id, 5, :uf, :cc, :cst, 0.1, :red, :inicio)",
             {{"id", id}, {"uf", uf}, {"cc", double(idDe(codigo))}, {"cst", codigo.substr(0, 3)},
              {"red", scalar("select predibs from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}})},
              {"inicio", db::DateTime::fromParts(2026, 1, 1)}});
    }
    // The CBS counterpart sets a CNAE where the IBS rule sets a state. The number passed is the
    // row's id, not the printed CNAE code.
    void regraCBS(double id, const std::string& codigo, double cnae) {
        exec("insert into korva_fis.parametros_cbs (id_parametros_cbs, nivel, id_cnae, id_cclasstrib, "
             "codigo_sit_tributaria_ibscbs, aliquota, aliquota_reducao, data_inicial_vigencia) "
             "values (:id, 5, :cnae, :cc, :cst, 0.9, :red, :inicio)",
             {{"id", id}, {"cnae", cnae}, {"cc", double(idDe(codigo))}, {"cst", codigo.substr(0, 3)},
              {"red", scalar("select predibs from korva_fis.cclasstrib where cclass_trib = :c", {{"c", codigo}})},
              {"inicio", db::DateTime::fromParts(2026, 1, 1)}});
    }
    // A table file of the tree, with the publication date of its version when it carries none.
    TabelaOficial tabela(const std::string& nome, std::optional<db::DateTime> publicacao = std::nullopt,
                         const std::string& conteudo = {}) {
        // A non-empty conteudo replaces the file's text but keeps its name, so a test can review
        // an edited copy without touching the disk. An empty conteudo means "read the file". A
        // publication date that is passed in overrides the one that was read.
        TabelaOficial t = taxparams::lerTabelaOficial(nome, conteudo.empty() ? arquivo(nome) : conteudo);
        if (publicacao) t.publicacao = publicacao;
        return t;
    }
    Revisao revisar(const TabelaOficial& t) { return taxparams::revisarTabela(session::kDatabaseName, t, 100); }
    // The creation of the database already recorded its own table, so this count is 1 before a
    // test applies anything.
    int64_t registros() { return scalar("select count(*) from korva_fis.atualizacao_tabela_oficial").toInt(); }
    // The reference tables as one text, to see that nothing changed.
    std::string referencia() {
        // Both queries have a fixed order, so two equal texts mean equal contents however the rows
        // are stored. Ids are left out. Rules are not covered either, and tests that care about
        // them compare the rule table separately.
        std::string s;
        for (const auto& r : select("select cclass_trib, nome_cclass_trib, codigo_sit_tributaria_ibscbs, tipo_aliquota, "
                                    "predibs, predcbs, ind_redutorbc, data_inicio_vigencia, data_fim_vigencia "
                                    "from korva_fis.cclasstrib order by cclass_trib"))
            for (const auto& v : r) s += v.toString() + "|";
        for (const auto& r : select("select codigo_sit_tributaria_ibscbs, descricao, ativa, data_fim_vigencia "
                                    "from korva_fis.situacao_tributaria_ibscbs order by 1"))
            for (const auto& v : r) s += v.toString() + "|";
        return s;
    }
    // Codes that this table no longer has end on the day before, 2026-09-30.
    const db::DateTime v170 = db::DateTime::fromParts(2026, 10, 1);
};

TEST_P(TabelaOficialTest, Version160UpdatedTo170AddsExactlyTheNineCodesAndTheSameTableTwiceChangesNothing) {
    versao160();
    const TabelaOficial t = tabela("cclasstrib.tsv", v170);
    // The review works out the differences and writes nothing. Writing is left to aplicarTabela,
    // which takes the review as its input.
    const Revisao r = revisar(t);
    EXPECT_EQ(codigos(r.diferenca.codigosIncluidos), mudancas("incluido").at("1.70"));
    EXPECT_TRUE(r.diferenca.codigosEncerrados.empty());
    EXPECT_TRUE(r.diferenca.codigosAlterados.empty());
    EXPECT_TRUE(r.diferenca.cstsIncluidos.empty() && r.diferenca.cstsEncerrados.empty() && r.diferenca.cstsAlterados.empty());
    EXPECT_TRUE(r.afetadas.empty());
    EXPECT_FALSE(r.maisAntiga());

    ASSERT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, false), Aplicacao::Aplicada);
    // 164 codes of v1.60 plus the nine added.
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib").toInt(), 173);
    const auto novo = select("select nome_cclass_trib, codigo_sit_tributaria_ibscbs, tipo_aliquota, predibs, predcbs, "
                             "ind_redutorbc, data_inicio_vigencia, data_fim_vigencia from korva_fis.cclasstrib "
                             "where cclass_trib = '200055'");
    ASSERT_EQ(novo.size(), 1u);
    EXPECT_EQ(novo[0][1].toString(), "200");
    EXPECT_EQ(novo[0][5].toString(), "N");
    EXPECT_EQ(novo[0][6].toDateTime(), db::DateTime::fromParts(2026, 1, 1));
    EXPECT_TRUE(novo[0][7].isNull());
    // Looks for the stored name and type in the raw file, so the test needs no copy of the
    // official wording and would notice a changed character or accent.
    EXPECT_NE(arquivo("cclasstrib.tsv").find("200055\t200\t" + novo[0][0].toString() + "\t" + novo[0][2].toString()),
              std::string::npos)
        << "name and type as the file has them";

    // The record of what was applied.
    const auto reg = select("select origem, formato, data_publicacao, hash_conteudo, codigos_incluidos, "
                            "codigos_encerrados, codigos_alterados, regras_afetadas, insistida, usuario, data_aplicacao "
                            "from korva_fis.atualizacao_tabela_oficial order by id_atualizacao desc");
    // Newest first: row 0 is the update just applied and row 1 the one written at creation.
    ASSERT_EQ(reg.size(), 2u) << "the table of the creation, then this one";
    EXPECT_EQ(reg[0][0].toString(), "cclasstrib.tsv");
    EXPECT_EQ(reg[0][1].toString(), "TSV");
    EXPECT_EQ(reg[0][2].toDateTime(), v170);
    EXPECT_EQ(reg[0][3].toString(), sha256(arquivo("cclasstrib.tsv")));
    EXPECT_EQ(reg[0][4].toInt(), 9);
    EXPECT_EQ(reg[0][5].toInt(), 0);
    EXPECT_EQ(reg[0][6].toInt(), 0);
    EXPECT_EQ(reg[0][7].toInt(), 0);
    EXPECT_EQ(reg[0][8].toInt(), 0);
    EXPECT_FALSE(reg[0][9].toString().empty());
    EXPECT_FALSE(reg[0][10].isNull());
    // The same content was already on record and the update still went through. What decides is
    // therefore the difference from the database, not whether the hash has been seen before.
    EXPECT_EQ(reg[1][3].toString(), reg[0][3].toString()) << "the creation loaded the same file";

    // The same table again: nothing to change, nothing written.
    const std::string antes = referencia();
    const Revisao outra = revisar(t);
    EXPECT_TRUE(outra.diferenca.vazia());
    EXPECT_EQ(taxparams::aplicarTabela(session::kDatabaseName, outra, false), Aplicacao::NadaAMudar);
    EXPECT_EQ(registros(), 2);
    EXPECT_EQ(referencia(), antes);
}

TEST_P(TabelaOficialTest, Version121UpdatedTo170EndsTheRemovedCodesAndKeepsTheirRules) {
    versao121();
    // Two IBS rules and one CBS rule use a code that the new table drops. Rule 7004 is the control
    // and must not show up among the affected ones.
    regraIBS(7001, "210001", "SP");
    regraIBS(7002, "210001", "RJ");
    regraCBS(7003, "210001", 1);
    regraIBS(7004, "000001", "MG");  // its code stays as it is
    const auto regrasAntes = select("select * from korva_fis.parametros_ibs order by 1");

    const Revisao r = revisar(tabela("cclasstrib.tsv", v170));
    EXPECT_EQ(codigos(r.diferenca.codigosIncluidos),
              uniao(mudancas("incluido"), {"1.30", "1.40", "1.50", "1.60", "1.70"}));
    EXPECT_EQ(codigos(r.diferenca.codigosEncerrados), mudancas("excluido").at("1.30"));
    EXPECT_TRUE(r.diferenca.codigosAlterados.empty());
    // A removed code is not deleted. Its single change is the end date, from null to the day
    // before publication, so the rules that point to it keep a valid reference.
    for (const auto& e : r.diferenca.codigosEncerrados) {
        ASSERT_EQ(e.campos.size(), 1u);
        EXPECT_EQ(e.campos[0].campo, "fim");
        EXPECT_TRUE(e.campos[0].antes.isNull());
        EXPECT_EQ(e.campos[0].depois.toDateTime(), db::DateTime::fromParts(2026, 9, 30)) << "the day before publication";
    }
    // Affected rules are grouped by tax and code, IBS first. Here that gives one group of two and
    // one of one, and regrasAfetadas adds them up to 3.
    ASSERT_EQ(r.afetadas.size(), 2u);
    EXPECT_EQ(r.afetadas[0].tributo, taxparams::Tributo::IBS);
    EXPECT_EQ(r.afetadas[0].codigo, "210001");
    EXPECT_EQ(r.afetadas[0].motivo, "encerrado");
    EXPECT_EQ(r.afetadas[0].quantidade, 2);
    EXPECT_EQ(r.afetadas[0].regras, (std::vector<double>{7001, 7002}));
    EXPECT_EQ(r.afetadas[1].tributo, taxparams::Tributo::CBS);
    EXPECT_EQ(r.afetadas[1].quantidade, 1);
    EXPECT_EQ(r.regrasAfetadas(), 3);

    ASSERT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, false), Aplicacao::Aplicada);
    EXPECT_EQ(scalar("select count(*) from korva_fis.cclasstrib").toInt(), 176) << "173 and the three ended";
    EXPECT_EQ(scalar("select data_fim_vigencia from korva_fis.cclasstrib where cclass_trib = '210002'").toDateTime(),
              db::DateTime::fromParts(2026, 9, 30));
    EXPECT_EQ(select("select * from korva_fis.parametros_ibs order by 1"), regrasAntes) << "rules are never changed";
    EXPECT_EQ(scalar("select regras_afetadas from korva_fis.atualizacao_tabela_oficial "
                     "where id_atualizacao = (select max(id_atualizacao) from korva_fis.atualizacao_tabela_oficial)")
                  .toInt(),
              3);
    // The file still lacks the three codes, but they already have an end date, so they no longer
    // count as a difference.
    EXPECT_TRUE(revisar(tabela("cclasstrib.tsv", v170)).diferenca.vazia()) << "ended codes are not ended again";
}

TEST_P(TabelaOficialTest, ThePortalJsonOfJune2026IsOlderThan170AndShowsItsRealDifferencesWhenInsisted) {
    // 550027 is one of the codes added by 1.70, so the older table would end it and this rule
    // would be affected.
    regraCBS(7101, "550027", 5);
    const std::string antes = referencia();
    const int64_t antesRegistros = registros();
    const TabelaOficial t = tabela("cff_classtrib_2026-06.json");
    // No date is passed because the JSON carries its own, unlike the TSV.
    EXPECT_EQ(t.formato, "JSON");
    EXPECT_EQ(t.codigos.size(), 164u);
    ASSERT_TRUE(t.publicacao.has_value());
    EXPECT_EQ(*t.publicacao, db::DateTime::fromParts(2026, 6, 22));

    const Revisao r = revisar(t);
    EXPECT_TRUE(r.maisAntiga());
    // Without insisting, an older table is refused even though the review found differences. The
    // review itself stays usable and is applied further down.
    EXPECT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, false), Aplicacao::MaisAntiga);
    EXPECT_EQ(referencia(), antes) << "refused: nothing written";
    EXPECT_EQ(registros(), antesRegistros);

    // Its real differences: the nine codes of 1.70 end; the types the portal
    // gives as "2 - Padrão". Names, start dates and CSTs map onto the same values.
    EXPECT_TRUE(r.diferenca.codigosIncluidos.empty());
    EXPECT_EQ(codigos(r.diferenca.codigosEncerrados), mudancas("incluido").at("1.70"));
    // Collects the old and new type of each changed code. The assertion on one field per code
    // shows that names, dates and reductions were read as equal to the stored ones.
    std::map<std::string, std::string> tipos;
    for (const auto& a : r.diferenca.codigosAlterados) {
        ASSERT_EQ(a.campos.size(), 1u) << a.codigo;
        EXPECT_EQ(a.campos[0].campo, "tipo_aliquota");
        tipos[a.codigo] = a.campos[0].antes.toString() + " -> " + a.campos[0].depois.toString();
    }
    EXPECT_EQ(tipos.at("830001"), "Sem alíquota -> Padrão");
    EXPECT_EQ(tipos.at("400001"), "Sem alíquota -> Padrão");
    for (const char* c : {"620001", "620002", "620003", "620004", "620005", "620006"})
        EXPECT_EQ(tipos.at(c), "Uniforme setorial -> Padrão");
    // 830001, 400001 and the six codes 620001 to 620006.
    EXPECT_EQ(tipos.size(), 8u);
    EXPECT_TRUE(r.diferenca.cstsIncluidos.empty() && r.diferenca.cstsEncerrados.empty() && r.diferenca.cstsAlterados.empty());
    ASSERT_EQ(r.afetadas.size(), 1u);
    EXPECT_EQ(r.afetadas[0].codigo, "550027");
    EXPECT_EQ(r.afetadas[0].tributo, taxparams::Tributo::CBS);

    // The same review goes through once the last argument insists. The code then ends on
    // 2026-06-21, the day before this table's own publication date, not the day before that of
    // 1.70.
    ASSERT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, true), Aplicacao::Aplicada);
    EXPECT_EQ(scalar("select data_fim_vigencia from korva_fis.cclasstrib where cclass_trib = '550027'").toDateTime(),
              db::DateTime::fromParts(2026, 6, 21));
    EXPECT_EQ(scalar("select tipo_aliquota from korva_fis.cclasstrib where cclass_trib = '830001'").toString(),
              "Padrão");
    EXPECT_EQ(scalar("select insistida from korva_fis.atualizacao_tabela_oficial "
                     "where id_atualizacao = (select max(id_atualizacao) from korva_fis.atualizacao_tabela_oficial)")
                  .toInt(),
              1);
    // One more record in total: the refused attempt left none.
    EXPECT_EQ(registros(), antesRegistros + 1);
}

TEST_P(TabelaOficialTest, AChangedReductionListsTheRulesThatCopiedTheOldOne) {
    regraIBS(7201, "011003", "SP");
    regraIBS(7202, "011003", "PR");
    regraCBS(7203, "011003", 7);
    // This rule uses a neighbouring code that does not change, so it must stay out of the affected
    // list.
    regraIBS(7204, "011002", "SC");
    std::string texto = arquivo("cclasstrib.tsv");
    // The leading newline and trailing tab make this match a whole code at the start of a line,
    // not the same digits elsewhere.
    const size_t linha = texto.find("\n011003\t");
    ASSERT_NE(linha, std::string::npos);
    const size_t fim = texto.find('\n', linha + 1);
    std::string nova = texto.substr(linha, fim - linha);
    // The two numbers are p_red_ibs and p_red_cbs in column order. The pattern is seven characters
    // long with its tabs, and the replacement turns the first 60 into 50 and leaves the second.
    // The check before it stops the test if the official values ever differ.
    const size_t p = nova.find("\t60\t60\t");
    ASSERT_NE(p, std::string::npos) << nova;
    nova.replace(p, 7, "\t50\t60\t");
    texto.replace(linha, fim - linha, nova);

    const Revisao r = revisar(tabela("cclasstrib.tsv", v170, texto));
    ASSERT_EQ(r.diferenca.codigosAlterados.size(), 1u);
    const auto& a = r.diferenca.codigosAlterados[0];
    EXPECT_EQ(a.codigo, "011003");
    ASSERT_EQ(a.campos.size(), 1u);
    EXPECT_EQ(a.campos[0].campo, "p_red_ibs");
    EXPECT_DOUBLE_EQ(a.campos[0].antes.toDouble(), 60);
    EXPECT_DOUBLE_EQ(a.campos[0].depois.toDouble(), 50);
    ASSERT_EQ(r.afetadas.size(), 2u);
    EXPECT_EQ(r.afetadas[0].motivo, "redução alterada");
    EXPECT_EQ(r.afetadas[0].regras, (std::vector<double>{7201, 7202}));
    EXPECT_EQ(r.afetadas[1].regras, (std::vector<double>{7203}));

    ASSERT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, false), Aplicacao::Aplicada);
    // The code now has 50 while rule 7201 still has the 60 it copied when it was stored.
    EXPECT_DOUBLE_EQ(scalar("select predibs from korva_fis.cclasstrib where cclass_trib = '011003'").toDouble(), 50);
    EXPECT_DOUBLE_EQ(scalar("select aliquota_reducao from korva_fis.parametros_ibs where id_parametros_ibs = 7201").toDouble(),
                     60)
        << "the rule keeps what it copied until the user succeeds it";
}

TEST_P(TabelaOficialTest, AReviewThatNoLongerMatchesTheDatabaseIsNotApplied) {
    versao160();
    const Revisao r = revisar(tabela("cclasstrib.tsv", v170));
    // The review listed the nine codes of 1.70 as new. With 000005 gone the table would now add
    // ten, so what the user reviewed is no longer what would be written.
    exec("delete from korva_fis.cclasstrib where cclass_trib = '000005'");  // someone else meanwhile
    // Taken after the deletion, so the comparison below covers just what aplicarTabela did.
    const std::string antes = referencia();
    EXPECT_EQ(taxparams::aplicarTabela(session::kDatabaseName, r, false), Aplicacao::BancoMudou);
    EXPECT_EQ(referencia(), antes);
}

TEST_P(TabelaOficialTest, ATsvNamingACstTheDatabaseDoesNotHaveIsRefusedWithItsLine) {
    std::string texto = arquivo("cclasstrib.tsv") + "999001\t999\tCódigo de CST novo\tPadrão\t0\t0\t2026-01-01\t\n";
    const std::string antes = referencia();
    try {
        // Reading the table involves no database, so the unknown CST can be noticed only in the
        // review, which still has to name the line.
        revisar(tabela("cclasstrib.tsv", v170, texto));
        ADD_FAILURE() << "accepted";
    } catch (const taxparams::TabelaInvalida& e) {
        EXPECT_NE(std::string(e.what()).find("linha 175: CST 999 não cadastrado"), std::string::npos) << e.what();
    }
    EXPECT_EQ(referencia(), antes);
}

SUITEDB_TEST_P_BOTH(TabelaOficialTest);

// ---- bad input, refused with where and why (no database needed)

const char* const kCabecalho =
    "cclass_trib\tcst\tnome\ttipo_aliquota\tp_red_ibs\tp_red_cbs\tdata_inicio_vigencia\tdata_fim_vigencia\n";

// Wraps one or more records, separated by commas, in a list with a single CST. Passing a different
// cst makes the wrapper itself invalid or contradicts the codes inside.
std::string json(const std::string& registro, const std::string& cst = "200") {
    return R"([{"CST": ")" + cst + R"(", "DescricaoCST": "Alíquota reduzida", "Publicacao": "2026-06-22T00:00:00",
      "classificacoesTributarias": [)" +
           registro + "]}]";
}

// A valid record of CST 200. The failing cases are made by replacing one piece of its text, so
// their searches depend on these exact values and on pRedIBS being the first "60.0". Extra fields
// in campos must begin with a comma.
std::string registro(const std::string& campos) {
    return R"({"cClassTrib": "200003", "DescricaoClassTrib": "Texto.", "pRedIBS": 60.0, "pRedCBS": 60.0,
              "TipoAliquota": "2 - Padrão", "InicioVigencia": "2025-05-05T00:00:00", "FimVigencia": null)" +
           campos + "}";
}

TEST(TabelaOficialLeitura, BadInputIsRefusedNamingTheLineOrRecordAndTheReason) {
    const std::string bom = std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60\t60\t2026-01-01\t\n";
    struct Caso {
        const char* oque;
        std::string texto;
        const char* mensagem;
    };
    const std::vector<Caso> casos = {
        {"empty", "", "arquivo vazio"},
        {"not the layout", "codigo\tnome\n1\tx\n", "linha 1: não é a tabela cClassTrib em TSV: falta a coluna cclass_trib"},
        {"field count", bom + "200004\t200\tNome\tPadrão\t60\n", "linha 3: 5 campos, o cabeçalho tem 8"},
        {"code outside its CST", std::string(kCabecalho) + "200003\t210\tNome\tPadrão\t60\t60\t\t\n",
         "linha 2: o cClassTrib 200003 não começa com o seu CST 210"},
        {"code of 5 digits", std::string(kCabecalho) + "20003\t200\tNome\tPadrão\t0\t0\t\t\n",
         "linha 2: cClassTrib inválido \"20003\""},
        {"reduction over 100", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t100.5\t60\t\t\n",
         "linha 2: p_red_ibs fora de 0 a 100"},
        {"negative reduction", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60\t-1\t\t\n",
         "linha 2: p_red_cbs fora de 0 a 100"},
        {"reduction not a number", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60%\t60\t\t\n",
         "linha 2: p_red_ibs não é um número: \"60%\""},
        {"impossible date", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60\t60\t2026-02-30\t\n",
         "linha 2: data inválida em data_inicio_vigencia \"2026-02-30\""},
        {"date written dd/mm/yyyy", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60\t60\t\t01/01/2027\n",
         "linha 2: data inválida em data_fim_vigencia \"01/01/2027\""},
        {"end before start", std::string(kCabecalho) + "200003\t200\tNome\tPadrão\t60\t60\t2026-01-01\t2025-12-31\n",
         "linha 2: o fim da vigência é anterior ao início"},
        {"unknown type", std::string(kCabecalho) + "200003\t200\tNome\tReduzida\t60\t60\t\t\n",
         "linha 2: tipo de alíquota desconhecido \"Reduzida\""},
        {"duplicated code", bom + "\n200003\t200\tOutro\tPadrão\t60\t60\t\t\n", "linha 4: cClassTrib 200003 repetido"},
        {"no codes", kCabecalho, "a tabela não tem nenhum cClassTrib"},
        {"JSON broken", json(registro("")).substr(0, 80), "JSON inválido: "},
        {"JSON not the classTrib answer", R"({"CST": "200"})", "não é a resposta classTrib do portal"},
        {"JSON code outside its CST", json(registro("")).replace(json(registro("")).find("200003"), 6, "210003"),
         "registro 1 do CST 200 (cClassTrib 210003): o cClassTrib 210003 não começa com o seu CST 200"},
        {"JSON reduction over 100", json(registro("")).replace(json(registro("")).find("60.0"), 4, "160.0"),
         "registro 1 do CST 200 (cClassTrib 200003): pRedIBS fora de 0 a 100"},
        {"JSON reduction as text", json(registro("")).replace(json(registro("")).find("60.0"), 4, "\"60\""),
         "(cClassTrib 200003): o campo pRedIBS não é um número"},
        {"JSON bad date", json(registro("")).replace(json(registro("")).find("2025-05-05"), 10, "2025-13-05"),
         "(cClassTrib 200003): data inválida em InicioVigencia"},
        {"JSON duplicated code", json(registro("") + ", " + registro("")),
         "registro 2 do CST 200 (cClassTrib 200003): cClassTrib 200003 repetido"},
        {"JSON code missing", json(R"({"DescricaoClassTrib": "x", "pRedIBS": 0, "pRedCBS": 0})"),
         "registro 1 do CST 200: falta o campo cClassTrib"},
        {"JSON bad CST", json(registro(""), "20"), "registro 1 da lista de CSTs (CST 20): CST inválido"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        // Returning normally is the failure here. An exception of another type is not caught and
        // fails the test as well.
        try {
            taxparams::lerTabelaOficial("tabela", c.texto);
            ADD_FAILURE() << "accepted";
        } catch (const taxparams::TabelaInvalida& e) {
            // The expected text may be any part of the message, so some JSON cases give just the
            // end of the location and the reason.
            EXPECT_NE(std::string(e.what()).find(c.mensagem), std::string::npos) << e.what();
        }
    }
    // What passes: the same record well formed, in either form.
    EXPECT_EQ(taxparams::lerTabelaOficial("tabela", bom).codigos.size(), 1u);
    const TabelaOficial j = taxparams::lerTabelaOficial("tabela", json(registro("")));
    ASSERT_EQ(j.codigos.size(), 1u);
    // The portal writes the type as "2 - Padrão"; the number in front is dropped so that both
    // formats give the same value.
    EXPECT_EQ(j.codigos[0].tipoAliquota, "Padrão");
    EXPECT_EQ(j.codigos[0].inicio.toDateTime(), db::DateTime::fromParts(2025, 5, 5));
}

}  // namespace
}  // namespace suitedbtest
