// ./ibscbs tool update-tables FILE [--published dd/mm/yyyy] [--apply [--force]]
//     [--db sqlite:PATH|postgres:CONNINFO]
//
// What a new official cClassTrib/CST table (the portal's classTrib JSON, or
// the tab-separated layout of suitedb/data/cclasstrib.tsv) changes in the
// suite database, before anything is written: a header line, then one
// tab-separated line per field:
//   table (cClassTrib, CST, IBS, CBS), change, code, field, before, after
// where change is added (every field of a new code as "after"), ended (the
// end of validity it gets), changed, affected (rules of a tax that use an
// ended code or one whose reductions change: field is the reason, ended or
// reduction, and after their count) or rule (one key of those rules, the
// first 1000 per code and tax). Values as stored: dates yyyy-mm-dd, numbers
// with a decimal point, empty for none. What the command concludes goes to
// standard error.
// --published gives the table's publication date (required for a TSV, which
// carries none; it overrides the JSON's). --apply applies the difference in
// one transaction with its record; a table published before the one applied
// last is refused (exit status 3) unless --force is given too. The same table
// again changes nothing and says so. Bad input (options or the file): one
// line on standard error naming the line or record and the reason, exit
// status 2, nothing written; a database failure: exit status 1.
#include "session/database_name.h"
#include "launcher/database.h"
#include "taxparams/tabela_oficial.h"

#include "platform/db/database.h"
#include "platform/db/error.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool update-tables ARQUIVO [--published dd/mm/aaaa] [--apply [--force]] "
    "[--db sqlite:ARQUIVO|postgres:CONNINFO]";
constexpr int kRegrasListadas = 1000;

int falha(const std::string& mensagem, int status) {
    std::fprintf(stderr, "ibscbs tool update-tables: %s\n", mensagem.c_str());
    return status;
}

void aviso(const std::string& mensagem) { std::fprintf(stderr, "ibscbs tool update-tables: %s\n", mensagem.c_str()); }

std::string limpo(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// A value as stored, for machines: numbers with a point and no exponent, days ISO.
std::string maquina(const db::Variant& v) {
    switch (v.type()) {
        case db::Type::Null: return "";
        case db::Type::Date: return v.toDateTime().toIso().substr(0, 10);
        case db::Type::Int: return std::to_string(v.toInt());
        case db::Type::Float: {
            const double d = v.toDouble();
            if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.4f", d);
            std::string s = buf;
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
            return s;
        }
        default: return limpo(v.toString());
    }
}

void imprimir(const char* tabela, const char* mudanca, const std::vector<taxparams::ItemAlterado>& itens) {
    for (const taxparams::ItemAlterado& i : itens)
        for (const taxparams::CampoAlterado& c : i.campos)
            std::printf("%s\t%s\t%s\t%s\t%s\t%s\n", tabela, mudanca, i.codigo.c_str(), c.campo.c_str(),
                        maquina(c.antes).c_str(), maquina(c.depois).c_str());
}

std::string dia(const db::DateTime& d) { return d.date().toDisplay(); }

}  // namespace

int main(int argc, char** argv) {
    std::string arquivo, publicada, destino;
    bool aplicar = false, forcar = false;
    for (int i = 1; i < argc; ++i) {
        const std::string opcao = argv[i];
        if (opcao == "--help" || opcao == "-h") {
            std::printf("%s\n", kUso);
            return 0;
        }
        if (opcao == "--apply") {
            aplicar = true;
        } else if (opcao == "--force") {
            forcar = true;
        } else if (opcao == "--published" || opcao == "--db") {
            if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
            std::string& valor = opcao == "--db" ? destino : publicada;
            if (!valor.empty()) return falha("opção repetida " + opcao, 2);
            valor = argv[++i];
        } else if (opcao.rfind("-", 0) == 0) {
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        } else if (!arquivo.empty()) {
            return falha(std::string("um arquivo só; ") + kUso, 2);
        } else {
            arquivo = opcao;
        }
    }
    if (arquivo.empty()) return falha(std::string("falta o arquivo da tabela; ") + kUso, 2);
    if (forcar && !aplicar) return falha("--force só vale com --apply", 2);
    db::DateTime publicacao;
    if (!publicada.empty() && (publicada.size() != 10 || !db::DateTime::parse(publicada, publicacao)))
        return falha("data inválida (dd/mm/aaaa): " + publicada, 2);

    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return falha("não foi possível ler " + arquivo, 2);
    std::ostringstream conteudo;
    conteudo << in.rdbuf();

    taxparams::TabelaOficial tabela;
    try {
        tabela = taxparams::lerTabelaOficial(arquivo, conteudo.str());
    } catch (const taxparams::TabelaInvalida& e) {
        return falha(std::string("tabela recusada: ") + e.what(), 2);
    }
    if (!publicada.empty()) tabela.publicacao = publicacao;
    if (!tabela.publicacao)
        return falha("a tabela " + tabela.formato + " não traz a data de publicação: informe --published dd/mm/aaaa",
                     2);

    int status = 0;
    try {
        db::Handle* const base = launcher::openExistingSuiteDatabase(destino);
        db::Database dados(session::kDatabaseName);
        dados.attach(base);
        try {
            const taxparams::Revisao r = taxparams::revisarTabela(session::kDatabaseName, tabela, kRegrasListadas);
            std::printf("table\tchange\tcode\tfield\tbefore\tafter\n");
            const taxparams::Diferenca& d = r.diferenca;
            imprimir("CST", "added", d.cstsIncluidos);
            imprimir("CST", "ended", d.cstsEncerrados);
            imprimir("CST", "changed", d.cstsAlterados);
            imprimir("cClassTrib", "added", d.codigosIncluidos);
            imprimir("cClassTrib", "ended", d.codigosEncerrados);
            imprimir("cClassTrib", "changed", d.codigosAlterados);
            for (const taxparams::RegrasAfetadas& a : r.afetadas) {
                const char* tributo = a.tributo == taxparams::Tributo::IBS ? "IBS" : "CBS";
                std::printf("%s\taffected\t%s\t%s\t\t%lld\n", tributo, a.codigo.c_str(),
                            a.motivo == "encerrado" ? "ended" : "reduction", static_cast<long long>(a.quantidade));
                for (double k : a.regras)
                    std::printf("%s\trule\t%s\tid\t\t%s\n", tributo, a.codigo.c_str(), maquina(db::Variant(k)).c_str());
            }
            std::fflush(stdout);
            aviso(arquivo + ": tabela " + tabela.formato + " publicada em " + dia(r.publicacao) + ", " +
                  std::to_string(tabela.codigos.size()) + " cClassTrib" +
                  (r.ultima ? "; aplicada por último: " + r.ultima->origem + ", publicada em " +
                                  dia(r.ultima->publicacao) + ", aplicada em " + r.ultima->aplicacao.toDisplay() +
                                  " por " + r.ultima->usuario
                            : ""));
            const std::string resumo =
                std::to_string(d.codigosIncluidos.size()) + " incluídos, " +
                std::to_string(d.codigosEncerrados.size()) + " encerrados, " +
                std::to_string(d.codigosAlterados.size()) + " alterados; CST: " +
                std::to_string(d.cstsIncluidos.size()) + " incluídos, " + std::to_string(d.cstsEncerrados.size()) +
                " encerrados, " + std::to_string(d.cstsAlterados.size()) + " alterados; " +
                std::to_string(r.regrasAfetadas()) + " regras afetadas (mantidas como estão)";
            if (d.vazia()) {
                aviso("nada muda: o banco já tem esta tabela");
            } else if (!aplicar) {
                aviso(resumo + "; nada gravado (--apply aplica)");
            } else {
                switch (taxparams::aplicarTabela(session::kDatabaseName, r, forcar)) {
                    case taxparams::Aplicacao::Aplicada:
                        aviso(std::string("aplicada") + (r.maisAntiga() ? " (mais antiga, por --force)" : "") + ": " +
                              resumo);
                        break;
                    case taxparams::Aplicacao::NadaAMudar: aviso("nada muda: o banco já tem esta tabela"); break;
                    case taxparams::Aplicacao::MaisAntiga:
                        aviso("recusada: publicada em " + dia(r.publicacao) + ", antes da tabela aplicada por último (" +
                              dia(r.ultima->publicacao) + "); --force a aplica assim mesmo");
                        status = 3;
                        break;
                    case taxparams::Aplicacao::BancoMudou:
                        aviso("recusada: as tabelas do banco mudaram durante a revisão; execute de novo");
                        status = 1;
                        break;
                }
            }
        } catch (const taxparams::TabelaInvalida& e) {
            status = falha(std::string("tabela recusada: ") + e.what(), 2);
        }
        dados.close();
        db::Session::defaultSession().close(base);
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
    return status;
}
