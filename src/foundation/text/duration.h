// The text form of a duration (a signed count of nanoseconds) that the server and its files use:
// "1h30m0s", "1.5s", "250ms", "1µs", "0s", written and read back with the same rules and error texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::text {

constexpr int64_t kNanosecond = 1;
constexpr int64_t kMicrosecond = 1000 * kNanosecond;
constexpr int64_t kMillisecond = 1000 * kMicrosecond;
constexpr int64_t kSecond = 1000 * kMillisecond;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kHour = 60 * kMinute;

// Hours, minutes and seconds with a fraction ("72h0m0s", "-2m3.5s"); below one second the largest of
// ms, µs (U+00B5) and ns that keeps an integer part ("1.5ms"); zero is "0s".
std::string FormatDuration(int64_t nanoseconds);

// An optional sign, then one or more decimal numbers with an optional fraction, each followed by a
// unit: ns, us, µs (U+00B5), μs (U+03BC), ms, s, m, h. A lone "0" (signed or not) is zero.
// Errors: `time: invalid duration "x"`, `time: missing unit in duration "1"`,
// `time: unknown unit "x" in duration "1x"`; overflow of 64 bits is an invalid duration.
Result<int64_t> ParseDuration(std::string_view s);

}  // namespace qv::text
