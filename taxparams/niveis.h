// The rule levels of each tax: the one place that says which scope keys a
// level carries, which cell takes the focus once the level is chosen and once
// the CNAE list closes, and which scope cells are grey.
//
// A key a level carries is open while the rule is typed, required on save,
// compared by the conflict checks, kept by a copy, and white in the grid. The
// database's level table (korva_fis.nivel_regra) holds the same keys; a test
// compares the two. The level names come from that table, never from here.
//
// Levels 1 to 6 are the ones the database accepts. A level outside them
// ("any other level") cannot be stored; it is spelled out all the same, as
// the screen treats it while a row is typed.
#pragma once

#include <cstdint>

namespace taxparams {

enum class Tributo { IBS, CBS };

struct Escopo {
    bool uf = false;         // destination state
    bool municipio = false;  // destination municipality
    bool cnae = false;       // economic activity
    bool ncm = false;        // product classification (NCM/NBS)
};

// What the screen does with one level of one tax. Cells are named by their
// grid column's name without the grid's prefix ("UF_DESTINO").
struct Nivel {
    Escopo chaves;            // carried: open while inserting, compared, kept by a copy
    Escopo obrigatorias;      // refused empty on save
    Escopo cinzas;            // scope cells painted grey on the row
    const char* focoAposNivel;  // the cell focused once the level list closes
    const char* focoAposCNAE;   // the cell focused once the CNAE list closes
};

namespace niveis {

inline constexpr const char* kUF = "UF_DESTINO";
inline constexpr const char* kCNAE = "ID_CNAE";
inline constexpr const char* kNCM = "ID_CLASSIFICACAO_FISCAL";
inline constexpr const char* kInicio = "DATA_INICIAL_VIGENCIA";

inline constexpr Escopo kTodas{true, true, true, true};
inline constexpr Escopo kNenhuma{};

constexpr Escopo complemento(Escopo e) { return {!e.uf, !e.municipio, !e.cnae, !e.ncm}; }

// A storable level: what it carries is required, and the rest is grey; after
// the CNAE list the focus goes to the NCM/NBS when the level carries one.
constexpr Nivel carrega(Escopo chaves, const char* focoAposNivel) {
    return {chaves, chaves, complemento(chaves), focoAposNivel, chaves.ncm ? kNCM : kInicio};
}

//                                           UF     Mun.   CNAE   NCM
inline constexpr Nivel kIBS[6] = {
    carrega({true, true, true, true}, kUF),     // 1
    carrega({true, false, true, true}, kUF),    // 2
    carrega({true, false, false, true}, kUF),   // 3
    carrega({true, false, true, false}, kUF),   // 4
    carrega({true, false, false, false}, kUF),  // 5
    carrega({false, false, false, false}, kInicio),  // 6: every operation
};
inline constexpr Nivel kCBS[6] = {
    carrega({true, true, true, true}, kUF),       // 1
    carrega({true, false, true, true}, kUF),      // 2
    carrega({false, false, true, true}, kCNAE),   // 3
    carrega({false, false, false, true}, kNCM),   // 4
    carrega({false, false, true, false}, kCNAE),  // 5
    carrega({false, false, false, false}, kInicio),  // 6: every operation
};

// Any other level opens no cell. On IBS it still asks for the state (only
// level 6 goes without one) and the focus goes to the state; on CBS it asks
// for nothing and the focus goes to the start. Its grey cells are those of a
// level above 6 (the state, the city and the NCM/NBS; not the CNAE).
inline constexpr Nivel kOutroIBS{kNenhuma, {true, false, false, false}, {true, true, false, true}, kUF, kInicio};
inline constexpr Nivel kOutroCBS{kNenhuma, kNenhuma, {true, true, false, true}, kInicio, kInicio};

}  // namespace niveis

constexpr const Nivel& nivelDe(Tributo t, int64_t nivel) {
    const bool ibs = t == Tributo::IBS;
    if (nivel < 1 || nivel > 6) return ibs ? niveis::kOutroIBS : niveis::kOutroCBS;
    return (ibs ? niveis::kIBS : niveis::kCBS)[nivel - 1];
}

// The scope keys of a level; a level outside 1 to 6 carries none.
constexpr Escopo escopoDoNivel(Tributo t, int64_t nivel) { return nivelDe(t, nivel).chaves; }

}  // namespace taxparams
