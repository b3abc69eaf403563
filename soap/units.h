// The fifteen binding units and their registration with the SOAP run time.
//
// registerAllUnits() runs every unit's initialisation in the fixed unit order; the module's
// load path calls it first, before its own set-up. Each unit registers once per load (its
// counter); a second call registers nothing. At unload the counters are restored and
// nothing is unregistered: the registries keep their entries until the process ends.
#pragma once

#include <array>

#include "platform/soap/catalogue.h"

namespace soap::units {

const UnitDef& WS_CEP();
const UnitDef& WSIntegracaoRavex();
const UnitDef& WSIntegracaoSafeTrace();
const UnitDef& WSCargas();
const UnitDef& WSNFe();
const UnitDef& WSCTe();
const UnitDef& WSMDFe();
const UnitDef& InvoiceCareServices1();
const UnitDef& WS_MDE();
const UnitDef& U_RoterizacaoVisilogWS();
const UnitDef& ApisulLogProd();
const UnitDef& WS_PamCard();
const UnitDef& U_AverbacaoSeguroATM();
const UnitDef& U_WSIntegracaoCTF();
const UnitDef& ApisulLog();

// In initialisation order.
std::array<const UnitDef*, 15> all();
const UnitDef* find(const char* name);

}  // namespace soap::units

namespace soap {

void registerAllUnits();
void finalizeAllUnits();  // runs at unload (library destructor); restores the counters only

}  // namespace soap
