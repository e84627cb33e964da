#include "store/sql/sqlite_time.h"

#include <charconv>
#include <cstdint>

#include "foundation/text/time_layout.h"
#include "foundation/time/utc_stamp.h"
#include "store/sql/wide_year_time.h"

namespace qv::sql {
namespace {

// The forms this layer writes and the usual shorter ones.
constexpr std::string_view kTimeLayouts[] = {
    "2006-01-02 15:04:05Z07:00", "2006-01-02T15:04:05Z07:00", "2006-01-02 15:04:05",
    "2006-01-02T15:04:05",       "2006-01-02 15:04",          "2006-01-02T15:04",
    "2006-01-02",                "2006-01-02 15:04:05 -0700 MST",
};

constexpr time::UtcTimeForms kSqliteUtcForms{.zero_offset = "+00:00", .t_separator = true};

constexpr std::string_view kTimeTextLayout = "2006-01-02 15:04:05.999999999-07:00";

void PutDigits(char* at, std::int64_t v, int n) {
  for (int i = n - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
}

}  // namespace

std::string SqliteTimeTextByLayout(const time::Time& t) { return text::FormatTime(t.UTC(), kTimeTextLayout); }

// Times are written by the million in a copy toward SQLite; the layout is interpreted afresh each time.
std::optional<std::string> SqliteTimeTextFast(const time::Time& t) {
  const time::Civil c = t.UTC().Fields();
  if (c.year < 0 || c.year > 9999) return std::nullopt;
  char buf[35] = "0000-00-00 00:00:00";
  PutDigits(buf, c.year, 4);
  PutDigits(buf + 5, c.month, 2);
  PutDigits(buf + 8, c.day, 2);
  PutDigits(buf + 11, c.hour, 2);
  PutDigits(buf + 14, c.minute, 2);
  PutDigits(buf + 17, c.second, 2);
  size_t n = 19;
  if (c.nanosecond != 0) {
    // The layout's nines drop the fraction's trailing zeros.
    int digits = 9, ns = c.nanosecond;
    while (ns % 10 == 0) ns /= 10, --digits;
    buf[n++] = '.';
    PutDigits(buf + n, ns, digits);
    n += static_cast<size_t>(digits);
  }
  for (char ch : std::string_view("+00:00")) buf[n++] = ch;
  return std::string(buf, n);
}

std::string SqliteTimeText(const time::Time& t) {
  if (std::optional<std::string> s = SqliteTimeTextFast(t)) return *std::move(s);
  return SqliteTimeTextByLayout(t);
}

namespace {

std::optional<time::Time> ReadFourDigitYear(std::string_view text) {
  for (std::string_view layout : kTimeLayouts)
    if (Result<time::Time> t = text::ParseTime(layout, text)) return *std::move(t);
  return std::nullopt;
}

// The year of a text that the layouts cannot read in the form the writer's layout gives it: a minus
// sign before a year below 0, four digits at least, and more only without a leading zero. Also where
// the year ends.
struct WideYear {
  std::int64_t year;
  size_t end;
};
std::optional<WideYear> WideYearOf(std::string_view s) {
  const bool negative = s.starts_with('-');
  const size_t from = negative ? 1 : 0;
  size_t end = from;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  const size_t digits = end - from;
  if (digits < 4 || (digits == 4 && !negative) || (digits > 4 && s[from] == '0') || end == s.size() || s[end] != '-')
    return std::nullopt;
  std::int64_t year = 0;
  if (std::from_chars(s.data() + from, s.data() + end, year).ec != std::errc() || year == 0) return std::nullopt;
  return WideYear{negative ? -year : year, end};
}

}  // namespace

std::optional<time::Time> ParseSqliteTimeByLayouts(std::string_view text) {
  if (std::optional<WideYear> wide = WideYearOf(text))
    return ReadWideYearTime(wide->year, text.substr(wide->end), ReadFourDigitYear);
  return ReadFourDigitYear(text);
}

std::optional<time::Time> ParseSqliteTimeFast(std::string_view text) {
  return time::ParseUtcTimeFast(text, kSqliteUtcForms);
}

std::optional<time::Time> ParseSqliteTime(std::string_view text) {
  if (std::optional<time::Time> t = ParseSqliteTimeFast(text)) return t;
  return ParseSqliteTimeByLayouts(text);
}

}  // namespace qv::sql
