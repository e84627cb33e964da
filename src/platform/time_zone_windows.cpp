#include "platform/time_zone.h"

#include <time.h>

#include <cctype>
#include <cstdlib>
#include <string_view>

namespace qv::platform {

namespace {

// The names of a POSIX zone text ("UTC", "CET-1CEST", "<+03>-3") in TZ. The C runtime reads the
// offsets and the daylight rule of such a text itself, but keeps at most three letters of each name
// (some builds fewer), so the names are taken from the text here.
bool NamesFromTZ(std::string* standard, std::string* daylight) {
  const char* tz = std::getenv("TZ");
  if (!tz || !*tz) return false;
  std::string_view s(tz);
  auto name = [&s](std::string* out) {
    if (!s.empty() && s.front() == '<') {
      std::size_t end = s.find('>');
      if (end == std::string_view::npos) return false;
      *out = std::string(s.substr(1, end - 1));
      s.remove_prefix(end + 1);
      return !out->empty();
    }
    std::size_t n = 0;
    while (n < s.size() && std::isalpha(static_cast<unsigned char>(s[n]))) ++n;
    if (n < 3) return false;
    *out = std::string(s.substr(0, n));
    s.remove_prefix(n);
    return true;
  };
  if (!name(standard)) return false;
  while (!s.empty() && (std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '+' || s.front() == '-' ||
                        s.front() == ':'))
    s.remove_prefix(1);
  if (!name(daylight)) *daylight = *standard;
  return true;
}

}  // namespace

void LoadZoneRules() { _tzset(); }

bool LocalZoneAt(std::int64_t unix_seconds, std::string* abbrev, int* offset_seconds) {
  __time64_t t = unix_seconds;
  struct tm tm {};
  if (_localtime64_s(&tm, &t) != 0) return false;
  // The C runtime keeps no offset in the broken-down time: the local wall clock read as UTC, less
  // the instant, is the offset.
  *offset_seconds = static_cast<int>(_mkgmtime64(&tm) - t);
  // Daylight time is what differs from the standard offset (some C runtimes leave tm_isdst unset).
  const long west = _timezone;
  const bool dst = tm.tm_isdst > 0 || *offset_seconds != -west;
  std::string standard, daylight;
  if (NamesFromTZ(&standard, &daylight)) {
    *abbrev = dst ? daylight : standard;
  } else {
    *abbrev = _tzname[dst ? 1 : 0];
  }
  return true;
}

}  // namespace qv::platform
