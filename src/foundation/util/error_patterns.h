// Patterns that recognise two database failures by their message text: a locked database and
// a query that returned no rows. Compiled on first use.
#pragma once

#include <re2/re2.h>

namespace qv::util {

// "database .*is locked" and the rest of its line, e.g. "database table is locked (6)".
const RE2& DatabaseLockedPattern();
// ".*sql: no rows in result set.*"
const RE2& NoRowsPattern();

}  // namespace qv::util
