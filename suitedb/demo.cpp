// Demo rules. A rule's scope is its level plus the keys that level carries;
// rules of one scope never share a day in force. Levels with many scopes get
// one rule per scope; a scope may also hold several rules in disjoint, closed
// periods of the reform calendar ("slots"). A rule may be open-ended, or start
// with no date, only when it is alone in its scope: a rule with no end stays in
// force for good and one with no start from the reform start on, so such rules
// would share days with their neighbours.
#include "suitedb/suitedb.h"

#include "suitedb/native.h"

#include "platform/db/error.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <unordered_map>

namespace suitedb {

namespace {

using db::DateTime;
using db::Variant;

// The reform calendar with estimated rates (percent). CBS 0.9 and state IBS 0.1
// in the 2026 test year; CBS = reference rate - 0.1 and IBS 0.05 + 0.05 in
// 2027-2028; from 2029 IBS grows by tenths of the full rate while ICMS/ISS
// shrink, full from 2033. Full rates use the projection 8.8 (CBS) and 17.7
// (IBS), split here into 14.7 state and 3.0 municipal.
struct Periodo {
    DateTime inicio;
    DateTime fim;  // slot end; a lone rule may be left without it
    double cbs;
    double ibsUf;
    double ibsMun;
    bool scalesByState;  // states set their own IBS rate from 2029
};

// Builds seven slots that follow one another without a shared day; Rule::slot is an index into
// this list. The loop gives 2029 to 2032 one slot each: k = 1 yields state 1.47 and municipal 0.3,
// k = 4 yields 5.88 and 1.2.
std::vector<Periodo> calendar() {
    auto d = [](int y, int m, int dd) { return DateTime::fromParts(y, m, dd); };
    std::vector<Periodo> p;
    p.push_back({d(2026, 1, 1), d(2026, 12, 31), 0.9, 0.1, 0.0, false});
    p.push_back({d(2027, 1, 1), d(2028, 12, 31), 8.7, 0.05, 0.05, false});
    for (int k = 1; k <= 4; ++k)
        p.push_back({d(2028 + k, 1, 1), d(2028 + k, 12, 31), 8.8, 1.47 * k, 0.3 * k, true});
    p.push_back({d(2033, 1, 1), d(2040, 12, 31), 8.8, 14.7, 3.0, true});
    return p;
}

double round4(double x) { return std::round(x * 10000.0) / 10000.0; }

// The flags say which keys a rule of this level carries; scope counting, drawing and the blocking
// of stored rules read them. The weight is relative, since allocate divides it by the sum over
// levels with room.
struct Level {
    int nivel = 0;
    bool uf = false, municipio = false, cnae = false, ncm = false;
    double weight = 0;
};

struct City {
    int64_t id;
    std::string uf;
};

struct Classificacao {
    int64_t id;
    std::string cst;
    double redIbs;
    double redCbs;
    bool monofasica;
};

struct Rule {
    int nivel;
    std::string uf;
    int64_t municipio = 0, cnae = 0, ncm = 0;  // 0: not carried
    int slot;
    std::string key;
};

struct Reference {
    std::vector<std::string> states;
    std::vector<City> cities;
    std::vector<int64_t> cnaes;
    std::vector<int64_t> ncms;
    std::vector<Classificacao> current;   // in force today
    std::vector<Classificacao> expired;   // ended before today
    DateTime today;
};

// Loads the lists from which scopes and classifications are drawn. The queries are ordered because
// a seeded draw picks by position and would give other rules if the rows came in another order.
Reference readReference(db::Connection& c) {
    Reference r;
    // The day comes from the database clock, cut to the date, so a classification whose last day
    // is today still counts as in force.
    r.today = scalar(c, "SELECT sysdate()").toDateTime().date();
    const Variant today = r.today;
    for (auto& row : rows(c, "SELECT uf FROM " + nativeName(c, "korva_mat.estado") + " ORDER BY uf"))
        r.states.push_back(row[0].toString());
    for (auto& row : rows(c, "SELECT id_cidade, uf FROM " + nativeName(c, "korva_fin.cidade") + " ORDER BY id_cidade"))
        r.cities.push_back({row[0].toInt(), row[1].toString()});
    for (auto& row : rows(c, "SELECT id_cnae FROM " + nativeName(c, "korva_ven.cnae") +
                                 " WHERE nivel = 'SUBCLASSE' ORDER BY id_cnae"))
        r.cnaes.push_back(row[0].toInt());
    // The screen offers only classifications in force today.
    for (auto& row : rows(c, "SELECT id_classificacao_fiscal FROM " + nativeName(c, "korva_fis.classificacao_fiscal") +
                                 " WHERE (inicio_vigencia IS NULL OR inicio_vigencia <= " + placeholder(c, 1) +
                                 ") AND (fim_vigencia IS NULL OR fim_vigencia >= " + placeholder(c, 1) +
                                 ") ORDER BY id_classificacao_fiscal",
                          {today}))
        r.ncms.push_back(row[0].toInt());
    for (auto& row : rows(c, "SELECT ct.id_cclasstrib, ct.codigo_sit_tributaria_ibscbs, ct.predibs, ct.predcbs, "
                             "st.tributacao_monofasica, ct.data_inicio_vigencia, ct.data_fim_vigencia FROM " +
                                 nativeName(c, "korva_fis.cclasstrib") + " ct JOIN " +
                                 nativeName(c, "korva_fis.situacao_tributaria_ibscbs") +
                                 " st ON st.codigo_sit_tributaria_ibscbs = ct.codigo_sit_tributaria_ibscbs"
                                 " ORDER BY ct.id_cclasstrib")) {
        Classificacao k{row[0].toInt(), row[1].toString(), row[2].toDouble(), row[3].toDouble(), row[4].toInt() == 1};
        // A missing start means already started and a missing end means not ended. A
        // classification that starts tomorrow goes into neither list, so no rule uses it.
        const bool started = row[5].isNull() || row[5].toDateTime() <= r.today;
        const bool ended = !row[6].isNull() && row[6].toDateTime() < r.today;
        if (ended) r.expired.push_back(k);
        else if (started) r.current.push_back(k);
    }
    // Draws need at least one element in each of these lists. The expired list may be empty, and
    // chooseClassificacao tests for that.
    if (r.states.empty() || r.cities.empty() || r.cnaes.empty() || r.ncms.empty() || r.current.empty())
        throw db::Error("generateDemoRules: the reference tables are empty; create the suite database first");
    return r;
}

// The six weights add up to 1 and belong to levels 1 to 6; a level outside that range gets 0.1.
std::vector<Level> readLevels(db::Connection& c, const std::string& tributo) {
    // Share of the rules per level: most rules are specific, few are general.
    static const double weights[] = {0.20, 0.22, 0.22, 0.16, 0.12, 0.08};
    std::vector<Level> out;
    for (auto& row : rows(c, "SELECT nivel, usa_uf, usa_municipio, usa_cnae, usa_ncm FROM " +
                                 nativeName(c, "korva_fis.nivel_regra") + " WHERE tributo = " + placeholder(c, 1) +
                                 " ORDER BY nivel",
                          {tributo})) {
        Level l;
        l.nivel = int(row[0].toInt());
        l.uf = row[1].toInt() == 1;
        l.municipio = row[2].toInt() == 1;
        l.cnae = row[3].toInt() == 1;
        l.ncm = row[4].toInt() == 1;
        l.weight = l.nivel >= 1 && l.nivel <= 6 ? weights[l.nivel - 1] : 0.1;
        out.push_back(l);
    }
    if (out.empty()) throw db::Error("generateDemoRules: no rule levels for " + tributo);
    return out;
}

// Level 2 with state SP and no other key gives 2|SP|0|0|0. The level comes first, with its bar,
// because capacity counts the keys of a level by that prefix.
std::string scopeKey(int nivel, const std::string& uf, int64_t mun, int64_t cnae, int64_t ncm) {
    return std::to_string(nivel) + "|" + uf + "|" + std::to_string(mun) + "|" + std::to_string(cnae) + "|" +
           std::to_string(ncm);
}

// Picks scopes and slots for the rules of one tax but writes nothing; insertRules then asks the
// same object for the periods, the group sizes and the random stream. It holds references to the
// connection and the reference lists, so both must outlive it.
class Generator {
public:
    Generator(db::Connection& c, const std::string& tributo, const Reference& ref, uint32_t seed)
        : c_(c), tributo_(tributo), ref_(ref), periods_(calendar()), rng_(seed) {
        levels_ = readLevels(c, tributo);
    }

    std::vector<Rule> generate(int count) {
        // Stored scopes must be blocked before allocate runs, because the capacity of a level
        // leaves them out.
        markExisting();
        std::vector<Rule> out;
        const auto counts = allocate(count);
        for (size_t li = 0; li < levels_.size(); ++li) fill(levels_[li], counts[li], out);
        return out;
    }

    const std::vector<Periodo>& periods() const { return periods_; }
    std::mt19937& rng() { return rng_; }
    size_t groupSize(const std::string& key) const {
        auto it = used_.find(key);
        return it == used_.end() ? 0 : size_t(std::count(it->second.begin(), it->second.end(), true));
    }

private:
    std::string table() const { return tributo_ == "IBS" ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs"; }

    // A scope that already holds a rule takes no new one, whatever its periods.
    void markExisting() {
        for (auto& row : rows(c_, "SELECT nivel, uf_destino, municipio_destino, id_cnae, id_classificacao_fiscal FROM " +
                                      nativeName(c_, table()))) {
            // A column that the level does not carry is read as blank, so a leftover value in it
            // cannot make one scope look like two. Rows of a level not in levels_ are skipped.
            const int nivel = int(row[0].toInt());
            auto it = std::find_if(levels_.begin(), levels_.end(), [&](const Level& l) { return l.nivel == nivel; });
            if (it == levels_.end()) continue;
            blocked_.insert(scopeKey(nivel, it->uf ? row[1].toString() : "", it->municipio ? row[2].toInt() : 0,
                                     it->cnae ? row[3].toInt() : 0, it->ncm ? row[4].toInt() : 0));
        }
    }

    // A city fixes its state, so cities replace states instead of multiplying with them: 10 cities
    // in 3 states are 10 scopes, not 30. The product is a double because cities times cnaes times
    // ncms can outgrow an int.
    double scopes(const Level& l) const {
        double n = 1;
        if (l.municipio) n *= double(ref_.cities.size());
        else if (l.uf) n *= double(ref_.states.size());
        if (l.cnae) n *= double(ref_.cnaes.size());
        if (l.ncm) n *= double(ref_.ncms.size());
        return n;
    }

    double capacity(const Level& l) const {
        double blockedHere = 0;
        // The bar at the end keeps level 1 from matching keys of level 10.
        const std::string prefix = std::to_string(l.nivel) + "|";
        for (const auto& k : blocked_)
            if (k.rfind(prefix, 0) == 0) ++blockedHere;
        // With 27 scopes, 2 of them blocked, and seven slots, the level has room for 25 * 7 = 175
        // rules.
        return (scopes(l) - blockedHere) * double(periods_.size());
    }

    // Counts per level by weight, capped by what each level can hold; what a
    // capped level cannot take goes to the levels with room, every level
    // getting at least one rule while there are rules to give.
    std::vector<int> allocate(int count) {
        // With 100 rules, levels 1 to 6 and ample room, the first pass gives 1 each and leaves 94.
        // The shares by weight, rounded down, are 18, 20, 20, 15, 11 and 7, which leaves 3. Those
        // shares all round to 0, so the first three levels get one each: 20, 22, 22, 16, 12 and 8.
        const size_t n = levels_.size();
        std::vector<int> counts(n, 0);
        std::vector<double> cap(n);
        for (size_t i = 0; i < n; ++i) cap[i] = capacity(levels_[i]);
        int left = count;
        for (size_t i = 0; i < n && left > 0; ++i)
            if (cap[i] >= 1) {
                counts[i] = 1;
                --left;
            }
        while (left > 0) {
            double totalWeight = 0;
            for (size_t i = 0; i < n; ++i)
                if (cap[i] - counts[i] >= 1) totalWeight += levels_[i].weight;
            if (totalWeight == 0) throw db::Error("generateDemoRules: no room for more " + tributo_ + " rules");
            int given = 0;
            const int round = left;
            for (size_t i = 0; i < n && left > 0; ++i) {
                const double room = cap[i] - counts[i];
                if (room < 1) continue;
                int share = int(std::floor(round * levels_[i].weight / totalWeight));
                share = int(std::min<double>({double(share), room, double(left)}));
                counts[i] += share;
                left -= share;
                given += share;
            }
            // Without this step a remainder too small for a whole share would loop for ever.
            if (given == 0)
                for (size_t i = 0; i < n && left > 0; ++i)
                    if (cap[i] - counts[i] >= 1) {
                        ++counts[i];
                        --left;
                    }
        }
        return counts;
    }

    template <class T>
    const T& pick(const std::vector<T>& v) {
        // Both bounds are inclusive. v must not be empty, as size() - 1 would wrap round to a huge
        // index.
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng_)];
    }

    // Draws one value for each key the level carries and leaves the slot to fill. The state comes
    // from the drawn city, so the two agree in the row.
    Rule randomScope(const Level& l) {
        Rule r{};
        r.nivel = l.nivel;
        if (l.municipio) {
            const City& city = pick(ref_.cities);
            r.municipio = city.id;
            r.uf = city.uf;
        } else if (l.uf) {
            r.uf = pick(ref_.states);
        }
        if (l.cnae) r.cnae = pick(ref_.cnaes);
        if (l.ncm) r.ncm = pick(ref_.ncms);
        r.key = scopeKey(r.nivel, r.uf, r.municipio, r.cnae, r.ncm);
        return r;
    }

    // Levels with few scopes are filled by walking every free (scope, slot) in
    // random order; the others by drawing scopes until one has a free slot.
    void fill(const Level& l, int count, std::vector<Rule>& out) {
        if (count <= 0) return;
        const size_t slots = periods_.size();
        // With seven slots the limit is 585 scopes, or 4095 pairs. Up to there a full list is
        // cheap and no pair is tried twice, whereas random drawing would hit more and more taken
        // pairs as a small level fills up.
        if (scopes(l) * double(slots) <= 4096) {
            std::vector<Rule> free;
            for (const Rule& base : allScopes(l)) {
                if (blocked_.count(base.key)) continue;
                for (size_t s = 0; s < slots; ++s) {
                    Rule r = base;
                    r.slot = int(s);
                    free.push_back(r);
                }
            }
            std::shuffle(free.begin(), free.end(), rng_);
            for (int i = 0; i < count && size_t(i) < free.size(); ++i) take(free[size_t(i)], out);
            return;
        }
        // Only a successful draw counts, so the loop relies on allocate having capped count at
        // what the level can hold.
        for (int made = 0; made < count;) {
            Rule r = randomScope(l);
            if (blocked_.count(r.key)) continue;
            auto& used = used_[r.key];
            used.resize(slots, false);
            // A scope drawn again gets one of its remaining slots, which keeps its periods
            // disjoint.
            std::vector<int> freeSlots;
            for (size_t s = 0; s < slots; ++s)
                if (!used[s]) freeSlots.push_back(int(s));
            if (freeSlots.empty()) continue;
            r.slot = pick(freeSlots);
            take(r, out);
            ++made;
        }
    }

    // Lists the scopes of a level as the product of its keys: 3 states and 4 ncms give 12. The
    // slot stays 0 until fill sets it.
    std::vector<Rule> allScopes(const Level& l) {
        std::vector<Rule> v;
        std::vector<std::string> ufs = l.uf && !l.municipio ? ref_.states : std::vector<std::string>{""};
        for (const auto& uf : ufs) {
            Rule r{};
            r.nivel = l.nivel;
            r.uf = uf;
            std::vector<Rule> acc = {r};
            auto expand = [&](bool use, const std::vector<int64_t>& ids, int64_t Rule::*field) {
                if (!use) return;
                std::vector<Rule> next;
                for (const Rule& a : acc)
                    for (int64_t id : ids) {
                        Rule b = a;
                        b.*field = id;
                        next.push_back(b);
                    }
                acc.swap(next);
            };
            if (l.municipio) {
                std::vector<Rule> next;
                for (const City& city : ref_.cities) {
                    Rule b = r;
                    b.municipio = city.id;
                    b.uf = city.uf;
                    next.push_back(b);
                }
                acc.swap(next);
            }
            expand(l.cnae, ref_.cnaes, &Rule::cnae);
            expand(l.ncm, ref_.ncms, &Rule::ncm);
            for (Rule& a : acc) {
                a.key = scopeKey(a.nivel, a.uf, a.municipio, a.cnae, a.ncm);
                v.push_back(a);
            }
        }
        return v;
    }

    void take(const Rule& r, std::vector<Rule>& out) {
        auto& used = used_[r.key];
        used.resize(periods_.size(), false);
        used[size_t(r.slot)] = true;
        out.push_back(r);
    }

    db::Connection& c_;
    std::string tributo_;
    const Reference& ref_;
    std::vector<Periodo> periods_;
    std::mt19937 rng_;
    std::vector<Level> levels_;
    std::set<std::string> blocked_;
    std::unordered_map<std::string, std::vector<bool>> used_;
};

// Keys for n new rules, drawn from the rule sequence in one statement.
std::vector<int64_t> reserveKeys(db::Connection& c, const std::string& sequence, int n) {
    std::vector<int64_t> keys;
    if (n <= 0) return keys;
    if (isSqlite(c)) {
        const std::string name = nativeName(c, sequence);
        auto r = rows(c,
                      "UPDATE ora_sequences SET last_value = last_value + increment_by * ?1 WHERE name = ?2 "
                      "RETURNING last_value, increment_by",
                      {int64_t(n), name});
        if (r.empty()) throw db::Error("sequence " + name + " does not exist");
        const int64_t last = r[0][0].toInt(), step = r[0][1].toInt();
        // Counts back from the returned last_value so the keys come out in sequence order: last
        // 110, step 1 and n 3 give 108, 109 and 110.
        for (int i = n - 1; i >= 0; --i) keys.push_back(last - step * i);
    } else {
        // nextval runs once per generated row. PostgreSQL does not undo it on rollback, so a
        // failed run leaves a gap in the keys.
        for (auto& row : rows(c, "SELECT nextval('" + sequence + "') FROM generate_series(1, $1)", {int64_t(n)}))
            keys.push_back(row[0].toInt());
    }
    return keys;
}

// Writes the planned rules, adding classification, rates and dates. It goes on drawing from the
// generator's random stream, so an added draw here changes the values that follow.
void insertRules(db::Connection& c, const std::string& tributo, std::vector<Rule>& rules, Generator& g,
                 const Reference& ref) {
    const bool ibs = tributo == "IBS";
    const auto keys = reserveKeys(c, ibs ? "korva_fis.sq_parametros_ibs" : "korva_fis.sq_parametros_cbs",
                                  int(rules.size()));
    // This list and the values put into row below must stay in the same order: twelve shared
    // columns, then seven for IBS or three for CBS, then the last three.
    std::vector<std::string> cols = {ibs ? "id_parametros_ibs" : "id_parametros_cbs",
                                     "nivel", "uf_destino", "municipio_destino", "id_cnae",
                                     "id_classificacao_fiscal", "id_cclasstrib", "codigo_sit_tributaria_ibscbs",
                                     "usuario_criacao", "data_criacao", "usuario_alteracao", "data_alteracao"};
    if (ibs)
        cols.insert(cols.end(), {"aliquota_uf", "aliquota_municipio", "aliquota_total", "aliquota_reducao",
                                 "aliquota_uf_efetiva", "aliquota_municipio_efetiva", "aliquota_total_efetiva"});
    else
        cols.insert(cols.end(), {"aliquota", "aliquota_reducao", "aliquota_efetiva"});
    cols.insert(cols.end(), {"base_calculo", "data_inicial_vigencia", "data_final_vigencia"});
    BulkInsert ins(c, ibs ? "korva_fis.parametros_ibs" : "korva_fis.parametros_cbs", cols);

    auto& rng = g.rng();
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::map<std::string, double> stateShift;  // each state its own IBS rate, -0.5 to +0.5 point
    // Five values repeat along the ordered states, so a state has the same shift in each of its
    // rules.
    for (size_t i = 0; i < ref.states.size(); ++i) stateShift[ref.states[i]] = (double(i % 5) - 2.0) * 0.25;
    // Mostly full taxation (CST 000), now and then an expired classification, else any in force.
    const auto common = std::find_if(ref.current.begin(), ref.current.end(), [](const Classificacao& k) {
        return k.cst == "000";
    });
    auto anyOf = [&](const std::vector<Classificacao>& v) -> const Classificacao& {
        return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(rng)];
    };
    // One draw decides: below 0.05 an expired classification, from there to 0.35 the first one in
    // force with CST 000, otherwise a random one in force. Where the expired list is empty or that
    // CST is missing, the draw falls through to the next case.
    auto chooseClassificacao = [&]() -> const Classificacao& {
        const double draw = unit(rng);
        if (!ref.expired.empty() && draw < 0.05) return anyOf(ref.expired);
        if (common != ref.current.end() && draw < 0.35) return *common;
        return anyOf(ref.current);
    };

    for (size_t i = 0; i < rules.size(); ++i) {
        const Rule& r = rules[i];
        const Periodo& p = g.periods()[size_t(r.slot)];
        // Counts over the whole plan, not only the rows handled so far, so the first rule of a
        // shared scope also keeps its dates.
        const bool alone = g.groupSize(r.key) == 1;

        const Classificacao& k = chooseClassificacao();

        // A start is dropped for about 5 percent of lone rules and an end for about 40 percent.
        // Rules sharing a scope keep both dates, and for them no random number is drawn.
        const Variant inicio = alone && unit(rng) < 0.05 ? Variant() : Variant(p.inicio);
        const Variant fim = alone && unit(rng) < 0.4 ? Variant() : Variant(p.fim);
        const DateTime criacao = ref.today.addSeconds(-int64_t(unit(rng) * 300 * 86400));
        const bool changed = unit(rng) < 0.2;

        std::vector<Variant> row = {keys[i], r.nivel, r.uf.empty() ? Variant() : Variant(r.uf),
                                    r.municipio ? Variant(r.municipio) : Variant(),
                                    r.cnae ? Variant(r.cnae) : Variant(), r.ncm ? Variant(r.ncm) : Variant(),
                                    k.id, k.cst, "DEMO", criacao,
                                    changed ? Variant("DEMO") : Variant(),
                                    changed ? Variant(criacao.addSeconds(int64_t(unit(rng) * 30 * 86400))) : Variant()};
        if (ibs) {
            // The shift grows with the state rate: -0.5 in 2029 becomes -0.5 * 1.47 / 14.7 =
            // -0.05, giving 1.42, and in 2033 it applies in full, giving 14.2.
            const double shift = p.scalesByState && !r.uf.empty() ? stateShift[r.uf] * (p.ibsUf / 14.7) : 0.0;
            const double uf = round4(p.ibsUf + shift), mun = p.ibsMun;
            // With a state rate of 14.7, a municipal rate of 3.0 and a reduction of 60, the factor
            // 0.4 gives 5.88 and 1.2. The total is added from the rounded parts, so it matches the
            // stored columns: 7.08.
            const double factor = 1.0 - k.redIbs / 100.0;
            const double ufEf = round4(uf * factor), munEf = round4(mun * factor);
            row.insert(row.end(), {uf, mun, round4(uf + mun), k.redIbs, ufEf, munEf, round4(ufEf + munEf)});
        } else {
            row.insert(row.end(), {p.cbs, k.redCbs, round4(p.cbs * (1.0 - k.redCbs / 100.0))});
        }
        row.insert(row.end(), {k.monofasica ? 2 : 1, inicio, fim});
        ins.add(std::move(row));
    }
    ins.flush();
}

}  // namespace

// Adds perTax rules for each tax, so 100 makes 200 rows. A negative count is refused, and 0
// returns before the database is touched.
void generateDemoRules(db::Connection& c, int perTax, uint32_t seed) {
    if (perTax < 0) throw std::invalid_argument("generateDemoRules: perTax must be 0 or more");
    if (perTax == 0) return;
    // Both taxes go in together or not at all; inside a caller's transaction that decision is the
    // caller's, and the exception is passed on.
    const bool own = !c.inTransaction();
    if (own) c.begin();
    try {
        const Reference ref = readReference(c);
        for (const std::string tributo : {"IBS", "CBS"}) {
            // The CBS seed differs so that the two taxes do not follow the same random sequence. A
            // new generator per tax keeps levels, blocked scopes and slot marks apart.
            Generator g(c, tributo, ref, tributo == "IBS" ? seed : seed ^ 0x5bd1e995u);
            std::vector<Rule> rules = g.generate(perTax);
            insertRules(c, tributo, rules, g, ref);
        }
        if (own) c.commit();
    } catch (...) {
        // A failed commit may already have ended the transaction, hence the test.
        if (own && c.inTransaction()) c.rollback();
        throw;
    }
}

}  // namespace suitedb
