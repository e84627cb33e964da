#include "foundation/time/time.h"

#include <time.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/with_tz.h"

#include "foundation/time/clock.h"

namespace qv::time {
namespace {

using testing::WithTZ;


TEST(Time, ZeroValue) {
  Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.Unix(), -62135596800);
  Civil c = zero.Fields();
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(c.weekday, 1);  // a Monday
  EXPECT_FALSE(Time::FromUnix(0).IsZero());
}

TEST(Time, DateNormalisesAndConverts) {
  struct Case {
    int64_t y;
    int mo, d, h, mi, s;
    int64_t ns;
    int64_t want_unix;
    int want_nsec;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0, 0, 0, 0},
      {2024, 5, 1, 0, 0, 0, 0, 1714521600, 0},
      {2024, 13, 1, 0, 0, 0, 0, 1735689600, 0},          // 2025-01-01
      {2024, 3, 0, 0, 0, 0, 0, 1709164800, 0},           // 2024-02-29
      {2024, 1, 1, 0, 0, 0, -1, 1704067199, 999999999},  // borrow from the second
      {1969, 12, 31, 23, 59, 59, 500000000, -1, 500000000},
      {2000, 2, 29, 12, 0, 0, 0, 951825600, 0},
      {1, 1, 1, 0, 0, 0, 0, -62135596800, 0},
      {9999, 12, 31, 23, 59, 59, 0, 253402300799, 0},
  };
  for (const auto& c : cases) {
    Time t = Time::Date(c.y, c.mo, c.d, c.h, c.mi, c.s, c.ns, Zone::UTC());
    EXPECT_EQ(t.Unix(), c.want_unix) << c.y << "-" << c.mo << "-" << c.d;
    EXPECT_EQ(t.Nanosecond(), c.want_nsec);
  }
}

TEST(Time, FieldsInZone) {
  Time t = Time::FromUnix(1714558830, 5);  // 2024-05-01T10:20:30Z, a Wednesday
  Civil utc = t.Fields();
  EXPECT_EQ(utc.hour, 10);
  EXPECT_EQ(utc.weekday, 3);
  EXPECT_EQ(utc.yday, 122);
  Civil east = t.In(Zone::Fixed("", 14 * 3600)).Fields();
  EXPECT_EQ(east.day, 2);
  EXPECT_EQ(east.hour, 0);
  EXPECT_EQ(east.nanosecond, 5);
  EXPECT_TRUE(t.Equal(t.In(Zone::Fixed("X", -3600))));
}

TEST(Time, AddAndSub) {
  Time t = Time::FromUnix(10, 100);
  EXPECT_EQ(t.Add(-200).Unix(), 9);
  EXPECT_EQ(t.Add(-200).Nanosecond(), 999999900);
  EXPECT_EQ(t.Add(1'999'999'900).Unix(), 12);
  EXPECT_EQ(t.Add(1'999'999'900).Nanosecond(), 0);
  EXPECT_EQ(t.Add(-200).Sub(t), -200);
  EXPECT_TRUE(t.Add(-1).Before(t));
  EXPECT_TRUE(t.After(t.Add(-1)));
  EXPECT_EQ(Time().Sub(t), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(t.Sub(Time()), std::numeric_limits<int64_t>::max());
}

TEST(Time, SysRoundTrip) {
  SysNanos now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  Time t = Time::FromSys(now);
  EXPECT_EQ(t.ToSys(), now);
  EXPECT_EQ(Time::FromUnixNano(-1).Unix(), -1);
  EXPECT_EQ(Time::FromUnixNano(-1).Nanosecond(), 999999999);
  EXPECT_EQ(Time().UnixNano(), std::numeric_limits<int64_t>::min());
  EXPECT_EQ(Time::Date(2300, 1, 1, 0, 0, 0, 0, Zone::UTC()).UnixNano(), std::numeric_limits<int64_t>::max());
}

TEST(Time, LocalZoneFollowsTZ) {
  WithTZ tz("CET-1CEST,M3.5.0,M10.5.0/3");  // POSIX rules: no tz database needed
  Time summer = Time::Date(2024, 5, 1, 10, 20, 30, 0, Zone::Local());
  EXPECT_EQ(summer.Unix(), 1714551630);  // 08:20:30Z
  EXPECT_EQ(summer.ZoneInfo().abbrev, "CEST");
  EXPECT_EQ(summer.ZoneInfo().offset, 7200);
  Time winter = Time::Date(2024, 1, 15, 12, 0, 0, 0, Zone::Local());
  EXPECT_EQ(winter.ZoneInfo().abbrev, "CET");
  EXPECT_EQ(winter.Fields().hour, 12);
  // 02:30 on the spring-forward day does not exist; it lands one hour on, as Go's time.Date does.
  Time gap = Time::Date(2024, 3, 31, 2, 30, 0, 0, Zone::Local());
  EXPECT_EQ(gap.Fields().hour, 3);
  EXPECT_EQ(gap.ZoneInfo().abbrev, "CEST");
  EXPECT_EQ(Zone::Local().LookupAbbrev("CET", summer.Unix()), 3600);
  EXPECT_EQ(Zone::Local().LookupAbbrev("EST", summer.Unix()), std::nullopt);
}

TEST(Time, EmptyTZIsUTC) {
  WithTZ tz("");
  Zone::Info info = Zone::Local().Lookup(1714551630);
  EXPECT_EQ(info.abbrev, "UTC");
  EXPECT_EQ(info.offset, 0);
}

TEST(Clock, InjectedClockIsUsed) {
  Time fixed = Time::FromUnix(1714551630);
  Clock clock = [&] { return fixed; };
  EXPECT_TRUE(clock().Equal(fixed));
  Time before = Time::FromUnixNano(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  Time now = SystemClock()();
  EXPECT_FALSE(now.Before(before));
  EXPECT_TRUE(now.Location().IsLocal());
}

}  // namespace
}  // namespace qv::time
