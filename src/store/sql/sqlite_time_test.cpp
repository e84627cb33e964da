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

// Every time the writer can store reads back as the same instant, the years the four-digit layouts
// cannot read included; texts in no form the writer has are still refused.
TEST(SqliteTime, ReadsBackEveryYearTheWriterWrites) {
  const time::Time times[] = {
      time::Time::Date(-1, 12, 31, 20, 58, 0, 0, time::Zone::UTC()),
      time::Time::Date(0, 1, 1, 0, 0, 0, 0, time::Zone::Fixed("", 3 * 3600 + 2 * 60)),
      time::Time::Date(-4712, 1, 1, 12, 0, 0, 1, time::Zone::UTC()),
      time::Time::Date(-1, 2, 28, 23, 59, 59, 999999999, time::Zone::UTC()),
      time::Time::Date(-4, 2, 29, 6, 0, 0, 0, time::Zone::UTC()),  // a leap year before year 0
      time::Time::Date(-12345, 6, 7, 8, 9, 10, 120000000, time::Zone::UTC()),
      time::Time::Date(10000, 1, 1, 0, 0, 0, 0, time::Zone::UTC()),
      time::Time::Date(294276, 12, 31, 23, 59, 59, 999999000, time::Zone::UTC()),
      // The extremes of an integer in a time column, in milliseconds.
      time::Time::FromUnix(9223372036854775, 807000000),
      time::Time::FromUnix(-9223372036854776, 192000000),
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const time::Time& t : times) {
      const std::string text = SqliteTimeText(t);
      const std::optional<time::Time> back = ParseSqliteTime(text);
      if (!back) {
        ADD_FAILURE() << tz << " " << text << " is not read";
        continue;
      }
      EXPECT_TRUE(back->Equal(t)) << tz << " " << text << " read as " << ShowReadTime(back);
      EXPECT_EQ(back->ZoneInfo().offset, 0) << tz << " " << text;
      EXPECT_TRUE(SameReadTime(back, ParseSqliteTimeByLayouts(text))) << tz << " " << text;
    }
  }
  EXPECT_EQ(SqliteTimeText(time::Time::Date(-1, 12, 31, 20, 58, 0, 0, time::Zone::UTC())), "-0001-12-31 20:58:00+00:00");
  for (const char* text : {"-0001-02-29 00:00:00+00:00", "-0000-01-01 00:00:00+00:00", "-001-01-01 00:00:00+00:00",
                           "01000-01-01 00:00:00+00:00", "-01000-01-01 00:00:00+00:00", "--0001-01-01 00:00:00+00:00",
                           "-0001-13-01 00:00:00+00:00", "-0001-01-01 00:00:00+00:00x", "-0001",
                           "1000000000-01-01 00:00:00+00:00", "-300000000000-01-01 00:00:00+00:00"}) {
    EXPECT_FALSE(ParseSqliteTime(text)) << text << ": " << ShowReadTime(ParseSqliteTime(text));
  }
  // Another offset and the other layouts read as the layouts would read a four-digit year.
  const std::optional<time::Time> offset = ParseSqliteTime("-0001-12-31 20:58:00.5-07:30");
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->Unix(), time::Time::Date(-1, 12, 31, 20, 58, 0, 0, time::Zone::Fixed("", -27000)).Unix());
  EXPECT_EQ(offset->Nanosecond(), 500000000);
  EXPECT_EQ(offset->ZoneInfo().offset, -27000);
  const std::optional<time::Time> date = ParseSqliteTime("-0044-03-15");
  ASSERT_TRUE(date);
  EXPECT_TRUE(date->Equal(time::Time::Date(-44, 3, 15, 0, 0, 0, 0, time::Zone::UTC())));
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
