// A quick reader of the UTC time texts the databases usually hold ("2024-01-02 03:04:05.123456+00:00",
// "...+00", "...Z"), for the columns read by the million: it answers only where the general layouts
// would give the very same value, and leaves every other text to them.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/time/time.h"

namespace qv::sql {

// The shapes one database's texts take beside "YYYY-MM-DD hh:mm:ss" with an optional fraction of one
// to nine digits and a "Z" suffix.
struct UtcTimeForms {
  std::string_view zero_offset;  // the numeric suffix of offset zero: "+00:00", "+00"
  bool t_separator = false;      // "T" between date and clock as well as a blank
  bool no_zone = false;          // no suffix at all (and the date alone) reads as UTC
};

// The time the text holds, or nothing when the text has none of the shapes.
std::optional<time::Time> ParseUtcTimeFast(std::string_view text, const UtcTimeForms& forms);

}  // namespace qv::sql
