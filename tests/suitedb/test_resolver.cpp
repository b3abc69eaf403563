// "Qual regra se aplica?" without the screen, on both drivers: the most
// specific level wins and the others follow in order, validity by day (out
// of period, open end, no start, the reform start), two rules of the winning
// level are a conflict, the scope of each tax's levels (a CBS level-3 rule
// meets any state), a level carrying a key the operation lacks, nothing found.
#include "tests/suitedb/suitedb_fixture.h"

#include "session/database_name.h"
#include "taxparams/resolver.h"

#include <optional>

namespace suitedbtest {
namespace {

using taxparams::Operacao;
using taxparams::RegraEncontrada;
using taxparams::Situacao;
using taxparams::Tributo;

// City ids, read from their IBGE codes (3550308, 3509502) when a test starts.
double gSaoPaulo = 0;
double gCampinas = 0;

db::DateTime dia(int d, int m, int y) { return db::DateTime::fromParts(y, m, d); }

struct Regra {
    int chave = 0;
    int nivel = 1;
    const char* uf = "SP";
    double municipio = gSaoPaulo;
    bool cnae = true;  // the fixture's CNAE / NCM, or none
    bool ncm = true;
    std::optional<db::DateTime> inicio = dia(1, 1, 2027);
    std::optional<db::DateTime> fim;
};

class Resolver : public SuiteDbTest {
protected:
    void SetUp() override {
        SuiteDbTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        cnae = scalar("select min(id_cnae) from korva_ven.cnae").toDouble();
        ncm = scalar("select min(id_classificacao_fiscal) from korva_fis.classificacao_fiscal").toDouble();
        cClassTrib = scalar("select min(id_cclasstrib) from korva_fis.cclasstrib").toDouble();
        gSaoPaulo = scalar("select id_cidade from korva_fin.cidade where codigo = 3550308").toDouble();
        gCampinas = scalar("select id_cidade from korva_fin.cidade where codigo = 3509502").toDouble();
        reforma(dia(1, 1, 2026));
        // Rules stored before the database checked for conflicts may still be
        // in conflict; the resolver reports them.
        suitedb::setRuleConflictCheck(conn(), false);
    }
    void reforma(std::optional<db::DateTime> d) {
        exec("update korva.config_korva set inicio_reforma_tributaria = :d", {{"d", d ? db::Variant(*d) : db::Variant()}});
    }
    void limpar() {
        exec("delete from korva_fis.parametros_ibs");
        exec("delete from korva_fis.parametros_cbs");
    }
    void gravar(Tributo t, const Regra& r) {
        const bool ibs = t == Tributo::IBS;
        const std::string tabela = ibs ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs";
        const std::string aliquotas = ibs ? "aliquota_uf, aliquota_municipio, aliquota_total, aliquota_total_efetiva"
                                          : "aliquota, aliquota_efetiva";
        const std::string valores = ibs ? ":a, 0, :a, :a" : ":a, :a";
        exec("insert into " + tabela + " (" + (ibs ? "id_parametros_ibs" : "id_parametros_cbs") +
                 ", nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal, id_cclasstrib, "
                 "codigo_sit_tributaria_ibscbs, base_calculo, data_inicial_vigencia, data_final_vigencia, " +
                 aliquotas + ") values (:k, :n, :uf, :m, :c, :f, :ct, '000', 1, :ini, :fim, " + valores + ")",
             {{"k", r.chave},
              {"n", r.nivel},
              {"uf", r.uf},
              {"m", r.municipio ? db::Variant(r.municipio) : db::Variant()},
              {"c", r.cnae ? db::Variant(cnae) : db::Variant()},
              {"f", r.ncm ? db::Variant(ncm) : db::Variant()},
              {"ct", cClassTrib},
              {"ini", r.inicio ? db::Variant(*r.inicio) : db::Variant()},
              {"fim", r.fim ? db::Variant(*r.fim) : db::Variant()},
              {"a", 0.1 * r.chave}});
    }
    Operacao operacao(db::DateTime data = dia(15, 6, 2027)) const {
        Operacao op;
        op.uf = "SP";
        op.municipio = gSaoPaulo;
        op.cnae = cnae;
        op.classificacao = ncm;
        op.data = data;
        return op;
    }
    // "key:A" (applicable), "key:C" (conflict), "key:O" (other), in the order found.
    std::string resolver(Tributo t, const Operacao& op) {
        std::string s;
        for (const RegraEncontrada& r : taxparams::resolverRegras(session::kDatabaseName, t, op)) {
            const char c = r.situacao == Situacao::Aplicavel ? 'A' : r.situacao == Situacao::Conflito ? 'C' : 'O';
            s += (s.empty() ? "" : " ") + std::to_string(int(r.id)) + ":" + c;
        }
        return s;
    }

    double cnae = 0, ncm = 0, cClassTrib = 0;
};
SUITEDB_TEST_P_BOTH(Resolver);

// A rule of each level from `from` to 6 for the operation, key = level.
std::vector<Regra> niveisAPartirDe(Tributo t, int from) {
    std::vector<Regra> regras;
    for (int n = from; n <= 6; ++n) {
        const taxparams::Escopo e = taxparams::escopoDoNivel(t, n);
        Regra r;
        r.chave = n, r.nivel = n;
        r.uf = e.uf ? "SP" : "";
        r.municipio = e.municipio ? gSaoPaulo : 0;
        r.cnae = e.cnae, r.ncm = e.ncm;
        regras.push_back(r);
    }
    return regras;
}

TEST_P(Resolver, EachLevelWinsOverTheLessSpecificOnes) {
    for (Tributo t : {Tributo::IBS, Tributo::CBS}) {
        for (int vencedor = 1; vencedor <= 6; ++vencedor) {
            limpar();
            std::string esperado;
            for (const Regra& r : niveisAPartirDe(t, vencedor)) {
                gravar(t, r);
                esperado += (esperado.empty() ? "" : " ") + std::to_string(r.chave) + (r.nivel == vencedor ? ":A" : ":O");
            }
            EXPECT_EQ(resolver(t, operacao()), esperado) << (t == Tributo::IBS ? "IBS" : "CBS") << " level " << vencedor;
        }
    }
}

TEST_P(Resolver, ValidityCoversTheOperationsDay) {
    struct Caso {
        const char* what;
        std::optional<db::DateTime> inicio, fim;
        bool vale;
    };
    const std::nullopt_t aberto = std::nullopt;
    const Caso casos[] = {
        {"ended the day before", dia(1, 1, 2027), dia(14, 6, 2027), false},
        {"starts the day after", dia(16, 6, 2027), aberto, false},
        {"starts and ends on the day", dia(15, 6, 2027), dia(15, 6, 2027), true},
        {"ends on the day, late in it", dia(1, 1, 2027), dia(15, 6, 2027).addSeconds(23 * 3600), true},
        {"starts on the day, late in it", dia(15, 6, 2027).addSeconds(3600), aberto, true},
        {"open end", dia(1, 1, 2027), aberto, true},
        {"no start: the reform start (01/01/2026)", aberto, dia(31, 12, 2027), true},
        {"no start and no end", aberto, aberto, true},
    };
    for (const Caso& c : casos) {
        limpar();
        Regra nivel1;
        nivel1.chave = 1, nivel1.inicio = c.inicio, nivel1.fim = c.fim;
        gravar(Tributo::IBS, nivel1);
        Regra geral;
        geral.chave = 6, geral.nivel = 6, geral.uf = "", geral.municipio = 0, geral.cnae = geral.ncm = false;
        gravar(Tributo::IBS, geral);
        EXPECT_EQ(resolver(Tributo::IBS, operacao()), c.vale ? "1:A 6:O" : "6:A") << c.what;
    }

    // A rule with no start begins at the reform start, and has no lower bound without one.
    limpar();
    Regra semInicio;
    semInicio.chave = 3, semInicio.inicio = std::nullopt;
    gravar(Tributo::IBS, semInicio);
    EXPECT_EQ(resolver(Tributo::IBS, operacao(dia(31, 12, 2025))), "");
    EXPECT_EQ(resolver(Tributo::IBS, operacao(dia(1, 1, 2026))), "3:A");
    reforma(std::nullopt);
    EXPECT_EQ(resolver(Tributo::IBS, operacao(dia(1, 1, 1990))), "3:A");

    // With no date, the server's today: a rule in force from today only, and one ended yesterday.
    limpar();
    const db::DateTime hoje = scalar("select trunc(sysdate) from dual").toDateTime();
    Regra deHoje;
    deHoje.chave = 4, deHoje.inicio = hoje;
    gravar(Tributo::CBS, deHoje);
    Regra ontem;
    ontem.chave = 5, ontem.nivel = 2, ontem.municipio = 0, ontem.inicio = std::nullopt, ontem.fim = hoje.addSeconds(-86400);
    gravar(Tributo::CBS, ontem);
    Operacao semData = operacao();
    semData.data = std::nullopt;
    EXPECT_EQ(resolver(Tributo::CBS, semData), "4:A");
}

TEST_P(Resolver, TwoRulesOfTheWinningLevelAreAConflict) {
    for (const Regra& r : niveisAPartirDe(Tributo::IBS, 2)) gravar(Tributo::IBS, r);
    Regra outra = niveisAPartirDe(Tributo::IBS, 2).front();
    outra.chave = 20;
    outra.inicio = dia(1, 6, 2027);
    gravar(Tributo::IBS, outra);
    EXPECT_EQ(resolver(Tributo::IBS, operacao()), "2:C 20:C 3:O 4:O 5:O 6:O");
    EXPECT_EQ(taxparams::regraAplicavel(taxparams::resolverRegras(session::kDatabaseName, Tributo::IBS, operacao())), nullptr);
    // Before the second one starts, the first applies alone.
    EXPECT_EQ(resolver(Tributo::IBS, operacao(dia(31, 5, 2027))), "2:A 3:O 4:O 5:O 6:O");
    // Two rules of a lower level are no conflict of the result.
    limpar();
    gravar(Tributo::IBS, niveisAPartirDe(Tributo::IBS, 1).front());
    Regra a = niveisAPartirDe(Tributo::IBS, 5).front(), b = a;
    b.chave = 50;
    gravar(Tributo::IBS, a);
    gravar(Tributo::IBS, b);
    EXPECT_EQ(resolver(Tributo::IBS, operacao()), "1:A 5:O 50:O");
}

TEST_P(Resolver, EachTaxMatchesTheKeysItsLevelsCarry) {
    // Level 3: IBS carries state and NCM, CBS CNAE and NCM. A rule stored for
    // Rio de Janeiro meets an operation in São Paulo only on CBS.
    Regra rj;
    rj.chave = 7, rj.nivel = 3, rj.uf = "RJ", rj.municipio = 0;
    gravar(Tributo::IBS, rj);
    gravar(Tributo::CBS, rj);
    EXPECT_EQ(resolver(Tributo::IBS, operacao()), "");
    EXPECT_EQ(resolver(Tributo::CBS, operacao()), "7:A");
    Operacao semUf = operacao();
    semUf.uf.clear(), semUf.municipio = 0;
    EXPECT_EQ(resolver(Tributo::CBS, semUf), "7:A");

    // A key the level does not carry is ignored, filled or not (IBS level 5: the state only).
    limpar();
    Regra estado;
    estado.chave = 8, estado.nivel = 5, estado.municipio = gCampinas;
    gravar(Tributo::IBS, estado);
    EXPECT_EQ(resolver(Tributo::IBS, operacao()), "8:A");

    // A carried key that differs, or that the operation lacks, matches nothing.
    limpar();
    Regra campinas;
    campinas.chave = 9, campinas.municipio = gCampinas;
    gravar(Tributo::IBS, campinas);
    Regra saoPaulo;
    saoPaulo.chave = 10;
    gravar(Tributo::IBS, saoPaulo);
    EXPECT_EQ(resolver(Tributo::IBS, operacao()), "10:A");
    Operacao semMunicipio = operacao();
    semMunicipio.municipio = 0;
    EXPECT_EQ(resolver(Tributo::IBS, semMunicipio), "");
    Operacao outraNcm = operacao();
    outraNcm.classificacao = ncm + 1;
    EXPECT_EQ(resolver(Tributo::IBS, outraNcm), "");
}

// Every statement text the resolver sends (one per tax and set of keys the
// operation has) runs, and finds exactly the levels whose keys the operation has.
TEST_P(Resolver, EveryCombinationOfKeysFindsTheLevelsItCovers) {
    for (Tributo t : {Tributo::IBS, Tributo::CBS})
        for (const Regra& r : niveisAPartirDe(t, 1)) gravar(t, r);
    for (Tributo t : {Tributo::IBS, Tributo::CBS})
        for (int mask = 0; mask < 16; ++mask) {
            Operacao op = operacao();
            if (!(mask & 1)) op.uf.clear();
            if (!(mask & 2)) op.municipio = 0;
            if (!(mask & 4)) op.cnae = 0;
            if (!(mask & 8)) op.classificacao = 0;
            std::string esperado;
            for (int n = 1; n <= 6; ++n) {
                const taxparams::Escopo e = taxparams::escopoDoNivel(t, n);
                if ((e.uf && !(mask & 1)) || (e.municipio && !(mask & 2)) || (e.cnae && !(mask & 4)) ||
                    (e.ncm && !(mask & 8)))
                    continue;
                esperado += (esperado.empty() ? "" : " ") + std::to_string(n) + (esperado.empty() ? ":A" : ":O");
            }
            EXPECT_EQ(resolver(t, op), esperado) << (t == Tributo::IBS ? "IBS" : "CBS") << " keys " << mask;
        }
}

TEST_P(Resolver, WhatARuleShows) {
    Regra r;
    r.chave = 3, r.fim = dia(31, 12, 2027);
    gravar(Tributo::IBS, r);
    Regra geral;
    geral.chave = 4, geral.nivel = 6, geral.uf = "", geral.municipio = 0, geral.cnae = geral.ncm = false,
    geral.inicio = std::nullopt;
    gravar(Tributo::CBS, geral);

    const auto ibs = taxparams::resolverRegras(session::kDatabaseName, Tributo::IBS, operacao());
    ASSERT_EQ(ibs.size(), 1u);
    const RegraEncontrada& a = ibs.front();
    EXPECT_EQ(taxparams::regraAplicavel(ibs), &a);
    EXPECT_EQ(a.descricaoNivel, scalar("select descricao from korva_fis.v_regras_ibs where nivel = 1").toString());
    EXPECT_FALSE(a.descricaoNivel.empty());
    EXPECT_EQ(a.descricaoMunicipio, "São Paulo");
    const std::string codigoCnae = scalar("select codigo_cnae from korva_ven.cnae where id_cnae = :c", {{"c", cnae}}).toString();
    const std::string codigoNcm = scalar("select nvl(codigo_ncm, codigo_nbs) from korva_fis.classificacao_fiscal "
                                         "where id_classificacao_fiscal = :f", {{"f", ncm}}).toString();
    EXPECT_EQ(taxparams::textoEscopo(a), "UF SP, Município São Paulo, CNAE " + codigoCnae + ", NCM/NBS " + codigoNcm);
    EXPECT_EQ(taxparams::textoVigencia(a), "01/01/2027 a 31/12/2027");
    EXPECT_EQ(taxparams::textoAliquotas(a), "UF 0,3000% + Município 0,0000% = 0,3000%, redução -, efetiva 0,3000%");
    EXPECT_EQ(a.cClassTrib,
              scalar("select cclass_trib from korva_fis.cclasstrib where id_cclasstrib = :c", {{"c", cClassTrib}}).toString());
    EXPECT_EQ(a.cst, "000");
    EXPECT_EQ(a.descricaoBase, "Valor Operação");

    const auto cbs = taxparams::resolverRegras(session::kDatabaseName, Tributo::CBS, operacao());
    ASSERT_EQ(cbs.size(), 1u);
    EXPECT_EQ(taxparams::textoEscopo(cbs.front()), "Geral");
    EXPECT_EQ(taxparams::textoVigencia(cbs.front()), "01/01/2026 (início da reforma) a indeterminado");
    EXPECT_EQ(taxparams::textoAliquotas(cbs.front()), "0,40%, redução -, efetiva 0,40%");
}

}  // namespace
}  // namespace suitedbtest
