#include "platform/time_zone.h"

#include <time.h>

namespace qv::platform {

void LoadZoneRules() { _tzset(); }

bool LocalZoneAt(std::int64_t unix_seconds, std::string* abbrev, int* offset_seconds) {
  __time64_t t = unix_seconds;
  struct tm tm {};
  if (_localtime64_s(&tm, &t) != 0) return false;
  // The C runtime keeps no offset in the broken-down time: the local wall clock read as UTC, less
  // the instant, is the offset.
  *offset_seconds = static_cast<int>(_mkgmtime64(&tm) - t);
  *abbrev = _tzname[tm.tm_isdst > 0 ? 1 : 0];
  return true;
}

}  // namespace qv::platform
