// The suite's packages on SQLite: scalar functions named schema__package__member,
// as the engine spells package calls there. Package state (current company,
// enabled roles, national-language values, pending accounting inconsistencies)
// belongs to one connection, like package variables to one Oracle session, and
// survives rollbacks like them. The functions reach the database through the
// same connection, inside the statement that called them.
#include "suitedb/suitedb.h"

#include "suitedb/native.h"
#include "suitedb/password.h"

#include "platform/db/error.h"

#include <cctype>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stdexcept>

namespace suitedb {

namespace {

using db::Variant;
using Args = std::span<const Variant>;

struct PendingInconsistency {
    Variant empresa, data, chave, especie, documento, descricao;
};

struct PackageState {
    explicit PackageState(db::Connection& c) : conn(c) {}
    db::Connection& conn;
    Variant empresa;
    std::set<std::string> roles;
    std::map<std::string, std::string> nls;
    std::vector<PendingInconsistency> pending;
    std::map<std::string, std::regex> regexes;  // compiled captures of the message table
};

std::string upper(std::string s) {
    for (char& ch : s) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// SYSDATE: the local clock to the second plus the server's clock offset. A
// database without the settings table (not a suite database) keeps the plain clock.
Variant sysdate(PackageState& st) {
    const db::DateTime now = db::DateTime::now();
    int64_t offset = 0;
    try {
        offset = scalar(st.conn, "SELECT deslocamento_relogio FROM korva__configuracao_servidor WHERE id_configuracao = 1")
                     .toInt();
    } catch (const db::Error&) {
    }
    return Variant(db::DateTime{now.msecs - now.msecs % 1000}.addSeconds(offset));
}

Variant setEmpresa(PackageState& st, Args a) {
    // Oracle converts the argument to NUMBER: a text that is no number is a conversion error.
    st.empresa = a[0].isNull() ? Variant() : Variant(static_cast<long long>(std::llround(a[0].toDouble())));
    return {};
}

Variant setNls(PackageState& st) {
    st.nls = {{"NLS_LANGUAGE", "BRAZILIAN PORTUGUESE"},
              {"NLS_TERRITORY", "BRAZIL"},
              {"NLS_DATE_FORMAT", "DD/MM/YYYY"},
              {"NLS_NUMERIC_CHARACTERS", ",."}};
    return {};
}

Variant getNls(PackageState& st, Args a) {
    auto it = st.nls.find(upper(a[0].toString()));
    return it == st.nls.end() ? Variant() : Variant(it->second);
}

Variant setRole(PackageState& st, Args a) {
    const std::string role = upper(a[0].toString());
    auto found = rows(st.conn, "SELECT iteracoes, sal, hash_senha FROM korva__role_senha WHERE role = ?1", {role});
    if (found.empty()) throw db::Error("ORA-01919: a role " + role + " não existe");
    const PasswordHash stored{int(found[0][0].toInt()), found[0][1].toString(), found[0][2].toString()};
    if (a[1].isNull() || !verifyPassword(a[1].toString(), stored))
        throw db::Error("ORA-01979: senha ausente ou inválida para a role " + role);
    st.roles.insert(role);
    return {};
}

Variant roleHabilitada(PackageState& st, Args a) {
    return Variant(st.roles.count(upper(a[0].toString())) ? 1 : 0);
}

// First row of the message table whose pattern matches (LIKE: ASCII without
// case, as the PostgreSQL package's ILIKE for these patterns) and whose
// capture, when it has one, finds its group; else the text itself.
Variant mensagemErro(PackageState& st, Args a) {
    if (a[0].isNull()) return {};
    const std::string text = a[0].toString();
    for (auto& row : rows(st.conn,
                          "SELECT captura, mensagem FROM korva__mensagem_erro WHERE ?1 LIKE padrao ORDER BY ordem",
                          {text})) {
        if (row[0].isNull()) return row[1];
        const std::string pattern = row[0].toString();
        auto it = st.regexes.find(pattern);
        if (it == st.regexes.end()) it = st.regexes.emplace(pattern, std::regex(pattern)).first;
        std::smatch m;
        if (std::regex_search(text, m, it->second) && m.size() > 1 && m[1].matched) {
            std::string msg = row[1].toString();
            const size_t at = msg.find("%s");
            if (at != std::string::npos) msg.replace(at, 2, upper(m[1].str()));
            return Variant(msg);
        }
    }
    return Variant(text);
}

Variant registraInconsistencia(PackageState& st, Args a) {
    PendingInconsistency p{a[0], a[1], a[2], a[3], a[4], a[5]};
    if (p.empresa.isNull() || p.descricao.isNull())
        throw db::Error("registra_inconsistencia: empresa e descrição do erro são obrigatórias");
    if (p.data.isNull()) p.data = sysdate(st);
    st.pending.push_back(std::move(p));
    return {};
}

Variant processaContabilizacao(PackageState& st) {
    if (!st.pending.empty())
        throw db::Error("CTB_ONLINE: a contabilização on-line encontrou " + std::to_string(st.pending.size()) +
                        " inconsistência(s)");
    return {};
}

Variant gravaInconsistencia(PackageState& st) {
    BulkInsert ins(st.conn, "korva_fis.inconsistencia_contabilizacao",
                   {"codigo_empresa", "data", "chave", "especie", "documento", "descricao_erro"});
    for (const auto& p : st.pending) ins.add({p.empresa, p.data, p.chave, p.especie, p.documento, p.descricao});
    ins.flush();
    return {};
}

}  // namespace

void installSqliteFunctions(db::Connection& c) {
    if (!isSqlite(c)) throw std::invalid_argument("installSqliteFunctions: not an SQLite connection");
    auto st = std::make_shared<PackageState>(c);
    auto add = [&](const std::string& name, int argc, bool deterministic, auto fn) {
        c.createFunction(name, argc, deterministic, [st, fn](Args a) { return fn(*st, a); });
    };
    // Deterministic: SQLite then reads the clock once per statement, as Oracle does.
    add("sysdate", 0, true, [](PackageState& s, Args) { return sysdate(s); });
    add("korva__pkg_korva__set_empresa", 1, false, setEmpresa);
    add("korva__pkg_korva__get_empresa", 0, false, [](PackageState& s, Args) { return s.empresa; });
    add("korva__set_nls_parameters", 0, false, [](PackageState& s, Args) { return setNls(s); });
    add("korva__pkg_korva__get_nls", 1, false, getNls);
    add("korva__pkg_korva__set_role", 2, false, setRole);
    add("korva__pkg_korva__role_habilitada", 1, false, roleHabilitada);
    add("korva__pkg_erro__mensagem_erro", 1, false, mensagemErro);
    // A trigger's refusal with a text it composes (RAISE takes only a literal).
    add("korva_fis__recusa", 1, false, [](PackageState&, Args a) -> Variant { throw db::Error(a[0].toString()); });
    const std::string pkg = "korva_fis__pkg_inconsistencia_contabil__";
    add(pkg + "registra_inconsistencia", 6, false, registraInconsistencia);
    add(pkg + "processa_contabilizacao", 0, false, [](PackageState& s, Args) { return processaContabilizacao(s); });
    add(pkg + "grava_inconsistencia", 0, false, [](PackageState& s, Args) { return gravaInconsistencia(s); });
    add(pkg + "zera_inconsistencia", 0, false, [](PackageState& s, Args) {
        s.pending.clear();
        return Variant();
    });
    // The session hand-over table: private to this connection, gone when it closes.
    c.executeScript(
        "CREATE TEMP TABLE IF NOT EXISTS korva__korva_session ("
        "name VARCHAR(100) NOT NULL, c_value VARCHAR(4000), n_value NUMERIC)");
}

void registerSqliteFunctions() {
    static std::once_flag once;
    std::call_once(once, [] { db::addConnectHook("sqlite", installSqliteFunctions); });
}

}  // namespace suitedb
