// Reading a PostgreSQL connection string for the driver. Addresses may carry server settings as query
// parameters (search_path=...), which libpq refuses as unknown keywords: those are taken out of the
// address and passed to the server through the "options" keyword instead.
#pragma once

#include <string_view>

#include "foundation/errors.h"
#include "foundation/url/url.h"
#include "store/sql/pg_driver.h"

namespace qv::connections {

// Either libpq form; an address is read as PgConfigOfURL reads it.
Result<sql::PgConnConfig> ParsePgConnString(std::string_view conn_string);
// The settings of an address already parsed: libpq reads it once, with the server settings of its
// query taken out into "options".
Result<sql::PgConnConfig> PgConfigOfURL(url::URL u);

}  // namespace qv::connections
