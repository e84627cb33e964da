// A quick reader of the UTC time texts read by the million (answers' "2024-01-02T03:04:05.123456Z",
// the databases' "2024-01-02 03:04:05.123456+00:00" and "...+00"): it answers only where the general
// layouts would give the very same value, and leaves every other text to them.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/time/time.h"

namespace qv::time {

// The shapes one reader's texts take: "YYYY-MM-DD", a separator, "hh:mm:ss", an optional fraction of
// one to nine digits and a "Z" suffix, with these variations.
struct UtcTimeForms {
  std::string_view zero_offset;  // the numeric suffix of offset zero: "+00:00", "+00"
  bool t_separator = false;      // "T" between date and clock
  bool blank_separator = true;   // a blank between date and clock
  bool no_zone = false;          // no suffix at all (and the date alone) reads as UTC
};

// The time the text holds, or nothing when the text has none of the shapes.
std::optional<Time> ParseUtcTimeFast(std::string_view text, const UtcTimeForms& forms);

}  // namespace qv::time
