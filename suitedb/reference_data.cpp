/*
 * Fills the reference tables of a new database from embedded TSV tables, then writes the settings
 * rows. A typical loader finds its column positions by name, converts the texts and passes rows to
 * a BulkInsert, which it must flush before returning. Numbers and dates are parsed strictly, so a
 * malformed field stops the load with an exception instead of storing a wrong value. The loaders
 * are independent except for one pair: the CST loader fills a map of flags that the cClassTrib
 * loader reads.
 */
#include "suitedb/reference_data.h"

#include "suitedb/native.h"
#include "suitedb/password.h"
#include "suitedb/resources.h"
#include "suitedb/tsv.h"

#include <openssl/evp.h>

#include <charconv>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace suitedb {

namespace {

using db::Variant;

// The whole text must be a number. from_chars stops at the first character it can't use, so "12a"
// leaves r.ptr before the end and throws; an empty text, a leading space or a plus sign throws
// too.
int64_t toInt(std::string_view s) {
    int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw std::runtime_error("not an integer in reference data: " + std::string(s));
    return v;
}

// from_chars ignores the locale, so the decimal separator is a point on every machine: "60.5" is
// read, while "60,5" stops at the comma and throws.
double toDouble(std::string_view s) {
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size())
        throw std::runtime_error("not a number in reference data: " + std::string(s));
    return v;
}

// Stores an empty field as Null, so that queries can test it with IS NULL.
Variant textOrNull(std::string_view s) { return s.empty() ? Variant() : Variant(s); }

// One piece of an official NCM description, made fit for a one-line label:
// HTML tags and non-breaking spaces out, the level dashes and the closing
// colon or full stop off.
std::string cleanPiece(std::string_view s) {
    std::string out;
    bool inTag = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char ch = s[i];
        if (inTag) {
            // Everything up to the next '>' is dropped, so a '<' that is never closed removes the
            // rest of the text.
            inTag = ch != '>';
            continue;
        }
        if (ch == '<') {
            inTag = true;
            continue;
        }
        // In UTF-8 a non-breaking space is the two bytes C2 A0. Both are replaced by one plain
        // space, which the next loop can then merge with its neighbours.
        if (ch == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            out += ' ';
            ++i;
            continue;
        }
        out += ch;
    }
    // Drops leading spaces and shrinks each run of spaces to one. This also closes the gaps that
    // removed tags leave between words.
    std::string collapsed;
    for (char ch : out)
        if (!(ch == ' ' && (collapsed.empty() || collapsed.back() == ' '))) collapsed += ch;
    size_t b = 0;
    while (b < collapsed.size() && (collapsed[b] == '-' || collapsed[b] == ' ')) ++b;
    // "-- Outros:" gives b = 3 and e = 9, hence "Outros"; dashes inside the text stay. The e > b
    // test stops the trim at b, so a text of dashes alone gives an empty piece.
    size_t e = collapsed.size();
    while (e > b && (collapsed[e - 1] == ' ' || collapsed[e - 1] == ':' || collapsed[e - 1] == '.' ||
                     collapsed[e - 1] == ';'))
        --e;
    return collapsed.substr(b, e - b);
}

void loadStates(db::Connection& c) {
    const Tsv t = embeddedTsv("estados");
    const size_t uf = t.column("uf"), nome = t.column("nome"), cod = t.column("codigo_uf");
    BulkInsert ins(c, "korva_mat.estado", {"uf", "nome", "codigo_ibge"});
    for (size_t r = 0; r < t.rowCount(); ++r) ins.add({t.at(r, uf), t.at(r, nome), toInt(t.at(r, cod))});
    ins.flush();
}

// Cities get keys of their own (1, 2, ... in order of IBGE code), distinct from the IBGE code.
void loadCities(db::Connection& c) {
    const Tsv t = embeddedTsv("municipios");
    const size_t cod = t.column("codigo_ibge"), uf = t.column("uf"), nome = t.column("nome");
    // The map sorts by numeric code, which makes the keys independent of the row order in the
    // file. For a repeated code emplace keeps the first row. A new code in the middle shifts the
    // keys of the cities after it.
    std::map<int64_t, size_t> byCode;
    for (size_t r = 0; r < t.rowCount(); ++r) byCode.emplace(toInt(t.at(r, cod)), r);
    BulkInsert ins(c, "korva_fin.cidade", {"id_cidade", "descricao", "uf", "codigo"});
    int64_t id = 0;
    for (const auto& [code, r] : byCode) ins.add({++id, t.at(r, nome), t.at(r, uf), code});
    ins.flush();
}

// Sections, classes and subclasses, each subclass right after its class.
void loadCnae(db::Connection& c) {
    const Tsv levels = embeddedTsv("cnae_estrutura");
    const Tsv subs = embeddedTsv("cnae");
    const size_t lNivel = levels.column("nivel"), lCod = levels.column("codigo"),
                 lNum = levels.column("codigo_numerico"), lDesc = levels.column("descricao"),
                 lSec = levels.column("secao");
    const size_t sCod = subs.column("codigo"), sNum = subs.column("codigo_numerico"),
                 sDesc = subs.column("descricao"), sSec = subs.column("secao");
    // The first five digits of a subclass number are the number of its class: 0111301 belongs to
    // 01113. The keys are views, not copies, so the text behind subs must outlive this map.
    std::unordered_map<std::string_view, std::vector<size_t>> subsByClass;
    for (size_t r = 0; r < subs.rowCount(); ++r) subsByClass[subs.at(r, sNum).substr(0, 5)].push_back(r);

    BulkInsert ins(c, "korva_ven.cnae", {"id_cnae", "codigo_cnae", "descricao", "nivel", "secao", "codigo_numerico"});
    int64_t id = 0;
    size_t placed = 0;
    for (size_t r = 0; r < levels.rowCount(); ++r) {
        const std::string_view nivel = levels.at(r, lNivel);
        // Other levels of the structure are skipped before ++id, so the keys have no gaps.
        if (nivel != "secao" && nivel != "classe") continue;
        ins.add({++id, levels.at(r, lCod), levels.at(r, lDesc), nivel == "secao" ? "SECAO" : "CLASSE",
                 levels.at(r, lSec), levels.at(r, lNum)});
        if (nivel != "classe") continue;
        // Matches only if codigo_numerico of a class is written with the same five digits as the
        // prefixes above, leading zero included.
        auto it = subsByClass.find(levels.at(r, lNum));
        if (it == subsByClass.end()) continue;
        for (size_t s : it->second) {
            ins.add({++id, subs.at(s, sCod), subs.at(s, sDesc), "SUBCLASSE", subs.at(s, sSec), subs.at(s, sNum)});
            ++placed;
        }
    }
    // A subclass whose prefix matched no class was never inserted, which leaves placed too low.
    // Earlier batches may already have been sent by now, so the caller has to roll back.
    if (placed != subs.rowCount()) throw std::runtime_error("data/cnae.tsv: a subclass has no class");
    ins.flush();
}

// Besides filling its table, records for each CST whether its redutor_bc is 1, for loadCClassTrib.
// The std::less<> comparator lets that loader search with a string_view, without building a
// std::string.
void loadCst(db::Connection& c, std::map<std::string, bool, std::less<>>& redutorByCst) {
    const Tsv t = embeddedTsv("cst_ibscbs");
    const size_t cod = t.column("codigo"), desc = t.column("descricao"), mono = t.column("monofasica"),
                 red = t.column("redutor_bc"), ini = t.column("data_inicio_vigencia"),
                 fim = t.column("data_fim_vigencia");
    BulkInsert ins(c, "korva_fis.situacao_tributaria_ibscbs",
                   {"codigo_sit_tributaria_ibscbs", "descricao", "tributacao_monofasica", "redutor_base_calculo",
                    "ativa", "data_inicio_vigencia", "data_fim_vigencia"});
    for (size_t r = 0; r < t.rowCount(); ++r) {
        // A CST with an end date was withdrawn (210): kept readable, no longer active.
        const bool ativa = t.at(r, fim).empty();
        redutorByCst[std::string(t.at(r, cod))] = toInt(t.at(r, red)) == 1;
        ins.add({t.at(r, cod), t.at(r, desc), toInt(t.at(r, mono)), toInt(t.at(r, red)), ativa ? 1 : 0,
                 dateOrNull(t.at(r, ini)), dateOrNull(t.at(r, fim))});
    }
    ins.flush();
}

// Copies the reducer flag of the CST onto each of its codes as "S" or "N", so redutorByCst must
// already be filled by loadCst.
void loadCClassTrib(db::Connection& c, const std::map<std::string, bool, std::less<>>& redutorByCst) {
    const Tsv t = embeddedTsv("cclasstrib");
    const size_t cod = t.column("cclass_trib"), cst = t.column("cst"), nome = t.column("nome"),
                 tipo = t.column("tipo_aliquota"), ribs = t.column("p_red_ibs"), rcbs = t.column("p_red_cbs"),
                 ini = t.column("data_inicio_vigencia"), fim = t.column("data_fim_vigencia");
    BulkInsert ins(c, "korva_fis.cclasstrib",
                   {"id_cclasstrib", "cclass_trib", "nome_cclass_trib", "codigo_sit_tributaria_ibscbs",
                    "tipo_aliquota", "predibs", "predcbs", "ind_redutorbc", "data_inicio_vigencia",
                    "data_fim_vigencia"});
    for (size_t r = 0; r < t.rowCount(); ++r) {
        // A code that names an unknown CST stops the load, since there would be no flag to copy.
        auto it = redutorByCst.find(t.at(r, cst));
        if (it == redutorByCst.end())
            throw std::runtime_error("data/cclasstrib.tsv: unknown CST " + std::string(t.at(r, cst)));
        // The key is the row's position in the file, starting at 1, so reordering the file changes
        // the keys.
        ins.add({int64_t(r + 1), t.at(r, cod), t.at(r, nome), t.at(r, cst), textOrNull(t.at(r, tipo)),
                 toDouble(t.at(r, ribs)), toDouble(t.at(r, rcbs)), it->second ? "S" : "N",
                 dateOrNull(t.at(r, ini)), dateOrNull(t.at(r, fim))});
    }
    ins.flush();
}

std::string sha256Hex(std::string_view data) {
    // Sized for the largest digest OpenSSL can produce; size then tells how many bytes were
    // written. SHA-256 writes 32, which become 64 hex digits.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// The table loaded at creation is the first one applied: a later table is
// compared with its publication date (IT 2025.002 v1.70, 2026-10-01).
void recordLoadedTable(db::Connection& c) {
    // The hash covers the raw bytes of the file, so even a change of line ends alters it, while
    // the counts below come from the parsed rows.
    const std::string_view text = resources::get("data/cclasstrib.tsv");
    const int64_t codes = int64_t(embeddedTsv("cclasstrib").rowCount());
    const int64_t csts = int64_t(embeddedTsv("cst_ibscbs").rowCount());
    BulkInsert ins(c, "korva_fis.atualizacao_tabela_oficial",
                   {"id_atualizacao", "tabela", "origem", "formato", "data_publicacao", "hash_conteudo",
                    "codigos_incluidos", "codigos_encerrados", "codigos_alterados", "csts_incluidos",
                    "csts_encerrados", "csts_alterados", "regras_afetadas", "insistida", "usuario",
                    "data_aplicacao"});
    // Every code and CST counts as included; the counts of ended and altered ones, and of affected
    // rules, start at 0.
    ins.add({1, "CCLASSTRIB", "suitedb/data/cclasstrib.tsv", "TSV", db::DateTime::fromParts(2026, 10, 1),
             sha256Hex(text), codes, 0, 0, csts, 0, 0, 0, 0, "CRIACAO DO BANCO", db::DateTime::now()});
    ins.flush();
}

// NCM codes with a label built from their heading and sub-levels ("-- Outros"
// alone says nothing), NBS codes of nine digits (those that go into cNBS), and
// the few made-up codes that give the list validity periods in the future.
void loadClassificacoes(db::Connection& c) {
    const Tsv niveis = embeddedTsv("ncm_niveis");
    const size_t nNum = niveis.column("codigo_numerico"), nDesc = niveis.column("descricao");
    // Maps a level's digits to its description. If a number is repeated, the last row wins. Keys
    // and values are views, so niveis must stay alive while labels are built.
    std::unordered_map<std::string_view, std::string_view> levelText;
    for (size_t r = 0; r < niveis.rowCount(); ++r) levelText[niveis.at(r, nNum)] = niveis.at(r, nDesc);

    BulkInsert ins(c, "korva_fis.classificacao_fiscal",
                   {"id_classificacao_fiscal", "codigo_ncm", "codigo_nbs", "descricao", "codigo_classificacao",
                    "inicio_vigencia", "fim_vigencia"});
    // One counter runs through the three lists below, because they share a table and its key.
    int64_t id = 0;
    // "01012100" becomes "0101.21.00". A code shorter than six digits makes substr throw
    // std::out_of_range.
    auto ncmFormatted = [](std::string_view d) {
        return std::string(d.substr(0, 4)) + "." + std::string(d.substr(4, 2)) + "." + std::string(d.substr(6, 2));
    };

    const Tsv ncm = embeddedTsv("ncm");
    const size_t mCod = ncm.column("codigo_ncm"), mDesc = ncm.column("descricao"), mIni = ncm.column("data_inicio"),
                 mFim = ncm.column("data_fim");
    for (size_t r = 0; r < ncm.rowCount(); ++r) {
        const std::string_view code = ncm.at(r, mCod);
        std::string label;
        // Tries the prefixes from general to specific: for "01012100" these are 0101, 01012,
        // 010121 and 0101210. Many codes lack some of these levels, so a missing prefix is skipped
        // rather than treated as an error.
        for (size_t len = 4; len <= 7; ++len) {
            auto it = levelText.find(code.substr(0, len));
            if (it == levelText.end()) continue;
            const std::string piece = cleanPiece(it->second);
            if (piece.empty()) continue;
            // The separator goes only between pieces: "Cavalos" followed by "Outros" gives
            // "Cavalos - Outros".
            label += (label.empty() ? "" : " - ") + piece;
        }
        const std::string own = cleanPiece(ncm.at(r, mDesc));
        // Without any level text the code's own description is the label. Otherwise it is
        // appended, unless it equals the whole label built so far.
        if (label.empty()) label = own;
        else if (!own.empty() && own != label) label += " - " + own;
        ins.add({++id, code, Variant(), label, ncmFormatted(code), dateOrNull(ncm.at(r, mIni)),
                 dateOrNull(ncm.at(r, mFim))});
    }

    const Tsv nbs = embeddedTsv("nbs");
    const size_t bCod = nbs.column("codigo_nbs"), bDesc = nbs.column("descricao");
    for (size_t r = 0; r < nbs.rowCount(); ++r) {
        const std::string_view formatted = nbs.at(r, bCod);
        // "1.0101.11.00" gives the nine digits 101011100 and is kept; "1.0101" gives five and is
        // skipped as a grouping level, before it uses up a key.
        std::string digits;
        for (char ch : formatted)
            if (ch != '.') digits += ch;
        if (digits.size() != 9) continue;
        ins.add({++id, Variant(), digits, nbs.at(r, bDesc), formatted, Variant(), Variant()});
    }

    const Tsv teste = embeddedTsv("classificacao_teste");
    const size_t tTipo = teste.column("tipo"), tCod = teste.column("codigo"), tDesc = teste.column("descricao"),
                 tIni = teste.column("inicio_vigencia"), tFim = teste.column("fim_vigencia");
    for (size_t r = 0; r < teste.rowCount(); ++r) {
        const std::string_view code = teste.at(r, tCod);
        // Any type other than "NCM" is handled as an NBS code.
        const bool isNcm = teste.at(r, tTipo) == "NCM";
        // An NBS code is cut into 1, 4, 2 and 2 digits, so 101011100 becomes "1.0101.11.00", the
        // form the NBS list above already has.
        const std::string formatted =
            isNcm ? ncmFormatted(code)
                  : std::string(code.substr(0, 1)) + "." + std::string(code.substr(1, 4)) + "." +
                        std::string(code.substr(5, 2)) + "." + std::string(code.substr(7, 2));
        // A row fills either codigo_ncm or codigo_nbs and leaves the other Null, as in the two
        // lists above.
        ins.add({++id, isNcm ? Variant(code) : Variant(), isNcm ? Variant() : Variant(code), teste.at(r, tDesc),
                 formatted, dateOrNull(teste.at(r, tIni)), dateOrNull(teste.at(r, tFim))});
    }
    ins.flush();
}

void loadCompanies(db::Connection& c) {
    const Tsv t = embeddedTsv("empresas");
    const size_t cod = t.column("codigo_empresa"), nome = t.column("razao_social"), uf = t.column("uf");
    BulkInsert ins(c, "korva_fis.empresa", {"codigo_empresa", "razao_social", "uf"});
    for (size_t r = 0; r < t.rowCount(); ++r) ins.add({toInt(t.at(r, cod)), t.at(r, nome), textOrNull(t.at(r, uf))});
    ins.flush();
}

void loadLevels(db::Connection& c) {
    const Tsv t = embeddedTsv("niveis_regra");
    // These names serve both as TSV headers and as table columns, so a rename must be made in both
    // places. Their order matters too: the loop below treats the first three by position and reads
    // the rest as integers.
    std::vector<std::string> cols = {"tributo", "nivel", "descricao", "usa_uf", "usa_municipio", "usa_cnae", "usa_ncm"};
    std::vector<size_t> idx;
    for (const auto& col : cols) idx.push_back(t.column(col));
    BulkInsert ins(c, "korva_fis.nivel_regra", cols);
    for (size_t r = 0; r < t.rowCount(); ++r) {
        std::vector<Variant> row = {t.at(r, idx[0])};
        row.push_back(toInt(t.at(r, idx[1])));
        row.push_back(t.at(r, idx[2]));
        // Everything from usa_uf onwards is a numeric flag, so a further flag needs only its name
        // at the end of cols.
        for (size_t k = 3; k < idx.size(); ++k) row.push_back(toInt(t.at(r, idx[k])));
        ins.add(std::move(row));
    }
    ins.flush();
}

void loadMessages(db::Connection& c) {
    const Tsv t = embeddedTsv("mensagens_erro");
    const size_t ordem = t.column("ordem"), padrao = t.column("padrao"), captura = t.column("captura"),
                 mensagem = t.column("mensagem");
    // Messages are tried in the order of ordem. An empty captura must become Null: mensagemErro
    // returns the message unchanged for Null, but takes any other value as a regular expression
    // that has to capture a group.
    BulkInsert ins(c, "korva.mensagem_erro", {"ordem", "padrao", "captura", "mensagem"});
    for (size_t r = 0; r < t.rowCount(); ++r)
        ins.add({toInt(t.at(r, ordem)), t.at(r, padrao), textOrNull(t.at(r, captura)), t.at(r, mensagem)});
    ins.flush();
}

void loadSettings(db::Connection& c, const Options& o) {
    BulkInsert dual(c, "korva.dual", {"dummy"});
    dual.add({"X"});
    dual.flush();

    // The key must be 1, because setClockOffset and clockOffset address the row by it. An offset
    // of 0 leaves the clock unshifted.
    BulkInsert server(c, "korva.configuracao_servidor", {"id_configuracao", "deslocamento_relogio"});
    server.add({1, 0});
    server.flush();

    BulkInsert config(c, "korva.config_korva",
                      {"id_config_korva", "inicio_reforma_tributaria", "cod_sit_tributaria_ibscbs_dev"});
    config.add({1, o.inicioReformaTributaria, textOrNull(o.cstDevolucao)});
    config.flush();

    const PasswordHash h = hashPassword(o.rolePassword);
    BulkInsert role(c, "korva.role_senha", {"role", "algoritmo", "iteracoes", "sal", "hash_senha"});
    // The role name is in upper case because setRole converts the requested name to upper case
    // before looking it up. The password itself is not stored, just what verifyPassword needs to
    // repeat the derivation.
    role.add({"KORVA_USER", "pbkdf2-sha256", h.iterations, h.saltHex, h.hashHex});
    role.flush();
}

}  // namespace

db::Variant dateOrNull(std::string_view text) {
    if (text.empty() || text == "9999-12-31") return {};
    // Checks the shape first, so the fixed positions below exist; toInt then rejects parts that
    // are not numbers. "2026-10-01" is cut into 2026, 10 and 1.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        throw std::runtime_error("not a date in reference data: " + std::string(text));
    const int y = int(toInt(text.substr(0, 4))), m = int(toInt(text.substr(5, 2))), d = int(toInt(text.substr(8, 2)));
    return db::DateTime::fromParts(y, m, d);
}

// An exception from a loader leaves the earlier tables filled, for the caller's transaction to
// undo.
void loadReferenceData(db::Connection& c, const Options& options) {
    loadStates(c);
    loadCities(c);
    loadCnae(c);
    // Carries the flags between the next two calls, which must keep their order: with an empty map
    // the first cClassTrib row would throw.
    std::map<std::string, bool, std::less<>> redutorByCst;
    loadCst(c, redutorByCst);
    loadCClassTrib(c, redutorByCst);
    recordLoadedTable(c);
    loadClassificacoes(c);
    loadCompanies(c);
    loadLevels(c);
    loadMessages(c);
    loadSettings(c, options);
}

}  // namespace suitedb
