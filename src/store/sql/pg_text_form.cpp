#include "store/sql/pg_text_form.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "foundation/text/time_layout.h"
#include "foundation/time/time.h"

namespace qv::sql {

std::string PgTimeParam(const db::Time& t) {
  const time::Time micros = time::Time::FromUnix(t.Unix(), t.Nanosecond() / 1000 * 1000);
  const time::Civil c = micros.Fields();
  if (c.year >= 1) return text::FormatTime(micros, "2006-01-02 15:04:05.999999-07:00");
  // The server reads years before 1 only in its own era form, where year 0 is 1 BC (a leap year, so
  // the date is written from the fields rather than through a date of another year).
  std::string fraction;
  if (c.nanosecond) {
    fraction = fmt::format(".{:06d}", c.nanosecond / 1000);
    while (fraction.back() == '0') fraction.pop_back();
  }
  return fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d}{}+00:00 BC", 1 - c.year, c.month, c.day, c.hour,
                     c.minute, c.second, fraction);
}

std::string PgFloatParam(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", d);
}

}  // namespace qv::sql
