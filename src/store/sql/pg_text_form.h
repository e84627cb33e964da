// The text forms in which values travel to PostgreSQL as statement parameters. The batch encoding
// (pg_copy_encoding.h) uses the same forms, so a value lands as the bound statement would store it.
#pragma once

#include <string>

#include "foundation/db/value.h"

namespace qv::sql {

// Microseconds are the server's precision; cutting (never rounding) keeps a time inside its second.
std::string PgTimeParam(const db::Time& t);
// The shortest text that reads back as the same number; NaN and the infinities by the server's names.
std::string PgFloatParam(double d);

}  // namespace qv::sql
