// ./ibscbs tool succeed --tax IBS|CBS --from dd/mm/yyyy
//     (--rates UF/MUNICIPIO | --rates RATE | --keep | --recompute)
//     [--where level=N,uf=UF,city=ID,cnae=ID,ncm=ID] [--leave-out] [--dry-run]
//     [--db sqlite:PATH|postgres:CONNINFO]
//
// New rates from a day, for scripts: every rule of the tax in force on the
// day before --from (narrowed by --where; city, CNAE and NCM/NBS by their
// ids) ends on that day, and an equal rule starts on --from with the new
// rates and ends when the old one ended (taxparams/sucessao.h). The rates are
// typed (--rates: IBS "state/municipal", CBS the rate, with a decimal point
// or comma), kept (--keep) or recomputed with the reduction the rule's
// cClassTrib has now (--recompute).
//
// All or nothing. A rule that cannot be succeeded (one that ends on the day
// before, as a rule already succeeded does) is listed first, one line
// "refused<TAB>rule<TAB>why" each; then nothing is written and the status is
// 1, unless --leave-out leaves them out. Output: a header line, one line per
// rule succeeded "old key<TAB>new key", and a summary line. --dry-run checks
// everything (conflicts included) and writes nothing: the new key is "-".
// Default database: the launcher's SQLite file. Bad input: one line on
// standard error and exit status 2; a refusal or a database failure: one
// line on standard error, nothing written, exit status 1.
#include "session/database_name.h"
#include "launcher/database.h"
#include "taxparams/sucessao.h"

#include "platform/db/database.h"
#include "platform/db/error.h"

#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool succeed --tax IBS|CBS --from dd/mm/aaaa (--rates UF/MUNICIPIO|--rates ALIQUOTA|--keep|"
    "--recompute) [--where level=N,uf=UF,city=ID,cnae=ID,ncm=ID] [--leave-out] [--dry-run] "
    "[--db sqlite:ARQUIVO|postgres:CONNINFO]";

int falha(const std::string& mensagem, int status) {
    std::fprintf(stderr, "ibscbs tool succeed: %s\n", mensagem.c_str());
    return status;
}

std::string limpo(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

std::string chave(double id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", id);
    return buf;
}

// A rate as typed: not negative, at most 4 decimal places (the layout's).
std::optional<taxparams::Decimal> lerAliquota(const std::string& texto) {
    const auto d = taxparams::Decimal::ler(texto);
    if (!d || d->negativo() || d->casas() > 4 || d->digitosInteiros() > 3) return std::nullopt;
    return d;
}

bool lerId(const std::string& texto, double& id) {
    if (texto.empty() || texto.size() > 15) return false;
    for (char c : texto)
        if (c < '0' || c > '9') return false;
    id = std::strtod(texto.c_str(), nullptr);
    return id > 0;
}

// "level=3,uf=SP": the keys a rule must have.
bool lerFiltro(const std::string& texto, taxparams::FiltroDeRegras& f, std::string& erro) {
    size_t de = 0;
    while (de <= texto.size()) {
        const size_t ate = std::min(texto.find(',', de), texto.size());
        const std::string par = texto.substr(de, ate - de);
        const size_t igual = par.find('=');
        if (igual == std::string::npos) {
            erro = "--where espera nome=valor: " + par;
            return false;
        }
        const std::string nome = par.substr(0, igual), valor = par.substr(igual + 1);
        double id = 0;
        if (nome == "level" && valor.size() == 1 && valor[0] >= '1' && valor[0] <= '6') {
            f.nivel = valor[0] - '0';
        } else if (nome == "uf" && valor.size() == 2 && std::isalpha(static_cast<unsigned char>(valor[0])) &&
                   std::isalpha(static_cast<unsigned char>(valor[1]))) {
            f.uf = std::string{char(std::toupper(static_cast<unsigned char>(valor[0]))),
                               char(std::toupper(static_cast<unsigned char>(valor[1])))};
        } else if ((nome == "city" || nome == "cnae" || nome == "ncm") && lerId(valor, id)) {
            (nome == "city" ? f.municipio : nome == "cnae" ? f.cnae : f.classificacao) = id;
        } else {
            erro = "valor inválido em --where: " + par;
            return false;
        }
        de = ate + 1;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> a;
    bool manter = false, recalcular = false, simular = false, deixarDeFora = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        if (opcao == "--help" || opcao == "-h") {
            std::printf("%s\n", kUso);
            return 0;
        }
        bool* marca = opcao == "--keep"        ? &manter
                      : opcao == "--recompute" ? &recalcular
                      : opcao == "--dry-run"   ? &simular
                      : opcao == "--leave-out" ? &deixarDeFora
                                               : nullptr;
        if (marca) {
            if (*marca) return falha("opção repetida " + opcao, 2);
            *marca = true;
            continue;
        }
        if (opcao != "--tax" && opcao != "--from" && opcao != "--rates" && opcao != "--where" && opcao != "--db")
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
        if (a.count(opcao)) return falha("opção repetida " + opcao, 2);
        a[opcao] = argv[++i];
    }

    taxparams::PedidoDeSucessao pedido;
    pedido.simular = simular;
    std::string tributo = a["--tax"];
    for (char& c : tributo) c = char(std::toupper(static_cast<unsigned char>(c)));
    if (tributo != "IBS" && tributo != "CBS") return falha("falta --tax IBS ou --tax CBS; " + std::string(kUso), 2);
    pedido.tributo = tributo == "IBS" ? taxparams::Tributo::IBS : taxparams::Tributo::CBS;
    if (!a.count("--from")) return falha("falta --from; " + std::string(kUso), 2);
    if (a["--from"].size() != 10 || !db::DateTime::parse(a["--from"], pedido.dia))
        return falha("data inválida (dd/mm/aaaa): " + a["--from"], 2);

    if (int(a.count("--rates")) + int(manter) + int(recalcular) != 1)
        return falha("diga as novas alíquotas com uma só opção: --rates, --keep ou --recompute", 2);
    if (manter) pedido.aliquotas.modo = taxparams::ModoAliquotas::Mantidas;
    if (recalcular) pedido.aliquotas.modo = taxparams::ModoAliquotas::Recalculadas;
    if (a.count("--rates")) {
        pedido.aliquotas.modo = taxparams::ModoAliquotas::Informadas;
        const std::string& r = a["--rates"];
        const size_t barra = r.find('/');
        if (pedido.tributo == taxparams::Tributo::IBS) {
            const auto uf = barra == std::string::npos ? std::nullopt : lerAliquota(r.substr(0, barra));
            const auto municipio = barra == std::string::npos ? std::nullopt : lerAliquota(r.substr(barra + 1));
            if (!uf || !municipio)
                return falha("--rates do IBS: UF/MUNICIPIO, percentuais não negativos com até 4 casas (0.05/0.05): " + r,
                             2);
            pedido.aliquotas.uf = *uf;
            pedido.aliquotas.municipio = *municipio;
        } else {
            const auto aliquota = barra == std::string::npos ? lerAliquota(r) : std::nullopt;
            if (!aliquota)
                return falha("--rates da CBS: um percentual não negativo com até 4 casas (8.7): " + r, 2);
            pedido.aliquotas.aliquota = *aliquota;
        }
    }
    taxparams::FiltroDeRegras filtro;
    if (std::string erro; a.count("--where") && !lerFiltro(a["--where"], filtro, erro)) return falha(erro, 2);

    try {
        db::Handle* const handle = launcher::openExistingSuiteDatabase(a["--db"]);
        db::Database base(session::kDatabaseName);
        base.attach(handle);
        int status = 0;
        {
            std::vector<taxparams::RegraVigente> regras =
                taxparams::lerRegrasEmVigor(base, pedido.tributo, filtro, pedido.dia);
            const std::vector<taxparams::Recusa> recusas =
                taxparams::regrasRecusadas(regras, pedido.dia, pedido.aliquotas.modo);
            for (const taxparams::Recusa& r : recusas)
                std::printf("refused\t%s\t%s\n", chave(r.id).c_str(), limpo(r.motivo).c_str());
            if (!recusas.empty() && !deixarDeFora) {
                status = falha(std::to_string(recusas.size()) +
                                   " regra(s) não podem ser sucedidas (acima); nada foi gravado. --leave-out as deixa "
                                   "de fora",
                               1);
            } else {
                std::erase_if(regras, [&](const taxparams::RegraVigente& r) {
                    for (const taxparams::Recusa& x : recusas)
                        if (x.id == r.id) return true;
                    return false;
                });
                const std::vector<taxparams::Sucessao> feitas = taxparams::suceder(base, pedido, regras);
                std::printf("old\tnew\n");
                for (const taxparams::Sucessao& s : feitas)
                    std::printf("%s\t%s\n", chave(s.antiga).c_str(), simular ? "-" : chave(s.nova).c_str());
                std::printf("%s: %zu regra(s) de %s %s a partir de %s; %zu deixada(s) de fora\n",
                            simular ? "simulação" : "sucessão", feitas.size(), tributo.c_str(),
                            simular ? "seriam sucedidas" : "sucedidas", pedido.dia.date().toDisplay().c_str(),
                            recusas.size());
            }
        }
        base.close();
        db::Session::defaultSession().close(handle);
        return status;
    } catch (const taxparams::SucessaoRecusada& e) {
        return falha(std::string(e.what()) + "; nenhuma regra foi sucedida", 1);
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
}
