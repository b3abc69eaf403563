// ./ibscbs tool resolve --uf SP [--city ID] [--cnae ID] [--ncm ID]
//     [--date dd/mm/yyyy] [--db sqlite:PATH|postgres:CONNINFO]
//
// Which IBS and CBS rules apply to an operation (destination state, city,
// CNAE and NCM/NBS classification by their ids, date; today's server date
// when none is given), as the screen's "Simular" shows them: a header line,
// then one tab-separated line per rule found, IBS first, each tax from its
// most specific level to the general one. The status is "applicable" for
// the rule in force, "conflict" for every rule of a winning level that has
// more than one, "other" for the matches below. No line for a tax means no
// rule of it applies. Default database: the launcher's SQLite file.
// Bad input: one line on standard error and exit status 2; a database
// failure: exit status 1.
#include "host/database_name.h"
#include "launcher/database.h"
#include "taxparams/resolver.h"

#include "db/database.h"
#include "db/error.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool resolve --uf UF [--city ID] [--cnae ID] [--ncm ID] [--date dd/mm/aaaa] "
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
            opcao != "--db")
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
        if (a.count(opcao)) return falha("opção repetida " + opcao, 2);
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

    try {
        db::Handle* const base = launcher::openExistingSuiteDatabase(a["--db"]);
        db::Database dados(host::kDatabaseName);
        dados.attach(base);
        std::printf("tax\tstatus\tlevel\tkey\tscope\tvalidity\tcClassTrib\tCST\trates\tbase\n");
        for (taxparams::Tributo t : {taxparams::Tributo::IBS, taxparams::Tributo::CBS}) {
            for (const taxparams::RegraEncontrada& r : taxparams::resolverRegras(host::kDatabaseName, t, op)) {
                std::printf("%s\t%s\t%lld %s\t%.0f\t%s\t%s\t%s\t%s\t%s\t%s\n", t == taxparams::Tributo::IBS ? "IBS" : "CBS",
                            situacao(r.situacao), static_cast<long long>(r.nivel), limpo(r.descricaoNivel).c_str(), r.id,
                            limpo(taxparams::textoEscopo(r)).c_str(), limpo(taxparams::textoVigencia(r)).c_str(),
                            limpo(r.cClassTrib).c_str(), limpo(r.cst).c_str(), limpo(taxparams::textoAliquotas(r)).c_str(),
                            limpo(r.descricaoBase).c_str());
            }
        }
        dados.close();
        db::Session::defaultSession().close(base);
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
    return 0;
}
