// Reading and writing the text of a SQLite column declared as a time: the layouts the SQL layer
// accepts, tried in order, with a fast path for the form the server writes
// ("2024-01-02 03:04:05.123456+00:00"), which gives the very value the layouts would.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "foundation/time/time.h"

namespace qv::sql {

// The time the text holds, or nothing when no accepted layout reads it (the text then stays a text).
// A year outside 0 to 9999 reads in the form the writer gives it ("-0001-12-31 ...", "10000-01-01 ...").
std::optional<time::Time> ParseSqliteTime(std::string_view text);

// The two paths of ParseSqliteTime, apart, so that they can be held against each other.
std::optional<time::Time> ParseSqliteTimeByLayouts(std::string_view text);
// Only "YYYY-MM-DD hh:mm:ss" (or "T" between date and clock), an optional fraction of one to nine
// digits after a period, and "Z" or "+00:00"; nothing for every other text, even one the layouts read.
std::optional<time::Time> ParseSqliteTimeFast(std::string_view text);

// The text a time is stored as: its UTC instant in "2006-01-02 15:04:05.999999999-07:00".
std::string SqliteTimeText(const time::Time& t);

// The two paths of SqliteTimeText, apart: the layout, and the digits written directly for the years
// 0 to 9999 (nothing for the others).
std::string SqliteTimeTextByLayout(const time::Time& t);
std::optional<std::string> SqliteTimeTextFast(const time::Time& t);

}  // namespace qv::sql
