/*
 * Takes abbreviation and offset from the broken-down time that localtime_r fills in; that call
 * need not reread TZ itself, which LoadZoneRules does.
 */
#include "platform/time_zone.h"

#include <time.h>

namespace qv::platform {

void LoadZoneRules() { tzset(); }

bool LocalZoneAt(std::int64_t unix_seconds, std::string* abbrev, int* offset_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  if (localtime_r(&t, &tm) == nullptr) return false;
  *abbrev = tm.tm_zone ? tm.tm_zone : "";
  *offset_seconds = static_cast<int>(tm.tm_gmtoff);
  return true;
}

}  // namespace qv::platform
