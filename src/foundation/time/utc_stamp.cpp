#include "foundation/time/utc_stamp.h"

namespace qv::time {
namespace {

bool Digits(std::string_view s, size_t at, size_t n, int& out) {
  int v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<Time> ParseUtcTimeFast(std::string_view s, const UtcTimeForms& forms) {
  constexpr size_t kDateEnd = 10;   // "2006-01-02"
  constexpr size_t kClockEnd = 19;  // "2006-01-02 15:04:05"
  if (s.size() < kDateEnd) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' || !Digits(s, 8, 2, day))
    return std::nullopt;
  const bool date_only = s.size() == kDateEnd;
  if (date_only) {
    if (!forms.no_zone) return std::nullopt;
  } else if (s.size() < kClockEnd || !((forms.blank_separator && s[10] == ' ') || (forms.t_separator && s[10] == 'T')) ||
             !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) || s[16] != ':' ||
             !Digits(s, 17, 2, second)) {
    return std::nullopt;
  }
  // Out of range fields are left to the layouts, whose verdict the caller then takes.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 || day < 1 ||
      day > DaysInMonth(month, year))
    return std::nullopt;
  size_t at = date_only ? kDateEnd : kClockEnd;
  int nanos = 0;
  if (at < s.size() && s[at] == '.') {
    size_t digits = 0;
    while (at + 1 + digits < s.size() && s[at + 1 + digits] >= '0' && s[at + 1 + digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    Digits(s, at + 1, digits, nanos);
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    at += 1 + digits;
  }
  const std::string_view zone = s.substr(at);
  Time t = Time::Date(year, month, day, hour, minute, second, nanos, Zone::UTC());
  if (zone == "Z" && !date_only) return t;
  if (zone.empty() && forms.no_zone) return t;
  if (forms.zero_offset.empty() || zone != forms.zero_offset || date_only) return std::nullopt;
  // A numeric offset names the local zone when that zone has it at that instant, as the layouts do.
  const Zone local = Zone::Local();
  if (local.Lookup(t.Unix()).offset == 0) return t.In(local);
  return t.In(Zone::Fixed("", 0));
}

}  // namespace qv::time
