#include "store/sql/sqlite_time.h"

#include <gtest/gtest.h>

#include "foundation/testing/with_tz.h"
#include "store/sql/time_test_support.h"

namespace qv::sql {
namespace {

using qv::testing::SameReadTime;
using qv::testing::ShowReadTime;

// The fast path must give the layouts' value wherever it answers, and leave every other text to them.
TEST(SqliteTime, FastPathAgreesWithTheLayouts) {
  struct Case {
    std::string text;
    bool fast;  // whether the fast path takes it
  } cases[] = {
      {"2024-01-02 03:04:05+00:00", true},
      {"2024-01-02 03:04:05.1+00:00", true},
      {"2024-01-02 03:04:05.12+00:00", true},
      {"2024-01-02 03:04:05.123+00:00", true},
      {"2024-01-02 03:04:05.1234+00:00", true},
      {"2024-01-02 03:04:05.12345+00:00", true},
      {"2024-01-02 03:04:05.123456+00:00", true},
      {"2024-01-02 03:04:05.1234567+00:00", true},
      {"2024-01-02 03:04:05.12345678+00:00", true},
      {"2024-01-02 03:04:05.123456789+00:00", true},
      {"2024-01-02 03:04:05.000000000+00:00", true},
      {"2024-07-02 03:04:05.5+00:00", true},  // summer: the local zone of the second run is not at zero
      {"2024-01-02T03:04:05.25+00:00", true},
      {"2024-01-02 03:04:05Z", true},
      {"2024-01-02T03:04:05.999999999Z", true},
      {"0001-01-01 00:00:00+00:00", true},
      {"9999-12-31 23:59:59.999999999+00:00", true},
      {"2024-02-29 12:00:00+00:00", true},
      {"1969-12-31 23:59:59.5+00:00", true},
      // Left to the layouts, which read some of these and refuse others.
      {"2024-01-02 03:04:05.1234567891+00:00", false},  // ten digits: cut to nine there
      {"2024-01-02 03:04:05,5+00:00", false},
      {"2024-01-02 03:04:05.+00:00", false},
      {"2024-01-02 03:04:05-00:00", false},
      {"2024-01-02 03:04:05+01:00", false},
      {"2024-01-02 03:04:05-07:30", false},
      {"2024-01-02 03:04:05+0000", false},
      {"2024-01-02 03:04:05", false},
      {"2024-01-02T03:04:05", false},
      {"2024-01-02 03:04", false},
      {"2024-01-02", false},
      {"2024-01-02 03:04:05 +0000 UTC", false},
      {"2024-01-02 03:04:05 +0100 CET", false},
      {"2023-02-29 03:04:05+00:00", false},
      {"2024-13-02 03:04:05+00:00", false},
      {"2024-00-02 03:04:05+00:00", false},
      {"2024-01-32 03:04:05+00:00", false},
      {"2024-01-00 03:04:05+00:00", false},
      {"2024-01-02 24:04:05+00:00", false},
      {"2024-01-02 03:60:05+00:00", false},
      {"2024-01-02 03:04:60+00:00", false},
      {"2024-01-02 3:04:05+00:00", false},
      {"2024-1-02 03:04:05+00:00", false},
      {"20240-01-02 03:04:05+00:00", false},
      {"2024-01-02x03:04:05+00:00", false},
      {"2024-01-02 03:04:05+00:00 ", false},
      {"2024-01-02 03:04:05Zextra", false},
      {"+024-01-02 03:04:05+00:00", false},
      {"2024-01-02 03:04:05+0a:00", false},
      {"", false},
      {"not a time", false},
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const Case& c : cases) {
      const std::optional<time::Time> general = ParseSqliteTimeByLayouts(c.text);
      const std::optional<time::Time> fast = ParseSqliteTimeFast(c.text);
      EXPECT_EQ(fast.has_value(), c.fast) << tz << " " << c.text << ": " << ShowReadTime(fast);
      if (fast) {
        EXPECT_TRUE(SameReadTime(fast, general))
            << tz << " " << c.text << ": fast " << ShowReadTime(fast) << ", layouts " << ShowReadTime(general);
      }
      EXPECT_TRUE(SameReadTime(ParseSqliteTime(c.text), general))
          << tz << " " << c.text << ": " << ShowReadTime(ParseSqliteTime(c.text)) << ", layouts "
          << ShowReadTime(general);
    }
  }
}

// The fast writer must give the layout's text wherever it answers, whatever zone the time is in.
TEST(SqliteTime, FastTextAgreesWithTheLayout) {
  struct Case {
    time::Time t;
    std::string want;  // "" where the fast path leaves the time to the layout
  } cases[] = {
      {time::Time::Date(2024, 1, 2, 3, 4, 5, 0, time::Zone::UTC()), "2024-01-02 03:04:05+00:00"},
      {time::Time::Date(2024, 1, 2, 3, 4, 5, 123456000, time::Zone::UTC()), "2024-01-02 03:04:05.123456+00:00"},
      {time::Time::Date(2024, 1, 2, 3, 4, 5, 100000000, time::Zone::UTC()), "2024-01-02 03:04:05.1+00:00"},
      {time::Time::Date(2024, 1, 2, 3, 4, 5, 1, time::Zone::UTC()), "2024-01-02 03:04:05.000000001+00:00"},
      {time::Time::Date(2024, 1, 2, 3, 4, 5, 999999999, time::Zone::UTC()), "2024-01-02 03:04:05.999999999+00:00"},
      {time::Time::Date(2024, 7, 2, 3, 4, 5, 0, time::Zone::Fixed("", 2 * 3600)), "2024-07-02 01:04:05+00:00"},
      {time::Time::Date(2024, 1, 1, 0, 30, 0, 0, time::Zone::Fixed("", 3600)), "2023-12-31 23:30:00+00:00"},
      {time::Time::FromUnix(0), "1970-01-01 00:00:00+00:00"},
      {time::Time::FromUnix(-1, 500000000), "1969-12-31 23:59:59.5+00:00"},
      {time::Time::Date(1, 1, 1, 0, 0, 0, 0, time::Zone::UTC()), "0001-01-01 00:00:00+00:00"},
      {time::Time::Date(0, 3, 1, 0, 0, 0, 0, time::Zone::UTC()), "0000-03-01 00:00:00+00:00"},
      {time::Time::Date(9999, 12, 31, 23, 59, 59, 999999999, time::Zone::UTC()), "9999-12-31 23:59:59.999999999+00:00"},
      {time::Time::Date(10000, 1, 1, 0, 0, 0, 0, time::Zone::UTC()), ""},
      {time::Time::Date(-1, 12, 31, 0, 0, 0, 0, time::Zone::UTC()), ""},
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const Case& c : cases) {
      const std::string layout = SqliteTimeTextByLayout(c.t);
      const std::optional<std::string> fast = SqliteTimeTextFast(c.t);
      EXPECT_EQ(fast.has_value(), !c.want.empty()) << tz << " " << layout;
      if (fast) {
        EXPECT_EQ(*fast, c.want) << tz;
        EXPECT_EQ(layout, c.want) << tz;
      }
      EXPECT_EQ(SqliteTimeText(c.t), layout) << tz;
    }
  }
}

}  // namespace
}  // namespace qv::sql
