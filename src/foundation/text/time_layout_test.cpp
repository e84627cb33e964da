#include "foundation/text/time_layout.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "foundation/testing/with_tz.h"

namespace qv::text {
namespace {

using time::Time;
using time::Zone;

using testing::kBerlinTZ;

using testing::WithTZ;


// The reference time itself: Mon Jan 2 15:04:05 MST 2006, with a fraction.
Time Reference(int nsec = 0) {
  return Time::Date(2006, 1, 2, 15, 4, 5, nsec, Zone::Fixed("MST", -7 * 3600));
}

TEST(FormatTime, Elements) {
  struct Case {
    Time t;
    std::string_view layout;
    const char* want;
  } cases[] = {
      {Reference(), kRFC3339, "2006-01-02T15:04:05-07:00"},
      {Reference(), kRFC3339Nano, "2006-01-02T15:04:05-07:00"},
      {Reference(120000000), kRFC3339Nano, "2006-01-02T15:04:05.12-07:00"},
      {Reference(120000000), "15:04:05.000", "15:04:05.120"},
      {Reference(120000000), "15:04:05,999", "15:04:05,12"},
      {Reference(), "15:04:05.000", "15:04:05.000"},
      {Reference(), "15:04:05.999", "15:04:05"},
      {Reference(123456789), "05.00", "05.12"},
      {Reference(), "Mon Jan _2 15:04:05 MST 2006", "Mon Jan  2 15:04:05 MST 2006"},
      {Reference(), "Monday, January 2, 06", "Monday, January 2, 06"},
      {Reference(), "3:04PM 3:4:5 pm", "3:04PM 3:4:5 pm"},
      {Reference(), "002 __2", "002   2"},
      {Reference(), "-07 -0700 -07:00 -070000 -07:00:00", "-07 -0700 -07:00 -070000 -07:00:00"},
      {Reference(), "Z07 Z0700 Z07:00:00", "-07 -0700 -07:00:00"},
      {Reference(), "_2006", "_2006"},
      {Reference(), "Month Janx", "Month Janx"},  // "Mon", "Jan" before a lower-case letter are text
      {Reference(), kLogLineLayout, "2006/01/02 15:04:05"},
      {Reference(), kDateTime, "2006-01-02 15:04:05"},
      {Reference(), kDateOnly, "2006-01-02"},
      {Reference(), kRFC1123, "Mon, 02 Jan 2006 15:04:05 MST"},
      {Time::Date(2024, 12, 31, 0, 5, 0, 0, Zone::UTC()), "03:04 AM 002 Z07:00 MST", "12:05 AM 366 Z UTC"},
      {Time::Date(2024, 5, 1, 10, 20, 30, 500000000, Zone::Fixed("", 19800)), kRFC3339Nano,
       "2024-05-01T10:20:30.5+05:30"},
      {Time::Date(2024, 5, 1, 10, 20, 30, 0, Zone::Fixed("", 19800)), "MST", "+0530"},
      {Time::Date(2024, 5, 1, 10, 20, 30, 0, Zone::UTC()), kRFC3339Nano, "2024-05-01T10:20:30Z"},
      {Time::Date(2024, 5, 1, 10, 20, 30, 1, Zone::Fixed("X", -34200)), kRFC3339Nano,
       "2024-05-01T10:20:30.000000001-09:30"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatTime(c.t, c.layout), c.want) << c.layout;
}

TEST(FormatTime, StringForm) {
  EXPECT_EQ(Time().String(), "0001-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(Reference(500000000).String(), "2006-01-02 15:04:05.5 -0700 MST");
  WithTZ tz(kBerlinTZ);
  EXPECT_EQ(Time::FromUnix(1714551630).Local().String(), "2024-05-01 10:20:30 +0200 CEST");
  EXPECT_EQ(Time::FromUnix(1705316400).Local().String(), "2024-01-15 12:00:00 +0100 CET");
}

TEST(ParseTime, RoundTrips) {
  struct Case {
    std::string_view layout;
    const char* text;
    int64_t want_unix;
    int want_nsec;
    int want_offset;
  } cases[] = {
      {kRFC3339Nano, "2024-05-01T10:20:30.123456789+05:30", 1714539030, 123456789, 19800},
      {kRFC3339Nano, "2024-05-01T10:20:30.5Z", 1714558830, 500000000, 0},
      {kRFC3339Nano, "2024-05-01T10:20:30-07:00", 1714584030, 0, -25200},
      {kRFC3339, "2024-05-01T10:20:30Z", 1714558830, 0, 0},
      {kDateTime, "2024-05-01 10:20:30", 1714558830, 0, 0},
      {kDateOnly, "2024-05-01", 1714521600, 0, 0},
      {kLogLineLayout, "2024/05/01 10:20:30", 1714558830, 0, 0},
      {"2006-01-02 15:04:05.999999999-07:00", "2024-05-01 10:20:30.25+02:00", 1714551630, 250000000, 7200},
      {"2006-01-02 15:04:05.000", "2024-05-01 10:20:30.007", 1714558830, 7000000, 0},
      {"2006-01-02 15:04:05,000", "2024-05-01 10:20:30,007", 1714558830, 7000000, 0},
      {"2006-01-02T15:04:05Z0700", "2024-05-01T10:20:30+0200", 1714551630, 0, 7200},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.layout, c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->Unix(), c.want_unix) << c.text;
    EXPECT_EQ(t->Nanosecond(), c.want_nsec) << c.text;
    EXPECT_EQ(t->ZoneInfo().offset, c.want_offset) << c.text;
    EXPECT_EQ(FormatTime(*t, c.layout), c.text);
  }
}

TEST(ParseTime, Leniency) {
  struct Case {
    std::string_view layout;
    const char* text;
    const char* want;  // in RFC 3339 with fractions
  } cases[] = {
      // A fraction right after the seconds is read even when the layout has none.
      {kRFC3339, "2024-05-01T10:20:30.25Z", "2024-05-01T10:20:30.25Z"},
      {kDateTime, "2024-05-01 10:20:30,5", "2024-05-01T10:20:30.5Z"},
      // More than nine digits are cut, not rounded.
      {kRFC3339Nano, "2024-05-01T10:20:30.1234567899Z", "2024-05-01T10:20:30.123456789Z"},
      {"Jan _2 2006", "Feb  3 2024", "2024-02-03T00:00:00Z"},
      {"Jan _2 2006", "feb 13 2024", "2024-02-13T00:00:00Z"},
      {"Mon 2006-01-02", "fri 2024-05-03", "2024-05-03T00:00:00Z"},
      {"Mon 2006-01-02", "Sun 2024-05-03", "2024-05-03T00:00:00Z"},  // the weekday is not checked
      {"2006-1-2 3:04PM", "2024-5-1 12:30AM", "2024-05-01T00:30:00Z"},
      {"2006-1-2 3:04pm", "2024-5-1 1:30pm", "2024-05-01T13:30:00Z"},
      {"2006 002", "2024 060", "2024-02-29T00:00:00Z"},
      {"2006 __2", "2023  60", "2023-03-01T00:00:00Z"},
      {"02 Jan 06", "01 May 69", "1969-05-01T00:00:00Z"},
      {"02 Jan 06", "01 May 68", "2068-05-01T00:00:00Z"},
      {"2006-01-02  15:04", "2024-05-01 10:20", "2024-05-01T10:20:00Z"},  // runs of blanks match
      {"15:04", "10:20", "0000-01-01T10:20:00Z"},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.layout, c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(FormatTime(*t, kRFC3339Nano), c.want) << c.text;
  }
}

TEST(ParseTime, Errors) {
  struct Case {
    std::string_view layout;
    const char* text;
    const char* want;
  } cases[] = {
      {kDateOnly, "x", R"(parsing time "x" as "2006-01-02": cannot parse "x" as "2006")"},
      {kDateOnly, "01/05/2024", R"(parsing time "01/05/2024" as "2006-01-02": cannot parse "01/05/2024" as "2006")"},
      {kDateOnly, "2024-5-01", R"(parsing time "2024-5-01" as "2006-01-02": cannot parse "5-01" as "01")"},
      {kDateOnly, "2024/05/01", R"(parsing time "2024/05/01" as "2006-01-02": cannot parse "/05/01" as "-")"},
      {kDateOnly, "2024-05-01x", R"(parsing time "2024-05-01x": extra text: "x")"},
      {kDateOnly, "2024-02-30", R"(parsing time "2024-02-30": day out of range)"},
      {kDateOnly, "2023-02-29", R"(parsing time "2023-02-29": day out of range)"},
      {kDateOnly, "2024-00-10", R"(parsing time "2024-00-10": month out of range)"},
      {kDateOnly, "2024-13-01", R"(parsing time "2024-13-01": month out of range)"},
      {kRFC3339, "2024-05-01T24:00:00Z", R"(parsing time "2024-05-01T24:00:00Z": hour out of range)"},
      {kRFC3339, "2024-05-01T10:60:00Z", R"(parsing time "2024-05-01T10:60:00Z": minute out of range)"},
      {kRFC3339, "2024-05-01T10:20:60Z", R"(parsing time "2024-05-01T10:20:60Z": second out of range)"},
      {kRFC3339, "2024-05-01T10:20:30+25:00",
       R"(parsing time "2024-05-01T10:20:30+25:00": time zone offset hour out of range)"},
      {kRFC3339, "2024-05-01T10:20:30",
       R"(parsing time "2024-05-01T10:20:30" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {kRFC3339, "2024-05-01 10:20:30Z",
       R"(parsing time "2024-05-01 10:20:30Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 10:20:30Z" as "T")"},
      {kDateTime, "2024-05-01 10:20",
       R"(parsing time "2024-05-01 10:20" as "2006-01-02 15:04:05": cannot parse "" as ":")"},
      {"15:04:05.000", "10:20:30.5", R"(parsing time "10:20:30.5" as "15:04:05.000": cannot parse ".5" as ".000")"},
      {"3PM", "3XM", R"(parsing time "3XM" as "3PM": cannot parse "XM" as "PM")"},
      {"Jan", "Foo", R"(parsing time "Foo" as "Jan": cannot parse "Foo" as "Jan")"},
      {"2006 MST", "2024 xyz", R"(parsing time "2024 xyz" as "2006 MST": cannot parse "xyz" as "MST")"},
      {"2006 002", "2023 366", R"(parsing time "2023 366": day-of-year out of range)"},
      {"2006-01 002", "2024-03 031", R"(parsing time "2024-03 031": day-of-year does not match month)"},
      {kDateOnly, "2024-05-0\xff", R"(parsing time "2024-05-0\xff" as "2006-01-02": cannot parse "0\xff" as "02")"},
  };
  for (const auto& c : cases) {
    auto t = ParseTime(c.layout, c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().Message(), c.want);
  }
  auto t = ParseTime(kDateOnly, "2024-02-30");
  const auto* detail = t.error().As<TimeParseError>();
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->message, ": day out of range");
}

TEST(ParseTime, ZonesAgainstLocal) {
  WithTZ tz(kBerlinTZ);
  // An offset the local zone has at that instant takes the local zone; any other a nameless fixed one.
  auto local = ParseTime(kRFC3339, "2024-05-01T10:20:30+02:00");
  ASSERT_TRUE(local.ok());
  EXPECT_TRUE(local->Location().IsLocal());
  EXPECT_EQ(FormatTime(*local, "MST"), "CEST");
  auto winter = ParseTime(kRFC3339, "2024-01-15T10:20:30+02:00");
  ASSERT_TRUE(winter.ok());
  EXPECT_FALSE(winter->Location().IsLocal());
  EXPECT_EQ(FormatTime(*winter, "MST"), "+0200");

  // The standard text form of a time, as a database column may hold it.
  auto text = ParseTime("2006-01-02 15:04:05.999999999 -0700 MST", "2024-05-01 10:20:30.5 +0200 CEST");
  ASSERT_TRUE(text.ok());
  EXPECT_TRUE(text->Location().IsLocal());
  EXPECT_EQ(text->Unix(), 1714551630);
  EXPECT_EQ(text->String(), "2024-05-01 10:20:30.5 +0200 CEST");

  // An abbreviation of the local zone gives its offset, also the one not in effect in that season.
  auto cet = ParseTime("2006-01-02 15:04 MST", "2024-05-01 10:20 CET");
  ASSERT_TRUE(cet.ok());
  EXPECT_EQ(cet->Unix(), 1714555200);  // 09:20Z
}

TEST(ParseTime, UnknownZones) {
  WithTZ tz("UTC0");
  struct Case {
    const char* text;
    int64_t want_unix;
    const char* want_abbrev;
    int want_offset;
  } cases[] = {
      {"2024-05-01 10:20 CEST", 1714558800, "CEST", 0},  // unknown here: named, offset zero
      // The hours of GMT+3 name the zone but, as in Go, do not move the instant.
      {"2024-05-01 10:20 GMT+3", 1714558800, "GMT+3", 10800},
      {"2024-05-01 10:20 UTC", 1714558800, "UTC", 0},
      {"2024-05-01 10:20 ChST", 1714558800, "ChST", 0},
  };
  for (const auto& c : cases) {
    auto t = ParseTime("2006-01-02 15:04 MST", c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error().Message();
    EXPECT_EQ(t->Unix(), c.want_unix) << c.text;
    EXPECT_EQ(t->ZoneInfo().abbrev, c.want_abbrev);
    EXPECT_EQ(t->ZoneInfo().offset, c.want_offset);
  }
  // Combined with a numeric offset, the name is kept with that offset.
  auto both = ParseTime("2006-01-02 15:04:05 -0700 MST", "2024-05-01 10:20:30 +0200 CEST");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->ZoneInfo().abbrev, "CEST");
  EXPECT_EQ(both->ZoneInfo().offset, 7200);
  EXPECT_EQ(both->Unix(), 1714551630);
}

TEST(ParseTime, InLocation) {
  Zone zone = Zone::Fixed("XST", 3600);
  auto t = ParseTimeInLocation(kDateTime, "2024-05-01 10:20:30", zone);
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->Unix(), 1714558830 - 3600);
  EXPECT_EQ(t->Location(), zone);
  auto named = ParseTimeInLocation("2006-01-02 15:04 MST", "2024-05-01 10:20 XST", zone);
  ASSERT_TRUE(named.ok());
  EXPECT_EQ(named->Unix(), 1714558800 - 3600);
  auto plain = ParseTime(kDateTime, "2024-05-01 10:20:30");
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain->Location().IsUTC());
}

TEST(TimeText, Marshal) {
  struct Case {
    Time t;
    const char* want;
  } cases[] = {
      {Time(), "0001-01-01T00:00:00Z"},
      {Time::Date(2024, 5, 1, 10, 20, 30, 120000000, Zone::Fixed("", 19800)), "2024-05-01T10:20:30.12+05:30"},
      {Time::Date(9999, 12, 31, 23, 59, 59, 999999999, Zone::UTC()), "9999-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    auto got = MarshalTimeText(c.t);
    ASSERT_TRUE(got.ok()) << c.want;
    EXPECT_EQ(*got, c.want);
  }
  EXPECT_EQ(MarshalTimeText(Time::Date(10000, 1, 1, 0, 0, 0, 0, Zone::UTC())).error().Message(),
            "Time.MarshalText: year outside of range [0,9999]");
  EXPECT_EQ(MarshalTimeText(Time::Date(-1, 1, 1, 0, 0, 0, 0, Zone::UTC())).error().Message(),
            "Time.MarshalText: year outside of range [0,9999]");
  EXPECT_EQ(MarshalTimeText(Time::Date(2024, 1, 1, 0, 0, 0, 0, Zone::Fixed("", 24 * 3600))).error().Message(),
            "Time.MarshalText: timezone hour outside of range [0,23]");
}

TEST(TimeText, UnmarshalIsStrict) {
  auto ok = UnmarshalTimeText("2024-05-01T10:20:30.5+05:30");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->Unix(), 1714539030);
  struct Case {
    const char* text;
    const char* want;
  } cases[] = {
      {"2024-05-01T1:20:30Z",
       R"(parsing time "2024-05-01T1:20:30Z" as "2006-01-02T15:04:05Z07:00": cannot parse "1" as "15")"},
      {"2024-05-01T10:20:30,5Z",
       R"(parsing time "2024-05-01T10:20:30,5Z" as "2006-01-02T15:04:05Z07:00": cannot parse "," as ".")"},
      {"2024-05-01T10:20:30+24:00", R"(parsing time "2024-05-01T10:20:30+24:00": timezone hour out of range)"},
      {"2024-05-01T10:20:30+01:60", R"(parsing time "2024-05-01T10:20:30+01:60": timezone minute out of range)"},
      {"2024-05-01", R"(parsing time "2024-05-01" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "T")"},
  };
  for (const auto& c : cases) {
    auto t = UnmarshalTimeText(c.text);
    ASSERT_FALSE(t.ok()) << c.text;
    EXPECT_EQ(t.error().Message(), c.want);
  }
}

// The server's own form is read by a shortcut; it must give what the layout parser gives, and leave
// every near miss (a field out of range, a fraction too long or empty, another letter) to it.
TEST(TimeText, UnmarshalOfTheServersFormMatchesTheLayoutParser) {
  for (const char* text : {"2024-05-01T12:34:56Z", "2024-05-01T12:34:56.123456789Z", "2024-05-01T12:34:56.5Z",
                           "0001-01-01T00:00:00Z", "9999-12-31T23:59:59.999999999Z", "2024-02-29T00:00:00Z",
                           "2023-02-29T00:00:00Z", "2024-04-31T00:00:00Z", "2024-13-01T00:00:00Z",
                           "2024-00-10T00:00:00Z", "2024-05-00T00:00:00Z", "2024-05-01T24:00:00Z",
                           "2024-05-01T23:60:00Z", "2024-05-01T23:59:60Z", "2024-05-01T12:34:56.Z",
                           "2024-05-01T12:34:56.1234567890Z", "2024-05-01t12:34:56Z", "2024-05-01T12:34:56z",
                           "2024-05-01T12:34:5xZ", "2024-05-01T12:34:56.12a4Z", "+024-05-01T12:34:56Z"}) {
    auto fast = UnmarshalTimeText(text);
    auto layout = ParseTime(kRFC3339, text);
    ASSERT_EQ(fast.ok(), layout.ok()) << text;
    if (!fast.ok()) continue;
    EXPECT_TRUE(fast->Equal(*layout)) << text;
    EXPECT_EQ(fast->Nanosecond(), layout->Nanosecond()) << text;
    EXPECT_TRUE(fast->Location() == layout->Location()) << text;
  }
}

}  // namespace
}  // namespace qv::text
