// ./ibscbs tool history [--tax IBS|CBS] [--rule ID] [--since dd/mm/yyyy]
//     [--db sqlite:PATH|postgres:CONNINFO]
//
// The history of rules the database keeps (korva_fis.historico_parametros),
// oldest first, for scripts and auditors: a header line, then one
// tab-separated line per changed column of each history row:
//   history id, tax, rule, when (yyyy-mm-dd hh:mm:ss), who, operation
//   (INCLUSAO, ALTERACAO, EXCLUSAO, RESTAURACAO), restored from (the history id
//   of the deletion a RESTAURACAO brought back; else empty), column, before,
//   after.
// Values are as stored: numbers with a decimal point, dates as
// yyyy-mm-dd hh:mm:ss, empty for none. A history row with no column (an
// insert of an empty rule) still has one line, with the column empty.
// --rule needs --tax (keys are per tax). Default database: the launcher's
// SQLite file. Bad input: one line on standard error and exit status 2; a
// database failure: exit status 1.
#include "session/database_name.h"
#include "launcher/database.h"
#include "taxparams/historico.h"
#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/query.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <string>

namespace {

constexpr const char* kUso =
    "uso: ibscbs tool history [--tax IBS|CBS] [--rule ID] [--since dd/mm/aaaa] "
    "[--db sqlite:ARQUIVO|postgres:CONNINFO]";

int falha(const std::string& mensagem, int status) {
    std::fprintf(stderr, "ibscbs tool history: %s\n", mensagem.c_str());
    return status;
}

std::string limpo(std::string s) {
    for (char& c : s)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// A value as stored, for machines: numbers with a point and no exponent, dates ISO.
std::string maquina(const db::Variant& v) {
    switch (v.type()) {
        case db::Type::Null: return "";
        case db::Type::Date: return v.toDateTime().toIso();
        case db::Type::Int: return std::to_string(v.toInt());
        case db::Type::Float: {
            const double d = v.toDouble();
            if (d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.10f", d);
            std::string s = buf;
            while (!s.empty() && s.back() == '0') s.pop_back();
            if (!s.empty() && s.back() == '.') s.pop_back();
            return s;
        }
        default: return limpo(v.toString());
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
        if (opcao != "--tax" && opcao != "--rule" && opcao != "--since" && opcao != "--db")
            return falha("opção desconhecida " + opcao + "; " + kUso, 2);
        if (i + 1 >= argc) return falha("falta o valor de " + opcao + "; " + kUso, 2);
        if (a.count(opcao)) return falha("opção repetida " + opcao, 2);
        a[opcao] = argv[++i];
    }
    std::string tributo;
    if (a.count("--tax")) {
        tributo = a["--tax"];
        for (char& c : tributo)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (tributo != "IBS" && tributo != "CBS") return falha("tributo inválido (IBS ou CBS): " + a["--tax"], 2);
    }
    double regra = 0;
    if (a.count("--rule")) {
        const std::string& t = a["--rule"];
        bool ok = !t.empty() && t.size() <= 15;
        for (char c : t) ok = ok && c >= '0' && c <= '9';
        if (!ok || (regra = std::stod(t)) <= 0) return falha("número de regra inválido: " + t, 2);
        if (tributo.empty()) return falha("--rule precisa de --tax (as regras são numeradas por tributo)", 2);
    }
    db::DateTime desde;
    if (a.count("--since") && (a["--since"].size() != 10 || !db::DateTime::parse(a["--since"], desde)))
        return falha("data inválida (dd/mm/aaaa): " + a["--since"], 2);

    try {
        db::Handle* const base = launcher::openExistingSuiteDatabase(a["--db"]);
        db::Database dados(session::kDatabaseName);
        dados.attach(base);
        {
            db::Query q;
            q.setDatabase(&dados);
            std::optional<taxparams::Tributo> doTributo;
            if (!tributo.empty()) doTributo = tributo == "IBS" ? taxparams::Tributo::IBS : taxparams::Tributo::CBS;
            q.setSql(taxparams::sql::historico(doTributo, regra > 0, a.count("--since") > 0));
            if (regra > 0) q.paramByName("id_parametros").setAsFloat(regra);
            if (a.count("--since")) {
                db::Param& p = q.paramByName("desde");
                p.setDataType(db::Type::Date);
                p.setAsDateTime(desde.date());
            }
            q.open();
            std::printf("history\ttax\trule\twhen\twho\toperation\trestored_from\tcolumn\tbefore\tafter\n");
            for (const taxparams::Mudanca& m : taxparams::lerMudancas(q)) {
                const std::string cabeca =
                    std::to_string(m.id) + "\t" + (m.tributo == taxparams::Tributo::IBS ? "IBS" : "CBS") + "\t" +
                    maquina(db::Variant(m.idRegra)) + "\t" + m.data.toIso() + "\t" + limpo(m.usuario) + "\t" +
                    m.operacao + "\t" + (m.origem ? std::to_string(m.origem) : "");
                if (m.colunas.empty()) std::printf("%s\t\t\t\n", cabeca.c_str());
                for (const taxparams::MudancaDeColuna& c : m.colunas)
                    std::printf("%s\t%s\t%s\t%s\n", cabeca.c_str(), c.coluna->nome, maquina(c.antes).c_str(),
                                maquina(c.depois).c_str());
            }
        }
        dados.close();
        db::Session::defaultSession().close(base);
    } catch (const std::exception& e) {
        return falha(e.what(), 1);
    }
    return 0;
}
