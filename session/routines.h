// Session routines: one value from the database per call.
//
// Each routine opens its own temporary query on the database name "Data_Base"
// (the session data module's connection), runs one statement and frees the
// query, also on failure. Database errors propagate unchanged, except in
// ProximoSequencial, which reports any failure as a missing sequence.
#pragma once

#include "platform/db/variant.h"

#include <string>

// The database user of the connection.
std::string UsuarioAtual();

// Value of Campo in the first row of Tabela whose CampoChave equals Valor (as
// text), with the extra condition Filtro when not empty; Null when no row
// matches. Tabela, Campo, CampoChave and Filtro come from program code only.
db::Variant BuscaValor(const std::string& Tabela, const std::string& Campo, const std::string& CampoChave,
                       const std::string& Filtro, const db::Variant& Valor);

// The session's current company code (a null company reads as 0).
db::Variant EmpresaAtual();

// The company's legal name in upper case; "<Todas>" for 0 or less (no query);
// "" when no company has that code.
std::string RazaoSocialEmpresa(double empresa);

// Next value of a sequence ("KORVA_FIS.SQ_PARAMETROS_IBS"); blanks around the
// name are trimmed. Any failure raises "Sequence <name> não existe!".
double ProximoSequencial(const std::string& sequencia);

// The database server's date and time.
db::DateTime DataHoraServidor();

// The host's session parameters ("NAME=value" lines, each ended by CR LF, in
// n_value order), read from korva.korva_session and then deleted there.
std::string LeParametrosSessao();
