// Reading an official cClassTrib table: the portal's classTrib answer (JSON)
// or the tab-separated layout. Every refusal names where and why; the mapping
// onto the suite's columns is described in tabela_oficial.h.
#include "taxparams/tabela_oficial.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

namespace taxparams {

namespace {

using Json = nlohmann::json;

// Refuses at one place of the file, a line or a record; problems of the whole file are thrown
// directly with its origin instead. As it never returns, tipoDeAliquota and dia can end on this
// call without a value.
[[noreturn]] void recusar(const std::string& onde, const std::string& motivo) {
    throw TabelaInvalida(onde + ": " + motivo);
}

// Hashes the bytes in one call; SHA-256 gives 32 bytes, so the text has 64 characters. A failure
// here says nothing about the file, hence a plain runtime_error and not TabelaInvalida.
std::string sha256Hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr))
        throw std::runtime_error("SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
        // High half first: the byte 0x3A is written "3a".
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Exactly n ASCII digits, with no sign or blank. The length is part of the test, so "0200" is not
// a CST although all its characters are digits.
bool digitos(std::string_view s, size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Tabs and line breaks inside a text become spaces; the ends are trimmed (the
// portal ends some descriptions with CR LF).
std::string limpo(std::string_view s) {
    std::string out;
    for (char c : s) out += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
    const size_t b = out.find_first_not_of(' ');
    // Text made only of blanks gives an empty string here; without this return, substr would be
    // called with npos and throw out_of_range.
    if (b == std::string::npos) return {};
    return out.substr(b, out.find_last_not_of(' ') - b + 1);
}

// At most n characters (UTF-8 code points): the column's width.
std::string cortado(const std::string& s, size_t n) {
    size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a character, so only the others are counted. The cut
    // falls on the first byte of character n + 1 and never splits one: "ção" with n = 2 is cut at
    // byte 4, leaving "çã".
    for (size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && ++chars > n) return s.substr(0, i);
    return s;
}

constexpr size_t kLarguraNome = 500;

// The official types of rate by number, in the suite's wording.
const std::array<const char*, 5> kTipos = {"Fixa", "Padrão", "Sem alíquota", "Uniforme nacional (referência)",
                                           "Uniforme setorial"};

// "2 - Padrão" (the portal) or the suite's wording (the TSV); empty: none.
db::Variant tipoDeAliquota(const std::string& onde, const std::string& texto) {
    if (texto.empty()) return {};
    // Only the digit decides and the wording after it is ignored: "2 - Padrão" takes index 1. The
    // test of the second character keeps "25" from being read as type 2; it falls through to the
    // refusal.
    if (texto[0] >= '1' && texto[0] <= '5' && (texto.size() == 1 || texto[1] == ' ' || texto[1] == '-'))
        return db::Variant(kTipos[size_t(texto[0] - '1')]);
    // The match is exact, accents and capitals included, so "padrão" is refused.
    for (const char* t : kTipos)
        if (texto == t) return db::Variant(t);
    recusar(onde, "tipo de alíquota desconhecido \"" + texto + "\"");
}

// "yyyy-mm-dd", optionally followed by a time ("T15:52:36.277"), which is
// dropped; empty and 9999-12-31 (the official "no end") give Null.
db::Variant dia(const std::string& onde, const char* campo, std::string_view texto) {
    // Only the first ten characters are compared, so 9999-12-31 followed by a time is also no
    // date. This holds for every field read here, starts included.
    if (texto.empty() || texto.substr(0, 10) == "9999-12-31") return {};
    const auto numero = [&](size_t pos, size_t n) {
        int v = 0;
        const auto r = std::from_chars(texto.data() + pos, texto.data() + pos + n, v);
        return r.ec == std::errc() && r.ptr == texto.data() + pos + n ? v : -1;
    };
    // The length test must come first: it guards the indexing of the separators. The digit tests
    // matter too, since from_chars accepts a minus sign and would read the month of "2026--1-05"
    // as -1.
    const bool forma = texto.size() >= 10 && texto[4] == '-' && texto[7] == '-' &&
                       (texto.size() == 10 || texto[10] == 'T' || texto[10] == ' ') &&
                       digitos(texto.substr(0, 4), 4) && digitos(texto.substr(5, 2), 2) && digitos(texto.substr(8, 2), 2);
    if (forma) {
        const int y = numero(0, 4), m = numero(5, 2), d = numero(8, 2);
        const db::DateTime t = db::DateTime::fromParts(y, m, d);
        // The parts are read back from the DateTime and must be the same, so a day the calendar
        // lacks, such as 2026-02-30, is not accepted as some other day but reaches the refusal
        // below.
        int y2, m2, d2, h, mi, s, ms;
        t.toParts(y2, m2, d2, h, mi, s, ms);
        if (y2 == y && m2 == m && d2 == d) return db::Variant(t);
    }
    recusar(onde, std::string("data inválida em ") + campo + " \"" + std::string(texto) + "\" (aaaa-mm-dd)");
}

double reducao(const std::string& onde, const char* campo, double v) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too;
    // from_chars reads the text "nan" as a number.
    if (!(v >= 0 && v <= 100)) {
        char texto[32];
        std::snprintf(texto, sizeof texto, "%g", v);
        recusar(onde, std::string(campo) + " fora de 0 a 100: " + texto);
    }
    // Rounding comes after the range test, so 100.00001 is refused and not rounded to 100, while
    // 33.333333 becomes 33.3333.
    return std::round(v * 10000) / 10000;  // the column's 4 places
}

// The checks shared by both forms, run on a code once all its fields are filled. The digit tests
// come before the prefix test, which relies on a CST of exactly 3 characters.
void conferirCodigo(CodigoOficial& c) {
    if (!digitos(c.cst, 3)) recusar(c.onde, "CST inválido \"" + c.cst + "\" (3 dígitos)");
    if (!digitos(c.codigo, 6)) recusar(c.onde, "cClassTrib inválido \"" + c.codigo + "\" (6 dígitos)");
    // CST 200 accepts 200001 and refuses 410001.
    if (c.codigo.compare(0, 3, c.cst) != 0)
        recusar(c.onde, "o cClassTrib " + c.codigo + " não começa com o seu CST " + c.cst);
    if (c.nome.empty()) recusar(c.onde, "o cClassTrib " + c.codigo + " não tem nome");
    // An end on the same day as the start is accepted, and a Null on either side leaves nothing to
    // compare.
    if (!c.inicio.isNull() && !c.fim.isNull() && c.fim.toDateTime() < c.inicio.toDateTime())
        recusar(c.onde, "o fim da vigência é anterior ao início");
}

// Checks that need the whole table, so they run after either reader. The place named is that of
// the second occurrence. For the TSV the list of CSTs is empty and its loop does nothing.
void semRepetidos(const TabelaOficial& t) {
    std::set<std::string> vistos;
    for (const CodigoOficial& c : t.codigos)
        if (!vistos.insert(c.codigo).second) recusar(c.onde, "cClassTrib " + c.codigo + " repetido");
    vistos.clear();
    for (const CstOficial& c : t.csts)
        if (!vistos.insert(c.codigo).second) recusar(c.onde, "CST " + c.codigo + " repetido");
    // A CST without codes is accepted as long as another one brings some; a TSV with only its
    // header ends here.
    if (t.codigos.empty()) throw TabelaInvalida(t.origem + ": a tabela não tem nenhum cClassTrib");
}

// ---- the TSV layout (the columns of suitedb/data/cclasstrib.tsv)

std::vector<std::string_view> campos(std::string_view linha) {
    // Empty fields are kept, so positions stay aligned with the header: "a<tab><tab>b" gives "a",
    // "" and "b". The views point into the line's text and are valid only as long as it is.
    std::vector<std::string_view> out;
    size_t inicio = 0;
    for (;;) {
        const size_t tab = linha.find('\t', inicio);
        out.push_back(linha.substr(inicio, tab == std::string_view::npos ? std::string_view::npos : tab - inicio));
        if (tab == std::string_view::npos) return out;
        inicio = tab + 1;
    }
}

// The first line that is not blank is the header. Columns are found by exact name, so their order
// is free and extra columns are ignored.
void lerTsv(TabelaOficial& t, std::string_view texto) {
    static const std::array<const char*, 8> kColunas = {"cclass_trib",    "cst",        "nome",
                                                        "tipo_aliquota",  "p_red_ibs",  "p_red_cbs",
                                                        "data_inicio_vigencia", "data_fim_vigencia"};
    std::array<size_t, 8> coluna{};
    size_t largura = 0;
    size_t pos = 0;
    int numero = 0;
    bool cabecalho = true;
    while (pos < texto.size()) {
        size_t fim = texto.find('\n', pos);
        if (fim == std::string_view::npos) fim = texto.size();
        std::string_view linha = texto.substr(pos, fim - pos);
        // After a last line without a line break this goes one past the size, which ends the loop.
        pos = fim + 1;
        // Blank lines are counted before being skipped, so the number in a message is the one an
        // editor shows.
        ++numero;
        if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
        if (linha.find_first_not_of(" \t") == std::string_view::npos) continue;
        const std::string onde = "linha " + std::to_string(numero);
        const std::vector<std::string_view> f = campos(linha);
        if (cabecalho) {
            for (size_t k = 0; k < kColunas.size(); ++k) {
                size_t i = 0;
                while (i < f.size() && f[i] != kColunas[k]) ++i;
                if (i == f.size())
                    recusar(onde, std::string("não é a tabela cClassTrib em TSV: falta a coluna ") + kColunas[k]);
                coluna[k] = i;
            }
            largura = f.size();
            cabecalho = false;
            continue;
        }
        // This equality also keeps the indexing below in bounds: each position in coluna is less
        // than largura.
        if (f.size() != largura)
            recusar(onde, std::to_string(f.size()) + " campos, o cabeçalho tem " + std::to_string(largura));
        CodigoOficial c;
        c.onde = onde;
        c.codigo = limpo(f[coluna[0]]);
        c.cst = limpo(f[coluna[1]]);
        c.nome = cortado(limpo(f[coluna[2]]), kLarguraNome);
        c.tipoAliquota = tipoDeAliquota(onde, limpo(f[coluna[3]])).toString();
        // 4 and 5 are the positions of p_red_ibs and p_red_cbs in kColunas, so reordering that
        // array means changing these and the other fixed indexes.
        for (int k : {4, 5}) {
            const std::string v = limpo(f[coluna[size_t(k)]]);
            double d = 0;
            const auto r = std::from_chars(v.data(), v.data() + v.size(), d);
            // The number must use up the whole field. from_chars ignores the locale and takes only
            // a point, so "60.5" is read while "60,5" stops at the comma and is refused.
            if (v.empty() || r.ec != std::errc() || r.ptr != v.data() + v.size())
                recusar(onde, std::string(kColunas[size_t(k)]) + " não é um número: \"" + v + "\"");
            (k == 4 ? c.pRedIBS : c.pRedCBS) = reducao(onde, kColunas[size_t(k)], d);
        }
        c.inicio = dia(onde, "data_inicio_vigencia", limpo(f[coluna[6]]));
        c.fim = dia(onde, "data_fim_vigencia", limpo(f[coluna[7]]));
        conferirCodigo(c);
        t.codigos.push_back(std::move(c));
    }
    if (cabecalho) throw TabelaInvalida(t.origem + ": arquivo vazio");
}

// ---- the portal's classTrib answer

std::string texto(const Json& o, const char* campo, const std::string& onde, bool exigido) {
    // A missing field and a null are the same. A required field may still come back empty when it
    // holds only blanks, which is why callers test the description and conferirCodigo the name.
    const auto it = o.find(campo);
    if (it == o.end() || it->is_null()) {
        if (exigido) recusar(onde, std::string("falta o campo ") + campo);
        return {};
    }
    if (!it->is_string()) recusar(onde, std::string("o campo ") + campo + " não é um texto");
    return limpo(it->get<std::string>());
}

bool indicador(const Json& o, const char* campo, const std::string& onde) {
    const auto it = o.find(campo);
    // Absent or null counts as false, but a value of another type, such as 1 or "true", is
    // refused.
    if (it == o.end() || it->is_null()) return false;
    if (!it->is_boolean()) recusar(onde, std::string("o campo ") + campo + " não é verdadeiro/falso");
    return it->get<bool>();
}

double numero(const Json& o, const char* campo, const std::string& onde) {
    const auto it = o.find(campo);
    // Unlike the flags, a reduction has no default: absent, null or quoted numbers are refused.
    if (it == o.end() || !it->is_number()) recusar(onde, std::string("o campo ") + campo + " não é um número");
    return reducao(onde, campo, it->get<double>());
}

void publicadaEm(TabelaOficial& t, const Json& o, const std::string& onde) {
    const db::Variant p = dia(onde, "Publicacao", texto(o, "Publicacao", onde, false));
    // Keeps the latest day over CSTs and codes alike, in whatever order they come. Records without
    // a date are passed over; if none has one, publicacao stays empty.
    if (!p.isNull() && (!t.publicacao || *t.publicacao < p.toDateTime())) t.publicacao = p.toDateTime();
}

void lerJson(TabelaOficial& t, std::string_view conteudo) {
    Json raiz;
    try {
        raiz = Json::parse(conteudo.begin(), conteudo.end());
    } catch (const Json::parse_error& e) {
        std::string m = e.what();
        // The library's message opens with a bracketed exception name; only the text after "] " is
        // shown.
        const size_t p = m.find("] ");
        throw TabelaInvalida(t.origem + ": JSON inválido: " + (p == std::string::npos ? m : m.substr(p + 2)));
    }
    if (!raiz.is_array())
        throw TabelaInvalida(t.origem + ": não é a resposta classTrib do portal (uma lista de CSTs)");
    t.temCsts = true;
    for (size_t i = 0; i < raiz.size(); ++i) {
        const Json& o = raiz[i];
        std::string onde = "registro " + std::to_string(i + 1) + " da lista de CSTs";
        if (!o.is_object()) recusar(onde, "não é um objeto");
        CstOficial cst;
        cst.codigo = texto(o, "CST", onde, true);
        // From here on messages also name the CST; before this its code was not yet known.
        onde += " (CST " + cst.codigo + ")";
        cst.onde = onde;
        if (!digitos(cst.codigo, 3)) recusar(onde, "CST inválido \"" + cst.codigo + "\" (3 dígitos)");
        cst.descricao = cortado(texto(o, "DescricaoCST", onde, true), 200);
        if (cst.descricao.empty()) recusar(onde, "o CST " + cst.codigo + " não tem descrição");
        cst.monofasica = indicador(o, "IndIBSCBSMono", onde);
        cst.redutorBC = indicador(o, "IndRedBC", onde);
        cst.inicio = dia(onde, "InicioVigencia", texto(o, "InicioVigencia", onde, false));
        cst.fim = dia(onde, "FimVigencia", texto(o, "FimVigencia", onde, false));
        if (!cst.inicio.isNull() && !cst.fim.isNull() && cst.fim.toDateTime() < cst.inicio.toDateTime())
            recusar(onde, "o fim da vigência é anterior ao início");
        publicadaEm(t, o, onde);
        const auto lista = o.find("classificacoesTributarias");
        // The list must be present, but it may be empty.
        if (lista == o.end() || !lista->is_array()) recusar(onde, "falta a lista classificacoesTributarias");
        for (size_t k = 0; k < lista->size(); ++k) {
            const Json& r = (*lista)[k];
            CodigoOficial c;
            c.onde = "registro " + std::to_string(k + 1) + " do CST " + cst.codigo;
            if (!r.is_object()) recusar(c.onde, "não é um objeto");
            c.codigo = texto(r, "cClassTrib", c.onde, true);
            c.onde += " (cClassTrib " + c.codigo + ")";
            // The CST comes from the enclosing record, so the prefix test in conferirCodigo
            // catches a code listed under the wrong one.
            c.cst = cst.codigo;
            c.nome = cortado(texto(r, "DescricaoClassTrib", c.onde, true), kLarguraNome);
            c.nomeDaTabela = false;
            c.tipoAliquota = tipoDeAliquota(c.onde, texto(r, "TipoAliquota", c.onde, false)).toString();
            c.pRedIBS = numero(r, "pRedIBS", c.onde);
            c.pRedCBS = numero(r, "pRedCBS", c.onde);
            c.inicio = dia(c.onde, "InicioVigencia", texto(r, "InicioVigencia", c.onde, false));
            c.fim = dia(c.onde, "FimVigencia", texto(r, "FimVigencia", c.onde, false));
            publicadaEm(t, r, c.onde);
            conferirCodigo(c);
            t.codigos.push_back(std::move(c));
        }
        // Moved only after the inner loop, which still reads cst.codigo.
        t.csts.push_back(std::move(cst));
    }
}

}  // namespace

TabelaOficial lerTabelaOficial(std::string_view origem, std::string_view conteudo) {
    TabelaOficial t;
    t.origem = std::string(origem);
    // Taken before the byte-order mark is dropped, so the same table with and without the mark has
    // different hashes.
    t.hash = sha256Hex(conteudo);
    std::string_view corpo = conteudo;
    // Left in place, the mark would hide the opening bracket, sending JSON to the TSV reader, and
    // would spoil the name of the TSV's first column.
    if (corpo.substr(0, 3) == "\xEF\xBB\xBF") corpo.remove_prefix(3);  // a byte-order mark
    const size_t primeiro = corpo.find_first_not_of(" \t\r\n");
    if (primeiro == std::string_view::npos) throw TabelaInvalida(t.origem + ": arquivo vazio");
    // An object is sent to the JSON reader as well, so that it is refused as not being the
    // portal's list and not for a missing TSV column.
    if (corpo[primeiro] == '[' || corpo[primeiro] == '{') {
        t.formato = "JSON";
        lerJson(t, corpo);
    } else {
        t.formato = "TSV";
        lerTsv(t, corpo);
    }
    semRepetidos(t);
    return t;
}

}  // namespace taxparams
