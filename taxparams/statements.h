// The statements of the parameter screen, as lines in the suite database's
// Oracle dialect. Each function returns the same lines on every call.
//
// Reading: the IBS and CBS rules with their descriptions, the general
// parameters, the levels of each tax, the CNAE list and the tax
// classifications. Writing: modify, insert and delete of each rule table
// (":name" takes a column's current value, ":old_name" its value as read)
// and the update of the configuration row. The two conflict statements are
// kept as texts for the conflict check and are never opened themselves.
#pragma once

#include <string>
#include <vector>

namespace taxparams::sql {

using Lines = std::vector<std::string>;

const Lines& regrasIBS();     // Qr_IBS
const Lines& regrasCBS();     // Qr_CBS
const Lines& config();        // Qr_Config
const Lines& niveisIBS();     // Qr_RegraIBS
const Lines& niveisCBS();     // Qr_RegraCBS
const Lines& cnae();          // Qr_CNAE
const Lines& cClassTrib();    // Qr_cClassiTrib

const Lines& modificaIBS();   // Upd_IBS
const Lines& insereIBS();
const Lines& excluiIBS();
const Lines& modificaCBS();   // Upd_CBS
const Lines& insereCBS();
const Lines& excluiCBS();
const Lines& modificaConfig();  // updConfig

// Conflict statements (Q_RegraExistente_IBS, Q_RegraExistente_CBS). The
// state condition leaves out a comparison of the state code with the
// number 0: it can never hold and would make the server convert a state
// code to a number.
const Lines& regraExistenteIBS();
const Lines& regraExistenteCBS();

// The CST lookups of the general-parameters tab.
const Lines& pesquisaCSTAtiva();    // the search dialog's statement (active CSTs)
const Lines& situacaoTributaria();  // one CST by :codigo_sit_tributaria_ibscbs

}  // namespace taxparams::sql
