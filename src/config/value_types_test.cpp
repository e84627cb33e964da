// The value types of configuration keys: durations with the day form, sizes, dates, enumerations,
// feature flags and the priority map.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "config/byte_size.h"
#include "config/date_string.h"
#include "config/duration.h"
#include "config/enumeration.h"
#include "config/feature_flags.h"
#include "config/priority.h"
#include "config/sections.h"
#include "foundation/testing/with_tz.h"
#include "foundation/text/duration.h"
#include "foundation/time/zone.h"

namespace qv::config {
namespace {

using text::kHour;
using text::kSecond;

// Local time in a zone with daylight saving (central European rules), and a fixed clock.
class DayFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tz_.emplace(qv::testing::kBerlinTZ);
    old_clock_ = PackageClock();
  }
  void TearDown() override {
    tz_.reset();
    PackageClock() = old_clock_;
  }
  void ClockAt(int64_t y, int m, int d, int h) {
    const time::Time t = time::Time::Date(y, m, d, h, 0, 0, 0, time::Zone::Local());
    PackageClock() = [t] { return t; };  // NOLINT(performance-no-automatic-move): a captured copy is returned
  }

  std::optional<qv::testing::WithTZ> tz_;
  time::Clock old_clock_;
};

TEST_F(DayFormTest, CalendarDaysInLocalTime) {
  struct { int64_t y; int m, d; const char* text; int64_t want; } cases[] = {
      {2024, 10, 26, "1d", 25 * kHour},   // leaves daylight saving overnight
      {2024, 3, 30, "1d", 23 * kHour},    // enters it
      {2024, 6, 1, "1d", 24 * kHour},
      {2024, 6, 1, "0d", 0},
      {2024, 6, 1, "+2d", 48 * kHour},
      {2024, 6, 1, "-1d", -24 * kHour},
      {2024, 10, 28, "-2d", -49 * kHour},  // back across the change
      {2024, 1, 1, "30d", 720 * kHour},
  };
  for (const auto& tc : cases) {
    ClockAt(tc.y, tc.m, tc.d, 12);
    auto r = ParseDuration(tc.text);
    ASSERT_TRUE(r) << tc.text << ": " << r.error().Message();
    EXPECT_EQ(*r, tc.want) << tc.text << " on " << tc.m << "/" << tc.d;
  }
}

TEST_F(DayFormTest, DayCountTooLarge) {
  Duration d{5};
  Error err = d.UnmarshalText("99999999999999999999d");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "strconv.Atoi: parsing \"99999999999999999999\": value out of range");
  EXPECT_EQ(d.ns, 0);
}

TEST(DurationTest, StandardSyntax) {
  struct { const char* text; int64_t want; } ok[] = {
      {"1h30m", 5400 * kSecond}, {"1.5s", 1500000000}, {"0", 0}, {"72h", 72 * kHour}, {"-1m", -60 * kSecond},
  };
  for (const auto& tc : ok) {
    auto r = ParseDuration(tc.text);
    ASSERT_TRUE(r) << tc.text;
    EXPECT_EQ(*r, tc.want) << tc.text;
  }
  struct { const char* text; const char* err; } bad[] = {
      {"90", "time: missing unit in duration \"90\""},
      {"1D", "time: unknown unit \"D\" in duration \"1D\""},
      {" 1d", "time: invalid duration \" 1d\""},
      {"", "time: invalid duration \"\""},
  };
  for (const auto& tc : bad) {
    Duration d{7};
    Error err = d.Set(tc.text);
    ASSERT_TRUE(err) << tc.text;
    EXPECT_EQ(err.Message(), tc.err);
    EXPECT_EQ(d.Get(), 0);
  }
  EXPECT_EQ(Duration{72 * kHour}.String(), "72h0m0s");
  EXPECT_EQ(Duration{}.String(), "0s");
}

TEST(ByteSizeTest, ParseAndPrint) {
  struct { const char* text; uint64_t want; const char* back; } cases[] = {
      {"1MB", 1048576, "1MB"}, {"100MB", 104857600, "100MB"}, {"32kb", 32768, "32KB"},
      {"1000", 1000, "1000B"}, {"0", 0, "0B"},                {"1k", 1024, "1KB"},
  };
  for (const auto& tc : cases) {
    ByteSize b;
    ASSERT_FALSE(b.UnmarshalText(tc.text)) << tc.text;
    EXPECT_EQ(b.bytes, tc.want) << tc.text;
    EXPECT_EQ(b.String(), tc.back);
  }
  ByteSize b;
  EXPECT_TRUE(b.UnmarshalText("1Mb"));
  EXPECT_TRUE(b.UnmarshalText("ten"));
}

TEST(MemoryCacheSizeTest, DerivedSizes) {
  MemoryCacheSizeSetting m;
  ASSERT_FALSE(m.UnmarshalText("100MB"));
  EXPECT_EQ(m.Bytes(), 104857600);
  EXPECT_EQ(m.MaxFileSize(), 10485760);
  EXPECT_EQ(m.Counters(), 2330);
  EXPECT_EQ(m.MarshalText(), "100MB");
  EXPECT_EQ(MemoryCacheSizeSetting{}.Counters(), 2000);
  EXPECT_EQ(MemoryCacheSizeSetting{}.MaxFileSize(), 0);
}

TEST(DateStringTest, DatesAndSnapshots) {
  DateString d;
  ASSERT_FALSE(d.UnmarshalText("2024-03-01"));
  auto t = d.ToDate();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Unix(), 1709251200);
  EXPECT_EQ(d.Snapshot(kinds::kCRAN), "20240301");   // CRAN
  EXPECT_EQ(d.Snapshot(kinds::kBioconductor), "20240301");   // Bioconductor
  EXPECT_EQ(d.Snapshot(kinds::kPyPI), "1709337599");  // PyPI: the date's last second
  EXPECT_EQ(d.Snapshot(kinds::kCRANFiles), "");            // any other kind

  DateString bad{"2024-02-30"};
  auto r = bad.ToDate();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "failed to parse date string: parsing time \"2024-02-30\": day out of range");
  EXPECT_TRUE(DateString{"2024-3-01"}.Snapshot(kinds::kCRAN).empty());  // the month has two digits
  EXPECT_EQ(bad.Snapshot(kinds::kCRAN), "");

  DateString empty;
  ASSERT_TRUE(empty.ToDate());
  EXPECT_TRUE(empty.ToDate()->IsZero());
  EXPECT_EQ(empty.Snapshot(kinds::kPyPI), "");
}

TEST(EnumerationTest, TLSVersions) {
  TLSVersion v;
  ASSERT_FALSE(v.UnmarshalText("1.2"));
  EXPECT_EQ(v.value, "1.2");
  EXPECT_EQ(v.Version(), 0x0303);
  Error err = v.UnmarshalText("1.2 ");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid TLSVersion value '1.2 '. Allowed values are [1.0 1.1 1.2 1.3]");
  EXPECT_EQ(v.value, "");
  EXPECT_EQ(v.Version(), 0);
  EXPECT_EQ(TLSVersion{"1.0"}.Version(), 0x0301);
  EXPECT_EQ(TLSVersion{"1.3"}.Version(), 0x0304);
}

TEST(EnumerationTest, SameSiteValues) {
  struct { const char* text; const char* want; SameSiteOptions::Mode mode; } ok[] = {
      {"strict", "Strict", SameSiteOptions::Mode::kStrict}, {"lax", "Lax", SameSiteOptions::Mode::kLax},
      {"none", "None", SameSiteOptions::Mode::kNone},       {"", "", SameSiteOptions::Mode::kDefault},
      {"\u017Ftrict", "Strict", SameSiteOptions::Mode::kStrict},  // LONG S folds to s
  };
  for (const auto& tc : ok) {
    SameSiteOptions s;
    ASSERT_FALSE(s.UnmarshalText(tc.text)) << tc.text;
    EXPECT_EQ(s.Value(), tc.want);
    EXPECT_EQ(s.CookieValue(), tc.mode);
  }
  SameSiteOptions s;
  Error err = s.UnmarshalText("Relaxed");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "invalid SameSiteOptions value 'Relaxed'. Allowed values are [None Lax]");
  EXPECT_EQ(s.Value(), "");
}

struct OnlyInternalType {
  static constexpr std::string_view kTypeName = "OnlyInternalType";
  std::vector<std::string> EnumerateInternal() const { return {"", "x"}; }
};

TEST(EnumerationTest, InternalValuesOnlyAndDisplayName) {
  auto m = CaseInsensitiveValueInEnum("X", OnlyInternalType{});
  EXPECT_FALSE(m.error);
  EXPECT_EQ(m.value, "x");
  m = CaseInsensitiveValueInEnum("y", OnlyInternalType{});
  ASSERT_TRUE(m.error);
  EXPECT_EQ(m.error.Message(), "invalid OnlyInternal value 'y'. Allowed internal values are [ x]");
  EXPECT_EQ(m.value, "y");
  // The whole text matches under simple case folding: no prefix, and the Kelvin sign is "k" while
  // the dotless i is not "i".
  const std::vector<std::string> values = {"1.2", "i", "k"};
  EXPECT_TRUE(MatchEnumValue("1.2x", "T", &values, nullptr).error);
  EXPECT_TRUE(MatchEnumValue("\xC4\xB1", "T", &values, nullptr).error);
  EXPECT_EQ(MatchEnumValue("\xE2\x84\xAA", "T", &values, nullptr).value, "k");
}

TEST(FeatureFlagsTest, OneNamePerLine) {
  FeatureFlags f;
  ASSERT_FALSE(f.UnmarshalText("a"));
  ASSERT_FALSE(f.UnmarshalText("b,c"));
  EXPECT_EQ(f.names, (std::vector<std::string>{"a", "b,c"}));
  EXPECT_TRUE(f.HasEnabled("b,c"));
  EXPECT_FALSE(f.HasEnabled("b"));
  EXPECT_FALSE(f.HasEnabled("A"));
}

TEST(PriorityTest, VerifyAndInt64Map) {
  ConcurrencyStringMap m;
  m["0"].MaxConcurrency = 4;
  m["-2"].MaxConcurrency = 1;
  m["+3"].MaxConcurrency = 2;
  EXPECT_FALSE(m.Verify());
  m["high"].MaxConcurrency = 9;
  Error err = m.Verify();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "error parsing concurrency section value: strconv.ParseInt: parsing \"high\": invalid syntax");
  EXPECT_EQ(m.Int64Map(), (ConcurrencyMap{{-2, 1}, {0, 4}, {3, 2}}));
  // The conversion error quotes the name as Go does.
  struct { const char* name; const char* err; } bad[] = {
      {"1\t", "error parsing concurrency section value: strconv.ParseInt: parsing \"1\\t\": invalid syntax"},
      {"9223372036854775808",
       "error parsing concurrency section value: strconv.ParseInt: parsing \"9223372036854775808\": value out of range"},
  };
  for (const auto& tc : bad) {
    ConcurrencyStringMap one;
    one[tc.name].MaxConcurrency = 1;
    Error e = one.Verify();
    ASSERT_TRUE(e) << tc.name;
    EXPECT_EQ(e.Message(), tc.err);
    EXPECT_TRUE(one.Int64Map().empty());
  }
  EXPECT_EQ(BuiltinConcurrencyLimits(), (ConcurrencyMap{{0, 20}, {1, 10}}));
  EXPECT_EQ((config::Priority{0, 1}.List()), (std::vector<int64_t>{0, 1}));
}

TEST(ServerConfigTest, SocketAndPidPaths) {
  struct { const char* dir; const char* sock; } cases[] = {
      {"/var/run/dravik/", "/var/run/dravik/dravik.sock"},
      {"", "./dravik.sock"},
      {"/a//b/./c/../", "/a/b/dravik.sock"},
      {"/", "//dravik.sock"},
  };
  for (const auto& tc : cases) {
    ServerConfig s;
    s.SockFileDir = tc.dir;
    EXPECT_EQ(s.GetSockFilePath(), tc.sock) << tc.dir;
  }
  ServerConfig s;
  s.PIDFileDir = "run/";
  s.DataDir = "/var/lib/dravik/";
  EXPECT_EQ(s.GetPIDFilePath(), "run/dravik.pid");
  EXPECT_EQ(s.ServiceModePath(), "/var/lib/dravik/dravik-mode");
  EXPECT_EQ(s.MacroSweepInterval().ns, 30 * kSecond);
}

}  // namespace
}  // namespace qv::config
