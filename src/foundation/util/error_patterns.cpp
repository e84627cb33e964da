#include "foundation/util/error_patterns.h"

#include "foundation/text/regex_options.h"

namespace qv::util {

const RE2& DatabaseLockedPattern() {
  static const RE2 re("(?m)database .*is locked.*$", text::Latin1Options());
  return re;
}

const RE2& NoRowsPattern() {
  static const RE2 re(".*sql: no rows in result set.*", text::Latin1Options());
  return re;
}

}  // namespace qv::util
