// PostgreSQL driver: a server reached through libpq.
// Connection parameters: CONNINFO (a libpq connection string).
#pragma once

#include "db/driver.h"

namespace db::postgres {

// SQL that gives a database what the dialect rewrites rely on: the orafce
// extension (date TRUNC, SYSDATE) and schema ora_compat with Oracle's implicit
// text-to-number conversions where a statement needs them.
const char* dialectSupportScript();

}  // namespace db::postgres
