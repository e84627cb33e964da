#include "store/sql/pg_time.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/with_tz.h"
#include "store/sql/time_test_support.h"
#include "tests/support/pg_test_db.h"

namespace qv::sql {
namespace {

using qv::testing::SameReadTime;
using qv::testing::ShowReadTime;

// Holds the fast path against the layouts for one text: where it answers, the same value; and the
// whole reader gives what the layouts give.
void ExpectAgreement(const std::string& text, bool fast_expected, const char* tz) {
  const std::optional<time::Time> general = ParsePgTimeByLayouts(text);
  const std::optional<time::Time> fast = ParsePgTimeFast(text);
  EXPECT_EQ(fast.has_value(), fast_expected) << tz << " " << text << ": " << ShowReadTime(fast);
  if (fast) {
    EXPECT_TRUE(SameReadTime(fast, general))
        << tz << " " << text << ": fast " << ShowReadTime(fast) << ", layouts " << ShowReadTime(general);
  }
  EXPECT_TRUE(SameReadTime(ParsePgTime(text), general))
      << tz << " " << text << ": " << ShowReadTime(ParsePgTime(text)) << ", layouts " << ShowReadTime(general);
}

TEST(PgTime, FastPathAgreesWithTheLayouts) {
  struct Case {
    std::string text;
    bool fast;  // whether the fast path takes it
  } cases[] = {
      {"2024-01-02 03:04:05+00", true},
      {"2024-01-02 03:04:05.1+00", true},
      {"2024-01-02 03:04:05.123456+00", true},
      {"2024-01-02 03:04:05.000001+00", true},
      {"2024-07-02 03:04:05.5+00", true},  // summer: the local zone of the second run is not at zero
      {"2024-01-02 03:04:05.123456789+00", true},
      {"2024-01-02 03:04:05Z", true},
      {"2024-01-02 03:04:05", true},  // timestamp without a zone
      {"2024-01-02 03:04:05.25", true},
      {"2024-01-02", true},  // date
      {"0001-01-01 00:00:00+00", true},
      {"9999-12-31 23:59:59.999999+00", true},
      {"2024-02-29 00:00:00+00", true},
      {"1969-12-31 23:59:59.5+00", true},
      // Left to the layouts, which read some of these and refuse others.
      {"2024-01-02 03:04:05+00:00", false},
      {"2024-01-02 03:04:05+00:00:00", false},
      {"2024-01-02 03:04:05+01", false},
      {"2024-01-02 03:04:05-07:30", false},
      {"2024-01-02 03:04:05-00", false},
      {"2024-01-02T03:04:05+00", false},
      {"2024-01-02 03:04:05.1234567891+00", false},
      {"2024-01-02 03:04:05.+00", false},
      {"2024-01-02 03:04+00", false},
      {"2024-01-02Z", false},
      {"2024-01-02+00", false},
      {"0044-03-15 00:00:00+00 BC", false},
      {"0044-03-15 BC", false},
      {"10000-01-01 00:00:00+00", false},
      {"2023-02-29 00:00:00+00", false},
      {"2024-13-01 00:00:00+00", false},
      {"2024-01-02 24:00:00+00", false},
      {"2024-01-02 03:04:05+00 ", false},
      {"infinity", false},
      {"-infinity", false},
      {"", false},
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const Case& c : cases) ExpectAgreement(c.text, c.fast, tz);
  }
}

// Years the layouts cannot read (before year 1, written in the era form, and beyond four digits) read
// as the very instant and offset the text holds, or not at all: a date that year does not have and a
// year no time can hold are refused.
TEST(PgTime, ReadsEveryYearExactlyOrNotAtAll) {
  struct Case {
    std::string text;
    std::int64_t year;  // astronomical: 1 BC is year 0
    int month, day, hour, minute, second, nanosecond, offset;
    bool read = true;
  } cases[] = {
      {"2024-02-18 09:13:40.701+05:05 BC", -2023, 2, 18, 9, 13, 40, 701000000, 5 * 3600 + 5 * 60},
      {"0044-03-15 12:00:00-03:30:15 BC", -43, 3, 15, 12, 0, 0, 0, -(3 * 3600 + 30 * 60 + 15)},
      {"0044-03-15 00:00:00+00 BC", -43, 3, 15, 0, 0, 0, 0, 0},
      {"0001-02-29 BC", 0, 2, 29, 0, 0, 0, 0, 0},  // 1 BC is a leap year
      {"12345-01-02 03:04:05.5+01", 12345, 1, 2, 3, 4, 5, 500000000, 3600},
      {"294276-12-31 23:59:59.999999+00", 294276, 12, 31, 23, 59, 59, 999999000, 0},
      {"5874897-12-31", 5874897, 12, 31, 0, 0, 0, 0, 0},
      {"0002-02-29 00:00:00+00 BC", 0, 0, 0, 0, 0, 0, 0, 0, false},  // 2 BC is not
      {"10001-02-29 00:00:00+00", 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"0000-01-01 00:00:00+00 BC", 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"300000000000-01-01", 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"9223372036854775807-01-01", 0, 0, 0, 0, 0, 0, 0, 0, false},
      {"300000000000-01-01 00:00:00+00 BC", 0, 0, 0, 0, 0, 0, 0, 0, false},
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(tz) + " " + c.text);
      const std::optional<time::Time> t = ParsePgTime(c.text);
      EXPECT_EQ(t.has_value(), c.read) << ShowReadTime(t);
      if (!t || !c.read) continue;
      const time::Time want = time::Time::Date(c.year, c.month, c.day, c.hour, c.minute, c.second, c.nanosecond,
                                               time::Zone::Fixed("", c.offset));
      EXPECT_EQ(t->Unix(), want.Unix()) << ShowReadTime(t);
      EXPECT_EQ(t->Nanosecond(), want.Nanosecond());
      EXPECT_EQ(t->ZoneInfo().offset, c.offset) << ShowReadTime(t);
    }
  }
}

// The texts the server itself writes in the session settings the driver sets: the usual ones take the
// fast path, and every one reads as the layouts read it.
TEST(PgTime, ServerTextsReadAsTheLayoutsReadThem) {
  qv::testing::PgTestDb db;
  if (qv::testing::PgTestDb::ConnString().empty()) GTEST_SKIP() << "QV_TEST_PG is not set";
  ASSERT_EQ(db.Connect(qv::testing::PgTestDb::ConnString()), "");
  ASSERT_EQ(db.Exec("SET TimeZone = 'UTC'; SET DateStyle = 'ISO, MDY'"), "");
  struct Case {
    std::string expr;
    bool fast;
  } cases[] = {
      {"'2024-01-02 03:04:05.123456+00'::timestamptz", true},
      {"'2024-01-02 03:04:05.5+02'::timestamptz", true},
      {"'2024-07-02 03:04:05'::timestamptz", true},
      {"'1969-12-31 23:59:59.999999+00'::timestamptz", true},
      {"'2024-01-02 03:04:05.12'::timestamp", true},
      {"'2024-01-02'::date", true},
      {"'0044-03-15 00:00:00+00 BC'::timestamptz", false},
      {"'0044-03-15 BC'::date", false},
      {"'12345-01-02 03:04:05+00'::timestamptz", false},
      {"'infinity'::timestamptz", false},
  };
  for (const char* tz : {"UTC0", qv::testing::kBerlinTZ}) {
    qv::testing::WithTZ zone(tz);
    for (const Case& c : cases) {
      qv::testing::PgResult r(PQexec(db.conn(), ("SELECT (" + c.expr + ")::text").c_str()));
      ASSERT_EQ(PQresultStatus(r.get()), PGRES_TUPLES_OK) << c.expr << ": " << PQresultErrorMessage(r.get());
      ExpectAgreement(PQgetvalue(r.get(), 0, 0), c.fast, tz);
    }
  }
}

}  // namespace
}  // namespace qv::sql
