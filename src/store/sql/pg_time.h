// Reading the text PostgreSQL gives for a date or a time column (the session keeps TimeZone at UTC and
// the ISO style): the layouts of the SQL layer for every form the server writes, with a fast path for
// its usual ones ("2024-01-02 03:04:05.123456+00", the same without a zone, the date alone).
#pragma once

#include <optional>
#include <string_view>

#include "foundation/time/time.h"

namespace qv::sql {

// The time the text holds, or nothing ("infinity", a text no layout reads, a date its year lacks, a year
// beyond nine digits).
std::optional<time::Time> ParsePgTime(std::string_view text);

// The two paths of ParsePgTime, apart, so that they can be held against each other.
std::optional<time::Time> ParsePgTimeByLayouts(std::string_view text);
// Only the usual forms with a four-digit year; nothing for every other text, even one the layouts read.
std::optional<time::Time> ParsePgTimeFast(std::string_view text);

}  // namespace qv::sql
