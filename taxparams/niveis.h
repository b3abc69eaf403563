// The rule levels: which of the four scope keys a rule of each level carries.
//
// The scope differs between the two taxes; the level names come from the
// database's level views, never from here.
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

// The scope keys of a level; a level outside 1 to 5 carries none.
constexpr Escopo escopoDoNivel(Tributo t, int64_t nivel) {
    switch (nivel) {
        case 1: return {true, true, true, true};
        case 2: return {true, false, true, true};
        case 3: return t == Tributo::IBS ? Escopo{true, false, false, true} : Escopo{false, false, true, true};
        case 4: return t == Tributo::IBS ? Escopo{true, false, true, false} : Escopo{false, false, false, true};
        case 5: return t == Tributo::IBS ? Escopo{true, false, false, false} : Escopo{false, false, true, false};
        default: return {};
    }
}

}  // namespace taxparams
