#include "store/sql/pg_time.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "foundation/text/time_layout.h"
#include "foundation/time/utc_stamp.h"
#include "store/sql/wide_year_time.h"

namespace qv::sql {
namespace {

constexpr std::string_view kPgTimeLayouts[] = {
    "2006-01-02 15:04:05Z07:00:00", "2006-01-02 15:04:05Z07:00", "2006-01-02 15:04:05Z07",
    "2006-01-02 15:04:05", "2006-01-02",
};

// The index in kPgTimeLayouts of the one layout whose shape the text has, or -1.
int LikelyTimeLayout(std::string_view s) {
  if (s.size() == 10) return 4;
  if (s.size() < 19) return -1;
  const size_t zone = s.find_last_of("+-");
  if (zone == std::string_view::npos || zone < 19) return 3;
  switch (s.size() - zone - 1) {
    case 2: return 2;
    case 5: return 1;
    case 8: return 0;
    default: return -1;
  }
}

std::optional<time::Time> ParseFourDigitYear(std::string_view s) {
  // At most one layout reads a given text; the one its zone suffix names is tried first, as failed
  // attempts are costly, and the others only when it does not read.
  if (int likely = LikelyTimeLayout(s); likely >= 0) {
    if (Result<time::Time> t = text::ParseTime(kPgTimeLayouts[likely], s)) return *t;
  }
  for (std::string_view layout : kPgTimeLayouts)
    if (Result<time::Time> t = text::ParseTime(layout, s)) return *t;
  return std::nullopt;
}

constexpr time::UtcTimeForms kPgUtcForms{.zero_offset = "+00", .no_zone = true};

}  // namespace

// The server writes years before 1 as "0044-03-15 00:00:00+00 BC" and years after 9999 with more
// digits, which the four-digit layouts read only with a stand-in year.
std::optional<time::Time> ParsePgTimeByLayouts(std::string_view s) {
  const bool bc = s.ends_with(" BC");
  if (bc) s.remove_suffix(3);
  const size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash < 4 || s.size() < dash + 6) return std::nullopt;  // infinity
  if (!bc && dash == 4) return ParseFourDigitYear(s);
  std::int64_t year = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + dash, year);
  if (ec != std::errc() || end != s.data() + dash) return std::nullopt;
  if (bc && year < 1) return std::nullopt;  // the era has no year 0
  return ReadWideYearTime(bc ? 1 - year : year, s.substr(dash), ParseFourDigitYear);
}

std::optional<time::Time> ParsePgTimeFast(std::string_view text) {
  return time::ParseUtcTimeFast(text, kPgUtcForms);
}

std::optional<time::Time> ParsePgTime(std::string_view text) {
  if (std::optional<time::Time> t = ParsePgTimeFast(text)) return t;
  return ParsePgTimeByLayouts(text);
}

}  // namespace qv::sql
