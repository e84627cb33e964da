#include "store/sql/pg_text_form.h"

#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "foundation/text/time_layout.h"
#include "foundation/time/time.h"

namespace qv::sql {

std::string PgTimeParam(const db::Time& t) {
  auto micros = std::chrono::floor<std::chrono::microseconds>(t);
  return text::FormatTime(time::Time::FromSys(micros).UTC(), "2006-01-02 15:04:05.999999-07:00");
}

std::string PgFloatParam(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
  return fmt::format("{}", d);
}

}  // namespace qv::sql
