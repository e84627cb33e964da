/*
 * Tests the duration formatter and parser, first each against a table and then one against the
 * other. Expected values are built from the unit constants, and errors are compared by their full
 * text. Many cases sit at the limits of a signed 64-bit nanosecond count, where the negative side
 * reaches one further than the positive.
 */
#include "foundation/text/duration.h"

#include <limits>

#include <gtest/gtest.h>

namespace qv::text {
namespace {

// From one second up the seconds are always printed, hence "1h30m0s". Below that the unit follows
// the size: 1500 ns drops its two trailing zeros and becomes 1.5 with the micro sign.
TEST(FormatDuration, Forms) {
  struct Case {
    int64_t d;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1500, "1.5\u00b5s"},
      {1000, "1\u00b5s"},
      {1500 * kMicrosecond, "1.5ms"},
      {kSecond + 500 * kMillisecond, "1.5s"},
      {kSecond + 1, "1.000000001s"},
      {90 * kMinute, "1h30m0s"},
      {kHour, "1h0m0s"},
      {72 * kHour, "72h0m0s"},
      {2 * kMinute + 3 * kSecond, "2m3s"},
      {-kSecond, "-1s"},
      {-(2 * kMinute + 3 * kSecond), "-2m3s"},
      {-1500, "-1.5\u00b5s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(c.d), c.want) << c.d;
}

// "0.1h" is read as fraction 1 with scale 10, and a tenth of an hour in nanoseconds is exactly six
// minutes. "5.s" and ".5s" pass because digits on one side of the point are enough.
TEST(ParseDuration, Accepts) {
  struct Case {
    const char* in;
    int64_t want;
  } cases[] = {
      {"0", 0},
      {"-0", 0},
      {"+0", 0},
      {"0s", 0},
      {"1h30m", 90 * kMinute},
      {"1.5s", 1500 * kMillisecond},
      {"-1.5h", -90 * kMinute},
      {".5s", 500 * kMillisecond},
      {"5.s", 5 * kSecond},
      {"+5s", 5 * kSecond},
      {"300ms", 300 * kMillisecond},
      {"2h45m10.5s", 2 * kHour + 45 * kMinute + 10500 * kMillisecond},
      {"1ns", 1},
      {"1us", kMicrosecond},
      {"1\u00b5s", kMicrosecond},
      {"1\u03bcs", kMicrosecond},
      {"0.1h", 6 * kMinute},
      {"1.0000000000000000000001s", kSecond},  // fraction digits past 63 bits are ignored
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().Message();
    EXPECT_EQ(*got, c.want) << c.in;
  }
}

// The overflow cases stop at different checks. "9223372036854775810ns" fails while its digits are
// read, "3000000h" when compared with the 2562047 whole hours that fit, and "2562047h48m" only
// when the two parts are added. "9223372036854775808ns" gets as far as the last check, since that
// magnitude is valid only after a minus sign.
TEST(ParseDuration, Errors) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"x", "time: invalid duration \"x\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"-.s", "time: invalid duration \"-.s\""},
      {"1", "time: missing unit in duration \"1\""},
      {"1h30", "time: missing unit in duration \"1h30\""},
      {"1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"1e3s", "time: unknown unit \"e\" in duration \"1e3s\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"1 s", "time: unknown unit \" s\" in duration \"1 s\""},
      {"3\u00b5", "time: unknown unit \"\\xc2\\xb5\" in duration \"3\\xc2\\xb5\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"9223372036854775810ns", "time: invalid duration \"9223372036854775810ns\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"2562047h48m", "time: invalid duration \"2562047h48m\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
  };
  for (const auto& c : cases) {
    auto got = ParseDuration(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().Message(), c.want) << c.in;
  }
}

TEST(Duration, RoundTrip) {
  // The minimum has no positive counterpart in int64_t, so it shows that both directions handle
  // the magnitude as unsigned.
  for (int64_t d : {int64_t{0}, int64_t{1}, int64_t{1234567}, -kHour, 36 * kHour + 1,
                    std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()}) {
    auto back = ParseDuration(FormatDuration(d));
    ASSERT_TRUE(back.ok()) << d;
    EXPECT_EQ(*back, d);
  }
}

}  // namespace
}  // namespace qv::text
