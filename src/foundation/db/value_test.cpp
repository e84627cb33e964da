#include "foundation/db/value.h"

#include <gtest/gtest.h>

namespace qv::db {
namespace {

TEST(Value, KindsAccessorsAndNames) {
  Time t = Time::FromUnixNano(1'700'000'000'123'456'789);
  struct Case {
    Value v;
    Value::Kind kind;
    std::string_view name;
  } cases[] = {
      {Value(), Value::Kind::kNull, "<nil>"},
      {Value::OfInt64(-9), Value::Kind::kInt64, "int64"},
      {Value::OfFloat64(1.5), Value::Kind::kFloat64, "float64"},
      {Value::OfBool(true), Value::Kind::kBool, "bool"},
      {Value::OfBytes(std::string("\0\x01", 2)), Value::Kind::kBytes, "[]uint8"},
      {Value::OfText("t"), Value::Kind::kText, "string"},
      {Value::OfTime(t), Value::Kind::kTime, "time.Time"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.kind(), c.kind) << c.name;
    EXPECT_EQ(c.v.TypeName(), c.name);
  }
  EXPECT_TRUE(cases[0].v.is_null());
  EXPECT_EQ(cases[1].v.int64(), -9);
  EXPECT_EQ(cases[2].v.float64(), 1.5);
  EXPECT_TRUE(cases[3].v.boolean());
  EXPECT_EQ(cases[4].v.bytes(), std::string("\0\x01", 2));
  EXPECT_EQ(cases[5].v.text(), "t");
  EXPECT_TRUE(cases[6].v.time().Equal(t));
}

TEST(Value, BytesAndTextAreDifferentValues) {
  EXPECT_TRUE(Value::OfBytes("a").is_bytes());
  EXPECT_FALSE(Value::OfBytes("a").is_text());
  EXPECT_NE(Value::OfBytes("a"), Value::OfText("a"));
  EXPECT_EQ(Value::OfText("a"), Value::OfText("a"));
  EXPECT_NE(Value::OfInt64(0), Value());
}

TEST(Value, TimesSpanTheServersWholeRangeAndCompareAsInstants) {
  // The zero time of unset fields and the far-future limit lie outside 64-bit nanoseconds.
  for (const Time& t : {Time(), Time::Date(9999, 12, 31, 23, 59, 59, 999999999, time::Zone::UTC())}) {
    Value v = Value::OfTime(t);
    EXPECT_TRUE(v.is_time());
    EXPECT_EQ(v.time().Unix(), t.Unix());
    EXPECT_EQ(v.time().Nanosecond(), t.Nanosecond());
  }
  Time noon = Time::FromUnix(1'700'000'000);
  EXPECT_EQ(Value::OfTime(noon), Value::OfTime(noon.In(time::Zone::Fixed("X", 3600))));
  EXPECT_NE(Value::OfTime(noon), Value::OfTime(noon.Add(1)));
}

TEST(ValueDeathTest, WrongAccessorAborts) {
  EXPECT_DEATH((void)Value::OfText("1").int64(), "asked for int64 but holds string");
}

}  // namespace
}  // namespace qv::db
