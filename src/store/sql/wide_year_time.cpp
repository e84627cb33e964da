#include "store/sql/wide_year_time.h"

#include <string>

namespace qv::sql {

std::optional<time::Time> ReadWideYearTime(std::int64_t year, std::string_view rest, const FourDigitYearReader& read) {
  constexpr std::int64_t kMaxYear = 999'999'999;
  if (year > kMaxYear || year < -kMaxYear) return std::nullopt;
  // A leap year, so that February 29 reads; whether the real year has it is checked below.
  constexpr std::int64_t kStandIn = 2000;
  const std::optional<time::Time> t = read(std::to_string(kStandIn) + std::string(rest));
  if (!t) return std::nullopt;
  const time::Civil written = t->Fields();  // in the zone read, so the date as written
  if (written.day > time::DaysInMonth(written.month, year)) return std::nullopt;
  const std::int64_t days =
      time::DaysFromCivil(year, written.month, written.day) - time::DaysFromCivil(kStandIn, written.month, written.day);
  const std::int64_t instant = t->Unix() + days * 86400;
  const time::Time moved = time::Time::FromUnix(instant, t->Nanosecond());
  const time::Zone& zone = t->Location();
  if (zone.IsUTC()) return moved;  // "Z" or no zone at all
  // A numeric offset: the local zone when it has that offset at the real instant, as the layouts
  // decide it at the stand-in's (an abbreviation the local zone matched is not kept apart).
  const std::string abbrev = zone.IsLocal() ? std::string() : zone.Name();
  return moved.In(time::Zone::Local().ForOffset(abbrev, t->ZoneInfo().offset, instant));
}

}  // namespace qv::sql
