#include "store/sql/sqlite_time.h"

#include "foundation/text/time_layout.h"

namespace qv::sql {
namespace {

// The forms this layer writes and the usual shorter ones.
constexpr std::string_view kTimeLayouts[] = {
    "2006-01-02 15:04:05Z07:00", "2006-01-02T15:04:05Z07:00", "2006-01-02 15:04:05",
    "2006-01-02T15:04:05",       "2006-01-02 15:04",          "2006-01-02T15:04",
    "2006-01-02",                "2006-01-02 15:04:05 -0700 MST",
};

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

std::optional<time::Time> ParseSqliteTimeByLayouts(std::string_view text) {
  for (std::string_view layout : kTimeLayouts)
    if (Result<time::Time> t = text::ParseTime(layout, text)) return *std::move(t);
  return std::nullopt;
}

std::optional<time::Time> ParseUtcTimeFast(std::string_view s) {
  constexpr size_t kClockEnd = 19;  // "2006-01-02 15:04:05"
  if (s.size() < kClockEnd + 1) return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(s, 0, 4, year) || s[4] != '-' || !Digits(s, 5, 2, month) || s[7] != '-' || !Digits(s, 8, 2, day) ||
      (s[10] != ' ' && s[10] != 'T') || !Digits(s, 11, 2, hour) || s[13] != ':' || !Digits(s, 14, 2, minute) ||
      s[16] != ':' || !Digits(s, 17, 2, second))
    return std::nullopt;
  // Out of range fields are left to the layouts, whose verdict the caller then takes.
  if (month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59 || day < 1 ||
      day > time::DaysInMonth(month, year))
    return std::nullopt;
  size_t at = kClockEnd;
  int nanos = 0;
  if (s[at] == '.') {
    size_t digits = 0;
    while (at + 1 + digits < s.size() && s[at + 1 + digits] >= '0' && s[at + 1 + digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    Digits(s, at + 1, digits, nanos);
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
    at += 1 + digits;
  }
  const std::string_view zone = s.substr(at);
  time::Time t = time::Time::Date(year, month, day, hour, minute, second, nanos, time::Zone::UTC());
  if (zone == "Z") return t;
  if (zone != "+00:00") return std::nullopt;
  // A numeric offset names the local zone when that zone has it at that instant, as the layouts do.
  const time::Zone local = time::Zone::Local();
  if (local.Lookup(t.Unix()).offset == 0) return t.In(local);
  return t.In(time::Zone::Fixed("", 0));
}

std::optional<time::Time> ParseSqliteTime(std::string_view text) {
  if (std::optional<time::Time> t = ParseUtcTimeFast(text)) return t;
  return ParseSqliteTimeByLayouts(text);
}

}  // namespace qv::sql
