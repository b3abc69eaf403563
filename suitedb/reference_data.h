// Loading of the reference and configuration data into a new suite database.
#pragma once

#include "suitedb/suitedb.h"

namespace suitedb {

// Fills the reference tables, the configuration rows and the role hash. The
// schema must exist; runs inside the caller's transaction.
void loadReferenceData(db::Connection& c, const Options& options);

// Parses "yyyy-mm-dd"; an empty text, and the official "no end" 9999-12-31,
// give Null. Throws std::runtime_error for anything else.
db::Variant dateOrNull(std::string_view text);

}  // namespace suitedb
