/*
 * One ordered list drives everything here: registration walks it forwards, finalisation backwards,
 * and find() searches it by name, so changing the order in all() changes both the load and unload
 * sequences.
 */
#include "soap/units.h"

#include <cstring>

#include "platform/soap/registry.h"

namespace soap::units {

std::array<const UnitDef*, 15> all() {
    return {&WS_CEP(), &WSIntegracaoRavex(), &WSIntegracaoSafeTrace(), &WSCargas(), &WSNFe(), &WSCTe(), &WSMDFe(),
            &InvoiceCareServices1(), &WS_MDE(), &U_RoterizacaoVisilogWS(), &ApisulLogProd(), &WS_PamCard(),
            &U_AverbacaoSeguroATM(), &U_WSIntegracaoCTF(), &ApisulLog()};
}

// The match is exact, including case; an unknown name gives nullptr.
const UnitDef* find(const char* name) {
    for (const UnitDef* u : all())
        if (std::strcmp(u->name, name) == 0) return u;
    return nullptr;
}

}  // namespace soap::units

namespace soap {

void registerAllUnits() {
    for (const UnitDef* u : units::all()) registerUnit(*u);
}

void finalizeAllUnits() {
    // all() returns a new array by value, so rbegin and rend must come from this one copy.
    auto list = units::all();
    for (auto it = list.rbegin(); it != list.rend(); ++it) finalizeUnit(**it);
}

namespace {
// Units finalise in the reverse order of their initialisation, when the library unloads.
__attribute__((destructor)) void finalizeAtUnload() { finalizeAllUnits(); }
}  // namespace

}  // namespace soap
