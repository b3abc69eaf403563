// ./ibscbs tool resolve --uf SP [--city ID] [--cnae ID] [--ncm ID]
//     [--date dd/mm/yyyy] [--valor V] [--db sqlite:PATH|postgres:CONNINFO]
//
// Which IBS and CBS rules apply to an operation (destination state, city,
// CNAE and NCM/NBS classification by their ids, date; today's server date
// when none is given), as the screen's "Simular" shows them: a header line,
// then one tab-separated line per rule found, IBS first, each tax from its
// most specific level to the general one. The status is "applicable" for
// the rule in force, "conflict" for every rule of a winning level that has
// more than one, "other" for the matches below. No line for a tax means no
// rule of it applies. Default database: the launcher's SQLite file.
//
// With --valor (the value of the operation: 1234.56 or 1.234,56), a blank
// line and a second table follow: per tax, one line per amount (IBS UF, IBS
// Município and the IBS total; CBS) with the base, the rate, the reduction,
// the effective rate (percent, 4 places) and the amount (2 places), all with
// a decimal point; a tax without an amount has one line whose note says why
// (no rule, a conflict, an ad rem base). taxparams/valores.h tells how the
// amounts are computed and rounded.
// --help prints the usage. Bad input: one line on standard error (with the
// usage when an option is unknown, repeated, lacks its value or is missing)
// and exit status 2; a database failure: exit status 1.
#include "session/database_name.h"
#include "launcher/database.h"
#include "taxparams/resolver.h"
#include "taxparams/valores.h"

#include "platform/db/database.h"
#include "platform/db/error.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool resolve --uf UF [--city ID] [--cnae ID] [--ncm ID] [--date dd/mm/aaaa] [--valor V] "
    "[--db sqlite:ARQUIVO|postgres:CONNINFO]";

int falha(const std::string& mensagem, int status) {
    std::fprintf(stderr, "ibscbs tool resolve: %s\n", mensagem.c_str());
    return status;
}

// A positive whole number (an id); false for anything else.
bool lerId(const std::string& texto, double& id) {
    if (texto.empty() || texto.size() > 15) return false;
    for (char c : texto)
        if (c < '0' || c > '9') return false;
    id = std::strtod(texto.c_str(), nullptr);
    return id > 0;
}

std::string limpo(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

const char* situacao(taxparams::Situacao s) {
    switch (s) {
        case taxparams::Situacao::Aplicavel: return "applicable";
        case taxparams::Situacao::Conflito: return "conflict";
        case taxparams::Situacao::Outra: return "other";
    }
    return "";
}

std::string maquina(const taxparams::Decimal& d, int casas) { return d.texto(casas, '.', 0); }

void imprimirValores(const std::vector<taxparams::RegraEncontrada> (&resultados)[2], const taxparams::Decimal& valor) {
    std::printf("\ntax\tpart\tbase\trate\treduction\teffective\tamount\tnote\n");
    const taxparams::FormatoNumero formato{'.', 0};
    for (taxparams::Tributo t : {taxparams::Tributo::IBS, taxparams::Tributo::CBS}) {
        const char* nome = t == taxparams::Tributo::IBS ? "IBS" : "CBS";
        const taxparams::Valores v =
            taxparams::calcularValores(t, resultados[t == taxparams::Tributo::IBS ? 0 : 1], valor, formato);
        if (!v.calculado) {
            std::printf("%s\t-\t\t\t\t\t\t%s\n", nome, limpo(v.motivo).c_str());
            continue;
        }
        for (const taxparams::Parcela& p : v.parcelas)
            std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t\n", nome, p.nome.c_str(), maquina(v.base, 2).c_str(),
                        maquina(p.aliquota, 4).c_str(), maquina(p.reducao, 4).c_str(), maquina(p.efetiva, 4).c_str(),
                        maquina(p.valor, 2).c_str());
        if (t == taxparams::Tributo::IBS)
            std::printf("%s\ttotal\t%s\t\t\t\t%s\t\n", nome, maquina(v.base, 2).c_str(), maquina(v.total, 2).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> a;
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        if (opcao == "--help" || opcao == "-h") {
            std::printf("%s\n", kUso);
            return 0;
        }
        if (opcao != "--uf" && opcao != "--city" && opcao != "--cnae" && opcao != "--ncm" && opcao != "--date" &&
            opcao != "--db" && opcao != "--valor")
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
        if (a.count(opcao)) return falha("opção repetida " + opcao + "; " + kUso, 2);
        a[opcao] = argv[++i];
    }
    if (!a.count("--uf")) return falha("falta --uf; " + std::string(kUso), 2);

    taxparams::Operacao op;
    op.uf = a["--uf"];
    for (char& c : op.uf)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (op.uf.size() != 2 || op.uf[0] < 'A' || op.uf[0] > 'Z' || op.uf[1] < 'A' || op.uf[1] > 'Z')
        return falha("UF inválida: " + a["--uf"], 2);
    const std::pair<const char*, double*> ids[] = {
        {"--city", &op.municipio}, {"--cnae", &op.cnae}, {"--ncm", &op.classificacao}};
    for (const auto& [opcao, destino] : ids)
        if (a.count(opcao) && !lerId(a[opcao], *destino))
            return falha(std::string("valor inválido de ") + opcao + ": " + a[opcao], 2);
    if (a.count("--date")) {
        db::DateTime d;
        if (a["--date"].size() != 10 || !db::DateTime::parse(a["--date"], d))
            return falha("data inválida (dd/mm/aaaa): " + a["--date"], 2);
        op.data = d;
    }

    std::optional<taxparams::Decimal> valor;
    if (a.count("--valor")) {
        valor = taxparams::lerValorOperacao(a["--valor"]);
        if (!valor)
            return falha("valor da operação inválido (um número não negativo com até 13 dígitos inteiros, "
                         "como 1234.56 ou 1.234,56): " + a["--valor"], 2);
    }

    try {
        db::Handle* const base = launcher::openExistingSuiteDatabase(a["--db"]);
        db::Database dados(session::kDatabaseName);
        dados.attach(base);
        std::printf("tax\tstatus\tlevel\tkey\tscope\tvalidity\tcClassTrib\tCST\trates\tbase\n");
        std::vector<taxparams::RegraEncontrada> resultados[2];
        for (taxparams::Tributo t : {taxparams::Tributo::IBS, taxparams::Tributo::CBS}) {
            resultados[t == taxparams::Tributo::IBS ? 0 : 1] = taxparams::resolverRegras(session::kDatabaseName, t, op);
            for (const taxparams::RegraEncontrada& r : resultados[t == taxparams::Tributo::IBS ? 0 : 1]) {
                std::printf("%s\t%s\t%lld %s\t%.0f\t%s\t%s\t%s\t%s\t%s\t%s\n", t == taxparams::Tributo::IBS ? "IBS" : "CBS",
                            situacao(r.situacao), static_cast<long long>(r.nivel), limpo(r.descricaoNivel).c_str(), r.id,
                            limpo(taxparams::textoEscopo(r)).c_str(), limpo(taxparams::textoVigencia(r)).c_str(),
                            limpo(r.cClassTrib).c_str(), limpo(r.cst).c_str(), limpo(taxparams::textoAliquotas(r)).c_str(),
                            limpo(r.descricaoBase).c_str());
            }
        }
        if (valor) imprimirValores(resultados, *valor);
        dados.close();
        db::Session::defaultSession().close(base);
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
    return 0;
}
