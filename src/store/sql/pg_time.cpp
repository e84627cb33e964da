#include "store/sql/pg_time.h"

#include <charconv>
#include <cstdint>
#include <string>

#include "foundation/text/time_layout.h"
#include "foundation/time/utc_stamp.h"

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
// digits. The layouts read four-digit years, so such a text is read with a stand-in leap year and then
// moved by the days between the two dates: the clock and the zone stay as read.
std::optional<time::Time> ParsePgTimeByLayouts(std::string_view s) {
  const bool bc = s.ends_with(" BC");
  if (bc) s.remove_suffix(3);
  const size_t dash = s.find('-');
  if (dash == std::string_view::npos || dash < 4 || s.size() < dash + 6) return std::nullopt;  // infinity
  if (!bc && dash == 4) return ParseFourDigitYear(s);
  std::int64_t year = 0;
  int month = 0, day = 0;
  auto number = [](std::string_view d, auto& out) {
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), out);
    return ec == std::errc() && p == d.data() + d.size();
  };
  if (!number(s.substr(0, dash), year) || !number(s.substr(dash + 1, 2), month) ||
      !number(s.substr(dash + 4, 2), day))
    return std::nullopt;
  constexpr std::int64_t kStandIn = 2000;
  std::optional<time::Time> t = ParseFourDigitYear(std::to_string(kStandIn) + std::string(s.substr(dash)));
  if (!t) return std::nullopt;
  const std::int64_t real = bc ? 1 - year : year;
  const std::int64_t days = time::DaysFromCivil(real, month, day) - time::DaysFromCivil(kStandIn, month, day);
  return time::Time::FromUnix(t->Unix() + days * 86400, t->Nanosecond());
}

std::optional<time::Time> ParsePgTimeFast(std::string_view text) {
  return time::ParseUtcTimeFast(text, kPgUtcForms);
}

std::optional<time::Time> ParsePgTime(std::string_view text) {
  if (std::optional<time::Time> t = ParsePgTimeFast(text)) return t;
  return ParsePgTimeByLayouts(text);
}

}  // namespace qv::sql
