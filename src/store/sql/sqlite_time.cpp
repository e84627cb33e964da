#include "store/sql/sqlite_time.h"

#include "foundation/text/time_layout.h"
#include "foundation/time/utc_stamp.h"

namespace qv::sql {
namespace {

// The forms this layer writes and the usual shorter ones.
constexpr std::string_view kTimeLayouts[] = {
    "2006-01-02 15:04:05Z07:00", "2006-01-02T15:04:05Z07:00", "2006-01-02 15:04:05",
    "2006-01-02T15:04:05",       "2006-01-02 15:04",          "2006-01-02T15:04",
    "2006-01-02",                "2006-01-02 15:04:05 -0700 MST",
};

constexpr time::UtcTimeForms kSqliteUtcForms{.zero_offset = "+00:00", .t_separator = true};

}  // namespace

std::optional<time::Time> ParseSqliteTimeByLayouts(std::string_view text) {
  for (std::string_view layout : kTimeLayouts)
    if (Result<time::Time> t = text::ParseTime(layout, text)) return *std::move(t);
  return std::nullopt;
}

std::optional<time::Time> ParseSqliteTimeFast(std::string_view text) {
  return time::ParseUtcTimeFast(text, kSqliteUtcForms);
}

std::optional<time::Time> ParseSqliteTime(std::string_view text) {
  if (std::optional<time::Time> t = ParseSqliteTimeFast(text)) return t;
  return ParseSqliteTimeByLayouts(text);
}

}  // namespace qv::sql
