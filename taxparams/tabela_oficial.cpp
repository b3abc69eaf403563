// The difference between an official table and the suite database's
// reference tables, the rules it touches, and its application.
#include "taxparams/tabela_oficial.h"

#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/error.h"
#include "platform/db/query.h"
#include "platform/db/session.h"

#include <cmath>
#include <map>

namespace taxparams {

namespace {

using db::Variant;

// Works out how an official table differs from the stored classifications and CSTs, counts the tax
// rules those changes touch, and writes the changes. A review reads the stored rows into an
// Estado, lets calcular compare them with the table in memory, and then counts rules by
// classification key. Applying repeats the reading and the calculation inside a transaction and
// writes only when the new difference has the same signature as the reviewed one, so what is
// written is what was shown. The Estado given to calcular must also go to escrever, which uses it
// to tell an insert from an update.
constexpr int64_t kUmDia = 86400;

// A classification as stored (or as the table makes it).
struct RegistroCodigo {
    // Stays 0 for a code that is not stored yet; escrever draws its key when it inserts the row.
    int64_t id = 0;
    std::string nome, cst;
    Variant tipo;  // text or Null
    // Percentages, held to four decimals on both the stored and the table side so that they can be
    // compared for equality.
    double pRedIBS = 0, pRedCBS = 0;
    std::string indRedutor = "N";
    Variant inicio, fim;
};

// Flags are kept as the integers 0 and 1, as the columns hold them, so they compare and bind
// without conversion.
struct RegistroCst {
    std::string descricao;
    int64_t monofasica = 0, redutor = 0, ativa = 1;
    Variant inicio, fim;
};

// A snapshot of the reference tables, keyed by code. It is read once per review or application,
// and both the comparison and the choice between insert and update rest on it.
struct Estado {
    std::map<std::string, RegistroCodigo> codigos;
    std::map<std::string, RegistroCst> csts;
    Variant inicioReforma;
};

// What the table makes of each code and CST, and the difference.
struct Calculo {
    // The difference is what people see and what the signature covers; the two maps below hold the
    // complete rows to write. An unchanged row appears in neither.
    Diferenca diferenca;
    std::map<std::string, RegistroCodigo> codigos;  // the rows to insert or update, by code
    std::map<std::string, RegistroCst> csts;
    // Keyed by code, so each code is counted once and the order is the same from one run to the
    // next.
    std::map<std::string, CodigoAfetado> afetados;  // by code
};

// Turns a missing database into a db::Error, so callers can use the reference without testing it.
db::Database& banco(const std::string& nome) {
    db::Database* d = db::Session::defaultSession().findDatabase(nome);
    if (!d) throw db::Error("Database '" + nome + "' not found");
    return *d;
}

// Drops the time of day, so that a stored date and a table date compare equal when they name the
// same day. Null stays Null, meaning no date.
Variant diaDe(const Variant& v) { return v.isNull() ? v : Variant(v.toDateTime().date()); }

// Rounds to four decimals: 33.33333 becomes 33.3333. Without the same rounding on both sides,
// binary noise in a double would show up as a changed reduction.
double quatroCasas(double v) { return std::round(v * 10000) / 10000; }

// Reads the three sources one after the other through a single query, which is closed before its
// SQL is replaced. Dates and percentages are normalised here, since calcular compares them by
// plain equality.
Estado lerEstado(db::Database& d) {
    Estado e;
    db::Query q;
    q.setDatabase(&d);
    q.setSql(sql::tabelaCClassTrib());
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        RegistroCodigo r;
        r.id = q.fieldByName("ID_CCLASSTRIB").asInteger();
        r.nome = q.fieldByName("NOME_CCLASS_TRIB").asString();
        r.cst = q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString();
        r.tipo = q.fieldByName("TIPO_ALIQUOTA").value();
        r.pRedIBS = quatroCasas(q.fieldByName("PREDIBS").asFloat());
        r.pRedCBS = quatroCasas(q.fieldByName("PREDCBS").asFloat());
        r.indRedutor = q.fieldByName("IND_REDUTORBC").asString();
        r.inicio = diaDe(q.fieldByName("DATA_INICIO_VIGENCIA").value());
        r.fim = diaDe(q.fieldByName("DATA_FIM_VIGENCIA").value());
        e.codigos[q.fieldByName("CCLASS_TRIB").asString()] = r;
    }
    q.close();
    q.setSql(sql::tabelaCST());
    q.open();
    for (q.first(); !q.eof(); q.next()) {
        RegistroCst r;
        r.descricao = q.fieldByName("DESCRICAO").asString();
        r.monofasica = q.fieldByName("TRIBUTACAO_MONOFASICA").asInteger();
        r.redutor = q.fieldByName("REDUTOR_BASE_CALCULO").asInteger();
        r.ativa = q.fieldByName("ATIVA").asInteger();
        r.inicio = diaDe(q.fieldByName("DATA_INICIO_VIGENCIA").value());
        r.fim = diaDe(q.fieldByName("DATA_FIM_VIGENCIA").value());
        e.csts[q.fieldByName("CODIGO_SIT_TRIBUTARIA_IBSCBS").asString()] = r;
    }
    q.close();
    q.setSql(sql::inicioReforma());
    q.open();
    // With no row the date stays Null, and calcular then leaves start dates as the table gives
    // them.
    if (!q.isEmpty()) e.inicioReforma = diaDe(q.fieldByName("INICIO_REFORMA_TRIBUTARIA").value());
    return e;
}

// Records a field only when its value differs, so an empty list means that the row needs no
// update.
void campo(std::vector<CampoAlterado>& campos, const char* nome, const Variant& antes, const Variant& depois) {
    if (!(antes == depois)) campos.push_back({nome, antes, depois});
}

// Makes an empty text and a Null the same thing, so that a column stored either way does not count
// as a change.
Variant textoOuNulo(const std::string& s) { return s.empty() ? Variant() : Variant(s); }

// Every field of a row, as "after" (an added code or CST).
std::vector<CampoAlterado> camposDoCodigo(const RegistroCodigo* antes, const RegistroCodigo& depois) {
    // Stands in for the missing old row so that the calls below can read `a` in both cases. Its
    // defaults, such as "N" and 0, are never reported as old values: for a new code the old side
    // is written as Null.
    const RegistroCodigo vazio;
    const RegistroCodigo& a = antes ? *antes : vazio;
    const bool novo = antes == nullptr;
    std::vector<CampoAlterado> c;
    const auto f = [&](const char* nome, const Variant& va, const Variant& vd) {
        // A new row lists what it will hold, leaving out Nulls. A reduction of 0 is not Null, so
        // it is listed too, although it equals the default.
        if (novo) {
            if (!vd.isNull()) c.push_back({nome, Variant(), vd});
        } else {
            campo(c, nome, va, vd);
        }
    };
    f("nome", textoOuNulo(a.nome), textoOuNulo(depois.nome));
    f("cst", textoOuNulo(a.cst), textoOuNulo(depois.cst));
    f("tipo_aliquota", a.tipo, depois.tipo);
    f("p_red_ibs", Variant(a.pRedIBS), Variant(depois.pRedIBS));
    f("p_red_cbs", Variant(a.pRedCBS), Variant(depois.pRedCBS));
    f("ind_redutorbc", textoOuNulo(a.indRedutor), textoOuNulo(depois.indRedutor));
    f("inicio", a.inicio, depois.inicio);
    f("fim", a.fim, depois.fim);
    return c;
}

// Works as camposDoCodigo does: a null `antes` means a new CST and lists its non-null fields,
// otherwise just the differences are listed. The field names must be keys of tituloDoCampo to get
// a readable title.
std::vector<CampoAlterado> camposDoCst(const RegistroCst* antes, const RegistroCst& depois) {
    const RegistroCst vazio;
    const RegistroCst& a = antes ? *antes : vazio;
    const bool novo = antes == nullptr;
    std::vector<CampoAlterado> c;
    const auto f = [&](const char* nome, const Variant& va, const Variant& vd) {
        if (novo) {
            if (!vd.isNull()) c.push_back({nome, Variant(), vd});
        } else {
            campo(c, nome, va, vd);
        }
    };
    f("descricao", textoOuNulo(a.descricao), textoOuNulo(depois.descricao));
    f("monofasica", Variant(a.monofasica), Variant(depois.monofasica));
    f("redutor_bc", Variant(a.redutor), Variant(depois.redutor));
    f("ativa", Variant(a.ativa), Variant(depois.ativa));
    f("inicio", a.inicio, depois.inicio);
    f("fim", a.fim, depois.fim);
    return c;
}

// Looks a field up by the short name given to it in camposDoCodigo; a name spelt differently there
// would simply read as unchanged.
bool mudou(const std::vector<CampoAlterado>& campos, const char* nome) {
    for (const CampoAlterado& c : campos)
        if (c.campo == nome) return true;
    return false;
}

// The end a code or CST missing from the table gets: the day before the
// publication, unless it already ends earlier (then it is left as it is).
bool encerrar(Variant& fim, const db::DateTime& vespera) {
    // An end equal to the day before also counts as already ended, so applying the same table
    // twice does not change the row again. With publication on 10 March, an end of 9 March or
    // earlier is kept, while 31 December or no end becomes 9 March. The return value tells whether
    // `fim` was changed.
    if (!fim.isNull() && fim.toDateTime() <= vespera) return false;
    fim = Variant(vespera);
    return true;
}

// Pure calculation: it reads the snapshot and the table and touches no database, so the same
// inputs give the same difference. CSTs go first because the base-reducer flag of each
// classification comes from its CST.
Calculo calcular(const Estado& e, const TabelaOficial& t, const db::DateTime& publicacao) {
    Calculo k;
    const db::DateTime vespera = publicacao.date().addSeconds(-kUmDia);

    // CSTs: only the JSON lists them; the TSV names them through its codes.
    std::map<std::string, int64_t> redutorDoCst;
    // Starts from the stored flags, so that a table without CSTs can still give each code its
    // flag. The CSTs of the table overwrite these entries below.
    for (const auto& [codigo, r] : e.csts) redutorDoCst[codigo] = r.redutor;
    if (t.temCsts) {
        std::map<std::string, bool> naTabela;
        for (const CstOficial& c : t.csts) {
            naTabela[c.codigo] = true;
            RegistroCst novo;
            const auto it = e.csts.find(c.codigo);
            // The portal's spelling names only a CST the suite does not have yet.
            novo.descricao = it == e.csts.end() ? c.descricao : it->second.descricao;
            novo.monofasica = c.monofasica ? 1 : 0;
            novo.redutor = c.redutorBC ? 1 : 0;
            novo.inicio = c.inicio;
            novo.fim = c.fim;
            // Active follows from the dates of the table: a CST is active exactly when the table
            // gives it no end.
            novo.ativa = c.fim.isNull() ? 1 : 0;
            redutorDoCst[c.codigo] = novo.redutor;
            ItemAlterado item{c.codigo, novo.descricao,
                              camposDoCst(it == e.csts.end() ? nullptr : &it->second, novo)};
            // Three outcomes: not stored means added, stored with differences means changed, and
            // stored without differences is skipped, so that no row is written for it.
            if (it == e.csts.end()) {
                k.diferenca.cstsIncluidos.push_back(std::move(item));
            } else if (!item.campos.empty()) {
                k.diferenca.cstsAlterados.push_back(std::move(item));
            } else {
                continue;
            }
            k.csts[c.codigo] = novo;
        }
        // Stored CSTs that the table does not list are ended and made inactive, not deleted.
        for (const auto& [codigo, r] : e.csts) {
            if (naTabela.count(codigo)) continue;
            RegistroCst novo = r;
            // Skips a CST that needs neither change. One that had already ended but is still
            // marked active goes on: it keeps its end date and becomes inactive.
            if (!encerrar(novo.fim, vespera) && r.ativa == 0) continue;
            novo.ativa = 0;
            k.diferenca.cstsEncerrados.push_back({codigo, r.descricao, camposDoCst(&r, novo)});
            k.csts[codigo] = novo;
        }
    } else {
        // Refuses the table before any code is compared, because a code whose CST is not stored
        // would have nothing to refer to and this format cannot supply the CST.
        for (const CodigoOficial& c : t.codigos)
            if (!e.csts.count(c.cst))
                throw TabelaInvalida(c.onde + ": CST " + c.cst +
                                     " não cadastrado; a tabela TSV não traz os CSTs (use a resposta JSON do portal)");
    }

    std::map<std::string, bool> naTabela;
    for (const CodigoOficial& c : t.codigos) {
        naTabela[c.codigo] = true;
        const auto it = e.codigos.find(c.codigo);
        const RegistroCodigo* antes = it == e.codigos.end() ? nullptr : &it->second;
        RegistroCodigo novo;
        // An existing code keeps its key, which is what the stored rules refer to.
        novo.id = antes ? antes->id : 0;
        // The stored name is kept unless the table brings its own name for the code; a new code
        // takes `c.nome` in either case.
        novo.nome = c.nomeDaTabela || !antes ? c.nome : antes->nome;
        novo.cst = c.cst;
        novo.tipo = textoOuNulo(c.tipoAliquota);
        novo.pRedIBS = quatroCasas(c.pRedIBS);
        novo.pRedCBS = quatroCasas(c.pRedCBS);
        // The flag is not read from the code itself: it is "S" when its CST reduces the base,
        // after the CSTs of the table have been taken into account.
        novo.indRedutor = redutorDoCst[c.cst] ? "S" : "N";
        // May be moved forward just below: a table start of 1 January 2025 with activation on 1
        // January 2026 is stored as 1 January 2026. If either date is Null, the start stays as
        // given.
        novo.inicio = c.inicio;
        // No reform rule is in force before the activation date.
        if (!novo.inicio.isNull() && !e.inicioReforma.isNull() &&
            novo.inicio.toDateTime() < e.inicioReforma.toDateTime())
            novo.inicio = e.inicioReforma;
        novo.fim = c.fim;
        ItemAlterado item{c.codigo, novo.nome, camposDoCodigo(antes, novo)};
        if (!antes) {
            k.diferenca.codigosIncluidos.push_back(std::move(item));
        } else if (!item.campos.empty()) {
            // True only when the validity gets shorter. No end becoming 31 December counts, and so
            // does 31 December becoming 30 June; a later end or a removed end does not, since
            // rules within the old validity remain covered.
            const bool termina = mudou(item.campos, "fim") && !novo.fim.isNull() &&
                                 (antes->fim.isNull() || novo.fim.toDateTime() < antes->fim.toDateTime());
            const bool reducao = mudou(item.campos, "p_red_ibs") || mudou(item.campos, "p_red_cbs");
            // Other changes, such as a new name, update the classification without marking its
            // rules as affected. When both conditions hold, the reason given is the ending.
            if (termina || reducao)
                k.afetados[c.codigo] = {c.codigo, antes->id, termina ? "encerrado" : "redução alterada"};
            k.diferenca.codigosAlterados.push_back(std::move(item));
        } else {
            // Skips the assignment after the branches, so escrever never sees an unchanged code.
            continue;
        }
        k.codigos[c.codigo] = novo;
    }
    // Codes missing from the table are ended like the CSTs above. Those that had already ended by
    // the day before are left out entirely, so their rules are not reported again.
    for (const auto& [codigo, r] : e.codigos) {
        if (naTabela.count(codigo)) continue;
        RegistroCodigo novo = r;
        if (!encerrar(novo.fim, vespera)) continue;
        k.diferenca.codigosEncerrados.push_back({codigo, r.nome, camposDoCodigo(&r, novo)});
        k.codigos[codigo] = novo;
        k.afetados[codigo] = {codigo, r.id, "encerrado"};
    }
    return k;
}

// Returns nothing when no application has been recorded yet, which differs from a record with
// empty fields.
std::optional<UltimaAtualizacao> ultimaAplicada(db::Database& d) {
    db::Query q;
    q.setDatabase(&d);
    q.setSql(sql::ultimaTabelaAplicada());
    q.open();
    if (q.isEmpty()) return std::nullopt;
    UltimaAtualizacao u;
    u.origem = q.fieldByName("ORIGEM").asString();
    u.publicacao = q.fieldByName("DATA_PUBLICACAO").asDateTime();
    u.hash = q.fieldByName("HASH_CONTEUDO").asString();
    u.usuario = q.fieldByName("USUARIO").asString();
    u.aplicacao = q.fieldByName("DATA_APLICACAO").asDateTime();
    return u;
}

// Fills `afetadas` from `codigosAfetados`, which must be set beforehand. The old result is cleared
// first, so the call can be repeated on the same review. Each code is counted separately for IBS
// and CBS, and a pair without rules gets no entry.
void contar(db::Database& d, Revisao& r, int listarRegras) {
    r.afetadas.clear();
    db::Query conta, lista;
    conta.setDatabase(&d);
    lista.setDatabase(&d);
    for (const CodigoAfetado& c : r.codigosAfetados)
        for (Tributo tributo : {Tributo::IBS, Tributo::CBS}) {
            conta.setSql(sql::contaRegrasDoCClassTrib(tributo));
            conta.paramByName("id_cclasstrib").setAsInteger(c.idCClassTrib);
            conta.open();
            const int64_t quantidade = conta.fieldByName("QUANTIDADE").asInteger();
            conta.close();
            if (quantidade == 0) continue;
            RegrasAfetadas a;
            a.tributo = tributo;
            a.codigo = c.codigo;
            a.motivo = c.motivo;
            a.quantidade = quantidade;
            // Zero or less asks for counts alone and spares the second query.
            if (listarRegras > 0) {
                // Only the first rows are read: the dataset reads in blocks.
                lista.setSql(sql::regrasDoCClassTrib(tributo));
                lista.paramByName("id_cclasstrib").setAsInteger(c.idCClassTrib);
                lista.open();
                // The limit applies to each code and tax, not to the whole review. With a limit of
                // 5 and 40 matching rules, `regras` gets 5 keys while `quantidade` still says 40.
                for (lista.first(); !lista.eof() && int(a.regras.size()) < listarRegras; lista.next())
                    a.regras.push_back(lista.fieldByName("ID_PARAMETROS").asFloat());
                lista.close();
            }
            r.afetadas.push_back(std::move(a));
        }
}

std::vector<CodigoAfetado> afetadosDe(const Calculo& k) {
    std::vector<CodigoAfetado> v;
    for (const auto& [codigo, a] : k.afetados) v.push_back(a);
    return v;
}

// The difference as one text, to see whether two reviews show the same.
std::string assinatura(const Diferenca& d) {
    std::string s;
    // The order of the lists is fixed and each begins with a bar, so an item that moves from one
    // list to another changes the text. Old values are included as well, so a stored value changed
    // since the review is noticed even when the new value is the same.
    for (const auto* lista : {&d.codigosIncluidos, &d.codigosEncerrados, &d.codigosAlterados, &d.cstsIncluidos,
                              &d.cstsEncerrados, &d.cstsAlterados}) {
        s += "|";
        for (const ItemAlterado& i : *lista) {
            s += i.codigo + "{";
            for (const CampoAlterado& c : i.campos)
                s += c.campo + "=" + c.antes.toString() + ">" + c.depois.toString() + ";";
            s += "}";
        }
    }
    return s;
}

// Writes the rows calcular selected and neither commits nor rolls back; the caller owns the
// transaction. An exception midway leaves earlier writes for the caller to undo.
void escrever(db::Database& d, const Calculo& k, const Estado& e) {
    db::Query q;
    q.setDatabase(&d);
    // Sets the parameter type before the value, so that a Null is still bound as a date.
    const auto setDate = [&](const char* nome, const Variant& v) {
        db::Param& p = q.paramByName(nome);
        p.setDataType(db::Type::Date);
        if (v.isNull()) p.clear();
        else p.setAsDateTime(v.toDateTime());
    };
    // CSTs first: classifications refer to them.
    for (const auto& [codigo, r] : k.csts) {
        q.setSql(e.csts.count(codigo) ? sql::alteraCST() : sql::insereCST());
        q.paramByName("codigo_sit_tributaria_ibscbs").setAsString(codigo);
        q.paramByName("descricao").setAsString(r.descricao);
        q.paramByName("tributacao_monofasica").setAsInteger(r.monofasica);
        q.paramByName("redutor_base_calculo").setAsInteger(r.redutor);
        q.paramByName("ativa").setAsInteger(r.ativa);
        setDate("data_inicio_vigencia", r.inicio);
        setDate("data_fim_vigencia", r.fim);
        // Exactly one row must be written. An update that matches nothing, for instance, raises an
        // error instead of passing unnoticed.
        if (q.execSQL() != 1) throw db::Error("Update failed");
    }
    // Highest key in use. The counter is raised before each use, so with 120 stored the first new
    // code gets 121 and the next 122.
    int64_t proximo = 0;
    {
        db::Query maior;
        maior.setDatabase(&d);
        maior.setSql(sql::maiorIdCClassTrib());
        maior.open();
        proximo = maior.fieldByName("MAIOR").asInteger();
    }
    for (const auto& [codigo, r] : k.codigos) {
        const bool novo = !e.codigos.count(codigo);
        q.setSql(novo ? sql::insereCClassTrib() : sql::alteraCClassTrib());
        // Keys are given to new codes alone; an update is bound by the code and does not receive
        // `id_cclasstrib`.
        if (novo) q.paramByName("id_cclasstrib").setAsInteger(++proximo);
        q.paramByName("cclass_trib").setAsString(codigo);
        q.paramByName("nome_cclass_trib").setAsString(r.nome);
        q.paramByName("codigo_sit_tributaria_ibscbs").setAsString(r.cst);
        // A missing type is bound as a Null of type text, not as an empty text.
        if (r.tipo.isNull()) {
            q.paramByName("tipo_aliquota").setDataType(db::Type::Text);
            q.paramByName("tipo_aliquota").clear();
        } else {
            q.paramByName("tipo_aliquota").setAsString(r.tipo.toString());
        }
        q.paramByName("predibs").setAsFloat(r.pRedIBS);
        q.paramByName("predcbs").setAsFloat(r.pRedCBS);
        q.paramByName("ind_redutorbc").setAsString(r.indRedutor);
        setDate("data_inicio_vigencia", r.inicio);
        setDate("data_fim_vigencia", r.fim);
        if (q.execSQL() != 1) throw db::Error("Update failed");
    }
}

}  // namespace

// Decides whether there is anything to apply: one entry in one of the six lists is enough to make
// it false.
bool Diferenca::vazia() const {
    return codigosIncluidos.empty() && codigosEncerrados.empty() && codigosAlterados.empty() &&
           cstsIncluidos.empty() && cstsEncerrados.empty() && cstsAlterados.empty();
}

// Adds the full counts, not the listed keys, so the total does not depend on how many rules the
// review was asked to list. A rule is counted under the tax and code it belongs to.
int64_t Revisao::regrasAfetadas() const {
    int64_t n = 0;
    for (const RegrasAfetadas& a : afetadas) n += a.quantidade;
    return n;
}

Revisao revisarTabela(const std::string& databaseName, const TabelaOficial& tabela, int listarRegras) {
    // The publication date sets the day on which missing codes end, so a review without one is
    // refused before the database is read.
    if (!tabela.publicacao)
        throw std::invalid_argument("revisarTabela: the table has no publication date; the caller must set one");
    db::Database& d = banco(databaseName);
    Revisao r;
    r.tabela = tabela;
    r.publicacao = tabela.publicacao->date();
    const Estado e = lerEstado(d);
    const Calculo k = calcular(e, tabela, r.publicacao);
    r.diferenca = k.diferenca;
    // Must come before contar, which takes its list of codes from here.
    r.codigosAfetados = afetadosDe(k);
    r.ultima = ultimaAplicada(d);
    contar(d, r, listarRegras);
    return r;
}

// Counts again from the codes already in the review, without comparing the tables again. It
// replaces `afetadas` and leaves the difference as it was.
void contarRegrasAfetadas(const std::string& databaseName, Revisao& revisao, int listarRegras) {
    contar(banco(databaseName), revisao, listarRegras);
}

// Expected outcomes come back as a value, while database errors and an invalid table are thrown.
// In neither case does a transaction opened here stay open.
Aplicacao aplicarTabela(const std::string& databaseName, const Revisao& revisao, bool insistir) {
    // Returns before a transaction is opened, so a table that changes nothing leaves no
    // application record either.
    if (revisao.diferenca.vazia()) return Aplicacao::NadaAMudar;
    if (revisao.maisAntiga() && !insistir) return Aplicacao::MaisAntiga;
    db::Database& d = banco(databaseName);
    // When the caller already has a transaction open, this function works inside it and leaves
    // both commit and rollback to the caller.
    const bool propria = !d.inTransaction();
    if (propria) d.startTransaction();
    try {
        // Reads again because the database may have changed since the review was shown.
        const Estado e = lerEstado(d);
        const Calculo k = calcular(e, revisao.tabela, revisao.publicacao);
        Revisao agora;
        agora.codigosAfetados = afetadosDe(k);
        // Counted before the writes, with a limit of 0 because the record needs just the total.
        contar(d, agora, 0);
        // Any change in the difference stops the run before the first write, so the user can
        // review it again. In a transaction of the caller, nothing has been written and it remains
        // open.
        if (assinatura(k.diferenca) != assinatura(revisao.diferenca)) {
            if (propria) d.rollback();
            return Aplicacao::BancoMudou;
        }
        // Writes the rows calculated now, not those of the review; the equal signatures show that
        // both describe the same changes.
        escrever(d, k, e);
        db::Query q;
        q.setDatabase(&d);
        q.setSql(sql::registraTabelaAplicada());
        // Keeps at most the first 500 bytes of the origin.
        q.paramByName("origem").setAsString(revisao.tabela.origem.substr(0, 500));
        q.paramByName("formato").setAsString(revisao.tabela.formato);
        q.paramByName("data_publicacao").setDataType(db::Type::Date);
        q.paramByName("data_publicacao").setAsDateTime(revisao.publicacao);
        q.paramByName("hash_conteudo").setAsString(revisao.tabela.hash);
        const Diferenca& f = k.diferenca;
        q.paramByName("codigos_incluidos").setAsInteger(int64_t(f.codigosIncluidos.size()));
        q.paramByName("codigos_encerrados").setAsInteger(int64_t(f.codigosEncerrados.size()));
        q.paramByName("codigos_alterados").setAsInteger(int64_t(f.codigosAlterados.size()));
        q.paramByName("csts_incluidos").setAsInteger(int64_t(f.cstsIncluidos.size()));
        q.paramByName("csts_encerrados").setAsInteger(int64_t(f.cstsEncerrados.size()));
        q.paramByName("csts_alterados").setAsInteger(int64_t(f.cstsAlterados.size()));
        q.paramByName("regras_afetadas").setAsInteger(agora.regrasAfetadas());
        // An older table gets this far only when the caller insisted, so being older is enough to
        // record the insistence.
        q.paramByName("insistida").setAsInteger(revisao.maisAntiga() ? 1 : 0);
        q.execSQL();
        if (propria) d.commit();
    } catch (...) {
        // The transaction may already be over when the exception arrives, so it is tested before
        // the rollback. The exception then goes on to the caller unchanged.
        if (propria && d.inTransaction()) d.rollback();
        throw;
    }
    return Aplicacao::Aplicada;
}

std::string tituloDoCampo(const std::string& campo) {
    static const std::map<std::string, std::string> titulos = {
        {"nome", "Nome"},
        {"cst", "CST"},
        {"tipo_aliquota", "Tipo de alíquota"},
        {"p_red_ibs", "pRedIBS (%)"},
        {"p_red_cbs", "pRedCBS (%)"},
        {"ind_redutorbc", "Redutor de base"},
        {"inicio", "Início da vigência"},
        {"fim", "Fim da vigência"},
        {"descricao", "Descrição"},
        {"monofasica", "Monofásica"},
        {"redutor_bc", "Redutor de base"},
        {"ativa", "Ativa"},
    };
    // A field without a title is shown under its own short name, so a field added later still
    // appears.
    const auto it = titulos.find(campo);
    return it == titulos.end() ? campo : it->second;
}

}  // namespace taxparams
