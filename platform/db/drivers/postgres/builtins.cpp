// Functions PostgreSQL lacks and the dialect rewrites call.
#include "platform/db/drivers/postgres/driver.h"

namespace db::postgres {

// Returns the SQL that installDialectSupport() sends in one call; IF NOT EXISTS and OR REPLACE let
// it run again, and unqualified trunc calls on text reach these overloads through the search_path
// set in setUpSession().
const char* dialectSupportScript() {
    return R"SQL(
CREATE EXTENSION IF NOT EXISTS orafce;
CREATE SCHEMA IF NOT EXISTS ora_compat;
-- Oracle converts a text to a number where a number is wanted: TRUNC('000123') is 123.
CREATE OR REPLACE FUNCTION ora_compat.trunc(value text) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.trunc(value::numeric) $$;
CREATE OR REPLACE FUNCTION ora_compat.trunc(value text, digits integer) RETURNS numeric
  LANGUAGE sql IMMUTABLE STRICT AS $$ SELECT pg_catalog.trunc(value::numeric, digits) $$;
)SQL";
}

}  // namespace db::postgres
