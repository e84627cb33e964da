// A configuration duration: a signed count of nanoseconds, read in the platform's duration syntax
// ("1h30m", "1.5s") or as whole calendar days ("30d", "-1d") counted in local time from now.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/time/clock.h"

namespace qv::config {

// The clock that the day form counts from; tests replace it. Set to the system clock.
time::Clock& PackageClock();

// The day form when the whole text is an optional sign, ASCII digits and "d"; otherwise the standard
// duration syntax. On error the value is 0.
Result<int64_t> ParseDuration(std::string_view text);

// A duration setting: ParseDuration's count of nanoseconds, written back in the platform's syntax.
struct Duration {
  int64_t ns = 0;

  // Both store ParseDuration's value, 0 on error, and return its error.
  Error UnmarshalText(std::string_view text);
  Error Set(std::string_view text) { return UnmarshalText(text); }

  std::string String() const;
  int64_t Get() const { return ns; }
  int64_t Nanoseconds() const { return ns; }

  bool operator==(const Duration&) const = default;
};

}  // namespace qv::config
