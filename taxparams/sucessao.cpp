/*
 * Replaces tax rules from a given day on: each old rule is closed the day before, and a copy with
 * a new key runs from that day to the old rule's end, with its rates kept, recalculated or given
 * anew. Callers read the rules by key or by filter, may ask which ones would be refused, and pass
 * them to the run, which checks, closes, draws keys and inserts in one transaction of its own.
 * Column values travel as plain vectors in the order of the tax's column list, and that shared
 * order ties reading, copying and inserting together.
 */
#include "taxparams/sucessao.h"

#include "taxparams/conflitos.h"
#include "taxparams/statements.h"

#include "platform/db/database.h"
#include "platform/db/dialect.h"
#include "platform/db/error.h"
#include "platform/db/query.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace taxparams {

namespace {

// One day in milliseconds (24 * 60 * 60 * 1000), taken from a date without time to get the day
// before.
constexpr int64_t kDiaEmMs = 86400000;

// The position of a column in the tax's list, which is also its position in RegraVigente::colunas.
// A name the list lacks gives the list's size, one past the end, so ask only for columns this tax
// has.
int coluna(Tributo t, const char* nome) {
    const auto& cs = sql::colunasDaRegra(t);
    return int(std::find(cs.begin(), cs.end(), nome) - cs.begin());
}

// Keys are held as doubles; "%.0f" writes them whole, so 12345678 never turns into 1.23457e+07 in
// a message.
std::string textoDoNumero(double id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", id);
    return buf;
}

// A null, and a number Decimal cannot take, both become a default Decimal, so the rate formulas
// need no null case.
Decimal decimal(const db::Variant& v) {
    return v.isNull() ? Decimal() : Decimal::deDouble(v.toDouble()).value_or(Decimal());
}

// Goes through the text with all the decimal places the value has, so nothing is rounded off
// before the conversion to double.
double numero(const Decimal& d) { return std::strtod(d.texto(d.casas(), '.', 0).c_str(), nullptr); }

// The reduction is a percentage: a rate of 10 with a reduction of 60 gives |10 - 10 * 0.6| = 4.
// This is the formula of sql::aliquotaEfetiva, worked out here without a round trip to the
// database.
Decimal efetiva(const Decimal& aliquota, const Decimal& reducao) {
    return (aliquota - aliquota * reducao.dividido100()).absoluto();
}

std::optional<db::DateTime> dia(const db::Variant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDateTime();
}

// The rows of an open query as rules of the tax.
std::vector<RegraVigente> regrasDe(db::Query& q, Tributo t) {
    q.fetchAll();
    const auto& nomes = sql::colunasDaRegra(t);
    // Field positions are looked up once, by upper-case name, in the order of colunasDaRegra. That
    // keeps colunas aligned with coluna() whatever order the statement selects its fields in.
    std::vector<int> indices;
    for (const std::string& n : nomes) {
        std::string upper = n;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        indices.push_back(q.fieldIndex(upper));
    }
    const int id = q.fieldIndex("ID_PARAMETROS"), reducao = q.fieldIndex("REDUCAO_CLASSIFICACAO");
    const int nivel = coluna(t, "nivel"), inicio = coluna(t, "data_inicial_vigencia"),
              fim = coluna(t, "data_final_vigencia");
    std::vector<RegraVigente> out;
    out.reserve(size_t(q.loadedCount()));
    for (int r = 0; r < q.loadedCount(); ++r) {
        RegraVigente regra;
        regra.id = q.valueAt(r, id).toDouble();
        regra.colunas.reserve(indices.size());
        for (int i : indices) regra.colunas.push_back(q.valueAt(r, i));
        // A rule without a level is read as level 0. A missing start or end stays empty and means
        // unbounded on that side.
        regra.nivel = regra.colunas[size_t(nivel)].isNull() ? 0 : regra.colunas[size_t(nivel)].toInt();
        regra.inicio = dia(regra.colunas[size_t(inicio)]);
        regra.fim = dia(regra.colunas[size_t(fim)]);
        // Left empty when the rule's classification is missing; regrasRecusadas relies on this to
        // refuse a recalculation.
        if (!q.valueAt(r, reducao).isNull()) regra.reducaoDaClassificacao = q.valueAt(r, reducao).toDouble();
        out.push_back(std::move(regra));
    }
    return out;
}

// Binds :id_1 to :id_<n> with the keys from `de` (the last one repeated to fill the list).
void ligarChaves(db::Query& q, const std::vector<double>& chaves, size_t de) {
    // The statement has a fixed number of key parameters, so each one needs a value. With 501 keys
    // and de = 500, every parameter gets the last key, and the repeats add no rows. The key list
    // must not be empty, since its last element is the filler.
    for (int i = 0; i < sql::kChavesPorLeitura; ++i) {
        const size_t k = std::min(de + size_t(i), chaves.size() - 1);
        q.paramByName("id_" + std::to_string(i + 1)).setAsFloat(chaves[k]);
    }
}

// One statement run once per row of values (given in the order of `nomes`),
// sent together where the driver gains by it. Returns the rows each run touched.
std::vector<int64_t> executarParaCada(db::Database& base, const sql::Lines& texto, const std::vector<std::string>& nomes,
                                      const std::vector<std::vector<db::Variant>>& linhas) {
    std::string oracle;
    for (const std::string& l : texto) oracle += l + "\n";
    db::Connection& c = base.connection();
    const auto rw = db::rewrite(oracle, c.dialect());
    // executeMany takes a single SQL text with one set of arguments per row, so a block or a text
    // that splits into several statements cannot be sent this way.
    if (rw->isBlock || rw->statements.size() != 1) throw db::Error("executarParaCada: one plain statement expected");
    // Where each parameter's value sits in a row.
    std::vector<size_t> deNome;
    // The rewritten names are compared in upper case. A parameter without a value stops the run
    // before anything is sent, while a name in `nomes` that the statement does not use is simply
    // ignored.
    for (const std::string& n : rw->names) {
        size_t i = 0;
        while (i < nomes.size()) {
            std::string upper = nomes[i];
            for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
            if (upper == n) break;
            ++i;
        }
        if (i == nomes.size()) throw db::Error("No value for parameter '" + n + "'");
        deNome.push_back(i);
    }
    const db::RewrittenStatement& st = rw->statements.front();
    std::vector<std::vector<db::Variant>> args;
    args.reserve(linhas.size());
    for (const auto& linha : linhas) {
        std::vector<db::Variant> a;
        a.reserve(st.paramSlots.size());
        // paramSlots lists, for each placeholder in the rewritten SQL, which name it stands for. A
        // name used twice in the statement therefore gets the same value in both places.
        for (int slot : st.paramSlots) {
            const db::Variant& v = linha[deNome[size_t(slot)]];
            // An empty text is null, as everywhere in the suite's database.
            a.push_back(v.type() == db::Type::Text && v.toString().empty() ? db::Variant() : v);
        }
        args.push_back(std::move(a));
    }
    return c.executeMany(st.sql, args);
}

std::string textoDia(db::DateTime d) { return d.date().toDisplay(); }

}  // namespace

// what() carries the rule's key for display, while `motivo` keeps the bare reason, so suceder can
// pass on the reason of a Recusa without repeating the key.
SucessaoRecusada::SucessaoRecusada(double r, const std::string& m)
    : std::runtime_error("regra " + textoDoNumero(r) + ": " + m), regra(r), motivo(m) {}

std::vector<RegraVigente> lerRegrasPorChave(db::Database& base, Tributo tributo, const std::vector<double>& chaves) {
    // Sorted and without repeats, so each rule comes back once, and since every read is ordered by
    // key the joined result is too. 1200 distinct keys take three reads: 500, 500, and 200 padded
    // to 500.
    std::vector<double> ordenadas = chaves;
    std::sort(ordenadas.begin(), ordenadas.end());
    ordenadas.erase(std::unique(ordenadas.begin(), ordenadas.end()), ordenadas.end());
    std::vector<RegraVigente> out;
    if (ordenadas.empty()) return out;
    db::Query q;
    q.setDatabase(&base);
    q.setSql(sql::regrasParaSucessao(tributo));
    for (size_t de = 0; de < ordenadas.size(); de += sql::kChavesPorLeitura) {
        q.close();
        ligarChaves(q, ordenadas, de);
        q.open();
        for (RegraVigente& r : regrasDe(q, tributo)) out.push_back(std::move(r));
    }
    return out;
}

std::vector<RegraVigente> lerRegrasEmVigor(db::Database& base, Tributo tributo, const FiltroDeRegras& f,
                                           db::DateTime dia) {
    db::Query q;
    q.setDatabase(&base);
    // The flags decide which parameters the text contains, so each must match the binding of the
    // same filter below.
    q.setSql(sql::regrasEmVigor(tributo, f.nivel.has_value(), f.uf.has_value(), f.municipio.has_value(),
                                f.cnae.has_value(), f.classificacao.has_value()));
    db::Param& vespera = q.paramByName("vespera");
    vespera.setDataType(db::Type::Date);
    // The day before `dia` is what counts. For 01/01/2027 the rules in force on 31/12/2026 are
    // read, including one that ends that very day, which regrasRecusadas then refuses because
    // nothing is left to succeed.
    vespera.setAsDateTime(db::DateTime{dia.date().msecs - kDiaEmMs});
    if (f.nivel) q.paramByName("nivel").setAsInteger(*f.nivel);
    if (f.uf) q.paramByName("uf_destino").setAsString(*f.uf);
    if (f.municipio) q.paramByName("municipio_destino").setAsFloat(*f.municipio);
    if (f.cnae) q.paramByName("id_cnae").setAsFloat(*f.cnae);
    if (f.classificacao) q.paramByName("id_classificacao_fiscal").setAsFloat(*f.classificacao);
    q.open();
    return regrasDe(q, tributo);
}

// Gives at most one reason per rule, the first that applies, in the order of `regras`. An empty
// result means that these tests stop none of them; conflicts with stored rules are looked for only
// in suceder.
std::vector<Recusa> regrasRecusadas(const std::vector<RegraVigente>& regras, db::DateTime dia, ModoAliquotas modo) {
    const db::DateTime d = dia.date();
    std::vector<Recusa> out;
    for (const RegraVigente& r : regras) {
        // A start on the day itself is refused too: closed the day before, the old rule would end
        // before it began. An end on the day itself passes, and the successor then lasts one day.
        if (r.inicio && r.inicio->date() >= d)
            out.push_back({r.id, "começa em " + textoDia(*r.inicio) + ", não antes de " + textoDia(d)});
        else if (r.fim && r.fim->date() < d)
            out.push_back({r.id, "termina em " + textoDia(*r.fim) + ", antes de " + textoDia(d)});
        else if (modo == ModoAliquotas::Recalculadas && !r.reducaoDaClassificacao)
            out.push_back({r.id, "a sua Classificação Tributária não está cadastrada"});
    }
    return out;
}

// Builds the row from a copy of the old one, so a column not set here carries over unchanged. It
// touches no database, and the same arguments give the same row.
std::vector<db::Variant> regraSucessora(Tributo t, const RegraVigente& antiga, const PedidoDeSucessao& pedido,
                                        const std::string& usuario, db::DateTime agora) {
    std::vector<db::Variant> v = antiga.colunas;
    const auto em = [&](const char* nome) -> db::Variant& { return v[size_t(coluna(t, nome))]; };
    // The key is the first column. This 0 only holds its place until suceder puts in the key drawn
    // from the sequence.
    v[0] = db::Variant(0.0);
    em("usuario_criacao") = db::Variant(usuario);
    em("data_criacao") = db::Variant(agora);
    em("usuario_alteracao") = db::Variant();
    em("data_alteracao") = db::Variant();
    em("data_inicial_vigencia") = db::Variant(pedido.dia.date());
    // data_final_vigencia stays: the new rule ends when the old one ended.

    const NovasAliquotas& a = pedido.aliquotas;
    // With the rates kept, the effective rates and totals are copied as stored too, not worked out
    // again.
    if (a.modo == ModoAliquotas::Mantidas) return v;
    // Only a recalculation takes the classification's present reduction; otherwise the rule's own
    // stays, even when new rates are given.
    const Decimal reducao = a.modo == ModoAliquotas::Recalculadas && antiga.reducaoDaClassificacao
                                ? decimal(db::Variant(*antiga.reducaoDaClassificacao))
                                : decimal(em("aliquota_reducao"));
    em("aliquota_reducao") = db::Variant(numero(reducao));
    if (t == Tributo::IBS) {
        const bool informadas = a.modo == ModoAliquotas::Informadas;
        const Decimal uf = informadas ? a.uf : decimal(em("aliquota_uf"));
        const Decimal municipio = informadas ? a.municipio : decimal(em("aliquota_municipio"));
        // Example with state rate 10, municipal rate 5 and reduction 60: the total is 15, the
        // effective rates are 4 and 2, and the effective total is 6, summed from the two effective
        // rates.
        const Decimal ufEfetiva = efetiva(uf, reducao), municipioEfetiva = efetiva(municipio, reducao);
        em("aliquota_uf") = db::Variant(numero(uf));
        em("aliquota_municipio") = db::Variant(numero(municipio));
        em("aliquota_total") = db::Variant(numero((uf + municipio).absoluto()));
        em("aliquota_uf_efetiva") = db::Variant(numero(ufEfetiva));
        em("aliquota_municipio_efetiva") = db::Variant(numero(municipioEfetiva));
        em("aliquota_total_efetiva") = db::Variant(numero((ufEfetiva + municipioEfetiva).absoluto()));
    } else {
        const Decimal aliquota = a.modo == ModoAliquotas::Informadas ? a.aliquota : decimal(em("aliquota"));
        em("aliquota") = db::Variant(numero(aliquota));
        em("aliquota_efetiva") = db::Variant(numero(efetiva(aliquota, reducao)));
    }
    return v;
}

// Succeeds all the given rules or none: any refusal or database error throws, and the open
// transaction is rolled back on the way out. Each rule should appear once in `regras`, because new
// keys are looked up by old key.
std::vector<Sucessao> suceder(db::Database& base, const PedidoDeSucessao& pedido,
                              const std::vector<RegraVigente>& regras) {
    const Tributo t = pedido.tributo;
    std::vector<Sucessao> out;
    if (regras.empty()) return out;
    if (const std::vector<Recusa> recusas = regrasRecusadas(regras, pedido.dia, pedido.aliquotas.modo); !recusas.empty())
        throw SucessaoRecusada(recusas.front().id, recusas.front().motivo);
    // The run commits or rolls back by itself, which would also settle a caller's pending work. A
    // simulation writes nothing, so it may run inside an open transaction.
    if (!pedido.simular && base.inTransaction())
        throw db::Error("A sucessão de regras precisa de uma transação só sua; há outra aberta.");

    const db::DateTime dia = pedido.dia.date(), vespera{dia.msecs - kDiaEmMs};
    std::unordered_set<double> sucedidas;
    for (const RegraVigente& r : regras) sucedidas.insert(r.id);

    // Rolls back on any exit before the commit, including exceptions. The catch matters because a
    // destructor that throws while another exception is unwinding ends the program.
    struct Transacao {
        db::Database& base;
        bool aberta = false;
        ~Transacao() {
            if (aberta && base.inTransaction()) {
                try {
                    base.rollback();
                } catch (...) {
                    // The run's own error is what the caller needs to see.
                }
            }
        }
    } transacao{base};
    if (!pedido.simular) {
        // Opened before the conflict check, so that the checks, the closing and the inserts belong
        // to the same transaction.
        base.startTransaction();
        transacao.aberta = true;
    }

    // The screen's conflict check of each successor, from the day to the old
    // rule's end. The old rule is the candidate's own key; the other rules of
    // the run end the day before and meet no successor.
    {
        const int uf = coluna(t, "uf_destino"), municipio = coluna(t, "municipio_destino"), cnae = coluna(t, "id_cnae"),
                  ncm = coluna(t, "id_classificacao_fiscal");
        const auto numeroOuZero = [](const db::Variant& v) { return v.isNull() ? 0.0 : v.toDouble(); };
        std::vector<RegraCandidata> candidatas;
        candidatas.reserve(regras.size());
        for (const RegraVigente& r : regras) {
            RegraCandidata c;
            c.nivel = r.nivel;
            c.uf = r.colunas[size_t(uf)].isNull() ? std::string() : r.colunas[size_t(uf)].toString();
            c.id = r.id;
            c.municipio = numeroOuZero(r.colunas[size_t(municipio)]);
            c.cnae = numeroOuZero(r.colunas[size_t(cnae)]);
            c.classificacao = numeroOuZero(r.colunas[size_t(ncm)]);
            // A rule from 01/01/2026 to 31/12/2027 succeeded on 01/03/2027 is checked for
            // 01/03/2027 to 31/12/2027. Without an end, the candidate has none either.
            c.inicio = dia;
            c.fim = r.fim;
            candidatas.push_back(std::move(c));
        }
        // Where the driver gains by sending them together (a server inside a
        // transaction), the checks of one statement text go out as one batch,
        // each run answering how many stored rules it found; only a successor
        // with some is then read rule by rule, to leave out the rules of the
        // run and to name a real conflict.
        std::vector<bool> verificar(regras.size(), true);
        if (base.connection().batchesPay()) {
            std::vector<VerificacaoDeConflito> verificacoes;
            verificacoes.reserve(candidatas.size());
            // Grouped by the address of the text, as one batch can run only one statement. The
            // names come from the first check of a group, so checks that share a text must list
            // their values in the same order.
            std::map<const sql::Lines*, std::vector<size_t>> porTexto;
            for (size_t i = 0; i < candidatas.size(); ++i) {
                verificacoes.push_back(verificacaoDeConflito(t, candidatas[i]));
                porTexto[verificacoes.back().texto].push_back(i);
            }
            for (const auto& [texto, indices] : porTexto) {
                std::vector<std::string> nomes;
                for (const auto& valor : verificacoes[indices.front()].valores) nomes.push_back(valor.first);
                std::vector<std::vector<db::Variant>> linhas;
                linhas.reserve(indices.size());
                for (size_t i : indices) {
                    std::vector<db::Variant> linha;
                    for (const auto& valor : verificacoes[i].valores) linha.push_back(valor.second);
                    linhas.push_back(std::move(linha));
                }
                const std::vector<int64_t> encontradas = executarParaCada(base, *texto, nomes, linhas);
                // A successor for which no stored rule was found needs no second look.
                for (size_t k = 0; k < indices.size(); ++k) verificar[indices[k]] = encontradas.at(k) != 0;
            }
        }
        db::Query q;
        q.setDatabase(&base);
        for (size_t i = 0; i < regras.size(); ++i) {
            if (!verificar[i]) continue;
            const RegraVigente& r = regras[i];
            prepararVerificacaoDeConflito(q, t, candidatas[i]);
            q.open();
            for (q.first(); !q.eof(); q.next()) {
                const double outra = q.field(0).asFloat();
                // The old rules still have their former end dates in the database at this point,
                // so those of this run turn up here and have to be skipped.
                if (sucedidas.count(outra)) continue;
                throw SucessaoRecusada(r.id, "a sucessora, de " + textoDia(dia) +
                                                 (r.fim ? " a " + textoDia(*r.fim) : std::string(" em diante")) +
                                                 ", estaria em conflito com a regra " + textoDoNumero(outra));
            }
        }
    }
    // A simulation has passed the same refusals and conflict checks by now. It reports 0 as the
    // new key, since none is drawn from the sequence.
    if (pedido.simular) {
        for (const RegraVigente& r : regras) out.push_back({r.id, 0});
        return out;
    }

    // Read once for the whole run, so the change stamp of every old rule and the creation stamp of
    // its successor carry the same user and time.
    const auto [usuario, agora] = [&] {
        db::Query q;
        q.setDatabase(&base);
        q.setSql(sql::usuarioEHora());
        q.open();
        return std::pair{q.fieldByName("USUARIO").asString(), q.fieldByName("AGORA").asDateTime()};
    }();

    // The old rules end the day before.
    {
        // The values follow the order of the names passed below; both must change together.
        std::vector<std::vector<db::Variant>> linhas;
        linhas.reserve(regras.size());
        for (const RegraVigente& r : regras)
            linhas.push_back({db::Variant(vespera), db::Variant(usuario), db::Variant(agora), db::Variant(r.id)});
        const std::vector<int64_t> tocadas =
            executarParaCada(base, sql::encerraRegra(t),
                             {"data_final_vigencia", "usuario_alteracao", "data_alteracao", "id_parametros"}, linhas);
        // Any count other than one means the rule is no longer there as read. The exception also
        // undoes the rules already closed.
        for (size_t i = 0; i < tocadas.size(); ++i)
            if (tocadas[i] != 1) throw SucessaoRecusada(regras[i].id, "foi excluída por outro usuário");
    }

    // Their successors' keys, one per old rule, drawn together.
    std::unordered_map<double, double> novas;
    {
        std::vector<double> chaves;
        chaves.reserve(regras.size());
        for (const RegraVigente& r : regras) chaves.push_back(r.id);
        db::Query q;
        q.setDatabase(&base);
        q.setSql(sql::novasChaves(t));
        for (size_t de = 0; de < chaves.size(); de += sql::kChavesPorLeitura) {
            q.close();
            ligarChaves(q, chaves, de);
            q.open();
            // Paired by old key, so the order of the rows does not matter. An old key that got no
            // new one makes novas.at throw below, before any insert.
            for (q.first(); !q.eof(); q.next())
                novas[q.fieldByName("ID_PARAMETROS").asFloat()] = q.fieldByName("NOVO").asFloat();
        }
    }

    // The successors, checked once more by the database as they are written.
    {
        std::vector<std::vector<db::Variant>> linhas;
        linhas.reserve(regras.size());
        for (const RegraVigente& r : regras) {
            std::vector<db::Variant> v = regraSucessora(t, r, pedido, usuario, agora);
            v[0] = db::Variant(novas.at(r.id));
            // The result follows the order of `regras`, each old key with its new one.
            out.push_back({r.id, novas.at(r.id)});
            linhas.push_back(std::move(v));
        }
        // Values reach the insert by parameter name, so its parameters must be named after the
        // columns in colunasDaRegra.
        executarParaCada(base, t == Tributo::IBS ? sql::insereIBS() : sql::insereCBS(), sql::colunasDaRegra(t), linhas);
    }
    base.commit();
    // Cleared only after the commit has succeeded; if the commit throws, the destructor still
    // tries to roll back.
    transacao.aberta = false;
    return out;
}

}  // namespace taxparams
