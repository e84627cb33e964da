#include "domain/records/null_types.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/json/json.h"
#include "foundation/text/time_layout.h"

namespace qv::records {
namespace {

template <class T>
std::string M(const T& v) {
  Result<std::string> out = json::Marshal(v);
  return out ? *out : "error: " + out.error().Message();
}

template <class T>
std::string ErrOf(std::string_view in, T& v) {
  Error err = json::Unmarshal(in, v);
  return err ? err.Message() : "";
}

TEST(NullJSON, Written) {
  EXPECT_EQ(M(NullString{}), "null");
  EXPECT_EQ(M(NullString{"a<b", true}), "\"a\\u003cb\"");
  EXPECT_EQ(M(NullInt16{}), "null");
  EXPECT_EQ(M(NullInt16{-7, true}), "-7");
  EXPECT_EQ(M(NullInt32{2147483647, true}), "2147483647");
  EXPECT_EQ(M(NullInt64{-9223372036854775807 - 1, true}), "-9223372036854775808");
  EXPECT_EQ(M(NullFloat64{}), "null");
  EXPECT_EQ(M(NullFloat64{0.1, true}), "0.1");
  EXPECT_EQ(M(NullFloat64{1e21, true}), "1e+21");
  EXPECT_EQ(M(NullBool{}), "null");
  EXPECT_EQ(M(NullBool{false, true}), "false");
  EXPECT_EQ(M(NullTime{}), "null");
  NullTime t{time::Time::FromUnix(1700000000, 120000000).In(time::Zone::Fixed("", 3600)), true};
  EXPECT_EQ(M(t), "\"2023-11-14T23:13:20.12+01:00\"");
  NullTime far{time::Time::Date(10000, 1, 1, 0, 0, 0, 0, time::Zone::UTC()), true};
  EXPECT_EQ(M(far), "error: Time.MarshalJSON: year outside of range [0,9999]");
}

TEST(NullJSON, NullStringRead) {
  struct Case {
    std::string_view in;
    NullString want;
    std::string_view err;
  } cases[] = {
      {"null", {}, ""},
      {"\"\"", {"", true}, ""},
      {"\"x\\u0041\"", {"xA", true}, ""},
      {"1.50", {"old", true}, "Type float64 can't be decoded to NullString: 1.50"},
      {"true", {"old", true}, "Type bool can't be decoded to NullString: true"},
      {"[1]", {"old", true}, "Type  can't be decoded to NullString: [1]"},
      {"{\"a\":1}", {"old", true}, "Type  can't be decoded to NullString: {\"a\":1}"},
  };
  for (const Case& c : cases) {
    NullString v{"old", true};
    EXPECT_EQ(ErrOf(c.in, v), c.err) << c.in;
    EXPECT_EQ(v, c.want) << c.in;
  }
  NullString t;
  EXPECT_FALSE(t.UnmarshalText(""));
  EXPECT_EQ(t, (NullString{"", true}));
}

TEST(NullJSON, NumbersAndBoolRead) {
  NullInt16 i16{5, true};
  EXPECT_EQ(ErrOf("null", i16), "");
  EXPECT_EQ(i16, NullInt16{});
  EXPECT_EQ(ErrOf("-32768", i16), "");
  EXPECT_EQ(i16, (NullInt16{-32768, true}));
  EXPECT_EQ(ErrOf("32768", i16), "Can't decode '32768' to NullInt16: json: cannot unmarshal number 32768 into Go value of type int16");
  NullInt32 i32;
  EXPECT_EQ(ErrOf("\"1\"", i32), "Can't decode '\"1\"' to NullInt32: json: cannot unmarshal string into Go value of type int32");
  EXPECT_EQ(ErrOf("7", i32), "");
  EXPECT_EQ(i32, (NullInt32{7, true}));
  NullInt64 i64;
  EXPECT_EQ(ErrOf("1.5", i64), "Can't decode '1.5' to NullInt64: json: cannot unmarshal number 1.5 into Go value of type int64");
  EXPECT_EQ(ErrOf("9223372036854775807", i64), "");
  EXPECT_EQ(i64.Int64, 9223372036854775807);
  NullFloat64 f;
  EXPECT_EQ(ErrOf("2.5e-3", f), "");
  EXPECT_EQ(f, (NullFloat64{0.0025, true}));
  EXPECT_EQ(ErrOf("true", f), "Can't decode 'true' to NullFloat64: json: cannot unmarshal bool into Go value of type float64");
  NullBool b;
  EXPECT_EQ(ErrOf("true", b), "");
  EXPECT_EQ(b, (NullBool{true, true}));
  EXPECT_EQ(ErrOf("1", b), "Can't decode '1' to NullBool: json: cannot unmarshal number into Go value of type bool");
  EXPECT_EQ(ErrOf("null", b), "");
  EXPECT_EQ(b, NullBool{});
}

TEST(NullJSON, TimeRead) {
  NullTime t;
  EXPECT_EQ(ErrOf("\"2023-11-14T23:13:20.5+01:00\"", t), "");
  EXPECT_TRUE(t.Valid);
  EXPECT_EQ(t.Time.Unix(), 1700000000);
  EXPECT_EQ(t.Time.Nanosecond(), 500000000);
  EXPECT_EQ(ErrOf("null", t), "");
  EXPECT_TRUE(t.Equal(NullTime{}));
  EXPECT_EQ(ErrOf("12", t), "Time.UnmarshalJSON: input is not a JSON string");
  EXPECT_NE(ErrOf("\"2023-11-14 23:13:20Z\"", t), "");
  EXPECT_FALSE(t.Valid);
}

TEST(NullColumn, Written) {
  EXPECT_EQ(NullString{}.Value(), db::Value::Null());
  EXPECT_EQ((NullString{"x", true}.Value()), db::Value::OfText("x"));
  EXPECT_EQ((NullInt16{-2, true}.Value()), db::Value::OfInt64(-2));
  EXPECT_EQ((NullInt32{3, true}.Value()), db::Value::OfInt64(3));
  EXPECT_EQ((NullInt64{4, true}.Value()), db::Value::OfInt64(4));
  EXPECT_EQ(NullInt64{}.Value(), db::Value::Null());
  EXPECT_EQ((NullFloat64{0.5, true}.Value()), db::Value::OfFloat64(0.5));
  EXPECT_EQ((NullBool{true, true}.Value()), db::Value::OfBool(true));
  EXPECT_EQ(NullBool{}.Value(), db::Value::Null());
  time::Time at = time::Time::FromUnix(1700000000, 7);
  EXPECT_EQ((NullTime{at, true}.Value()), db::Value::OfTime(at));
  EXPECT_EQ(NullTime{}.Value(), db::Value::Null());
}

TEST(NullColumn, StringRead) {
  db::Time at = time::Time::FromUnix(1700000000, 120000000); 
  struct Case {
    db::Value in;
    NullString want;
  } cases[] = {
      {db::Value::Null(), {}},
      {db::Value::OfText("t"), {"t", true}},
      {db::Value::OfBytes("b"), {"b", true}},
      {db::Value::OfInt64(-12), {"-12", true}},
      {db::Value::OfFloat64(0.1), {"0.1", true}},
      {db::Value::OfFloat64(1e21), {"1e+21", true}},
      {db::Value::OfBool(true), {"true", true}},
      {db::Value::OfTime(at), {"2023-11-14T22:13:20.12Z", true}},
  };
  for (const Case& c : cases) {
    NullString v{"old", true};
    EXPECT_FALSE(v.Scan(c.in));
    EXPECT_EQ(v, c.want) << c.in.TypeName();
  }
}

TEST(NullColumn, IntegerRead) {
  struct Case {
    db::Value in;
    NullInt64 want64;
    std::string err64;
    NullInt32 want32;
    std::string err32;
  } cases[] = {
      {db::Value::Null(), {}, "", {}, ""},
      {db::Value::OfInt64(42), {42, true}, "", {42, true}, ""},
      {db::Value::OfText("-17"), {-17, true}, "", {-17, true}, ""},
      {db::Value::OfBytes("+5"), {5, true}, "", {5, true}, ""},
      {db::Value::OfInt64(1LL << 40), {1LL << 40, true}, "", {0, true},
       "converting driver.Value type int64 (\"1099511627776\") to a int32: value out of range"},
      {db::Value::OfText("x1"), {0, true}, "converting driver.Value type string (\"x1\") to a int64: invalid syntax",
       {0, true}, "converting driver.Value type string (\"x1\") to a int32: invalid syntax"},
      {db::Value::OfFloat64(1.5), {0, true}, "converting driver.Value type float64 (\"1.5\") to a int64: invalid syntax",
       {0, true}, "converting driver.Value type float64 (\"1.5\") to a int32: invalid syntax"},
  };
  for (const Case& c : cases) {
    NullInt64 v64;
    Error e64 = v64.Scan(c.in);
    EXPECT_EQ(e64 ? e64.Message() : "", c.err64);
    EXPECT_EQ(v64, c.want64) << c.in.TypeName();
    NullInt32 v32;
    Error e32 = v32.Scan(c.in);
    EXPECT_EQ(e32 ? e32.Message() : "", c.err32);
    EXPECT_EQ(v32, c.want32) << c.in.TypeName();
  }
  NullInt16 i16{9, true};
  EXPECT_FALSE(i16.Scan(db::Value::OfInt64(0x12345)));
  EXPECT_EQ(i16, (NullInt16{0x2345, true}));
  EXPECT_FALSE(i16.Scan(db::Value::OfInt64(0xffff)));
  EXPECT_EQ(i16, (NullInt16{-1, true}));
  for (const db::Value& other : {db::Value::Null(), db::Value::OfText("3")}) {
    NullInt16 kept{9, true};
    EXPECT_FALSE(kept.Scan(other));
    EXPECT_EQ(kept, (NullInt16{9, false}));
  }
}

TEST(NullColumn, FloatAndBoolRead) {
  NullFloat64 f;
  EXPECT_FALSE(f.Scan(db::Value::OfFloat64(2.5)));
  EXPECT_EQ(f, (NullFloat64{2.5, true}));
  EXPECT_FALSE(f.Scan(db::Value::OfInt64(3)));
  EXPECT_FALSE(f.Valid);
  EXPECT_FALSE(f.Scan(db::Value::Null()));
  EXPECT_FALSE(f.Valid);

  struct Case {
    db::Value in;
    bool want;
    std::string err;
  } cases[] = {
      {db::Value::OfBool(true), true, ""},   {db::Value::OfInt64(1), true, ""},
      {db::Value::OfInt64(0), false, ""},    {db::Value::OfText("T"), true, ""},
      {db::Value::OfText("True"), true, ""}, {db::Value::OfBytes("FALSE"), false, ""},
      {db::Value::OfText("f"), false, ""},   {db::Value::OfText("0"), false, ""},
      {db::Value::OfInt64(2), false, "sql/driver: couldn't convert 2 into type bool"},
      {db::Value::OfText("yes"), false, "sql/driver: couldn't convert \"yes\" into type bool"},
      {db::Value::OfFloat64(1), false, "sql/driver: couldn't convert 1 (float64) into type bool"},
  };
  for (const Case& c : cases) {
    NullBool b;
    Error err = b.Scan(c.in);
    EXPECT_EQ(err ? err.Message() : "", c.err);
    if (!err) {
      EXPECT_TRUE(b.Valid);
      EXPECT_EQ(b.Bool, c.want);
    }
  }
  NullBool b{true, true};
  EXPECT_FALSE(b.Scan(db::Value::Null()));
  EXPECT_EQ(b, NullBool{});
}

TEST(NullColumn, TimeReadsSevenLayouts) {
  struct Case {
    std::string_view in;
    std::string_view want;  // RFC 3339 of the instant read, in its zone
  } cases[] = {
      {"2024-03-05T06:07:08.123456789+02:00", "2024-03-05T06:07:08.123456789+02:00"},
      {"2024-03-05T06:07:08Z", "2024-03-05T06:07:08Z"},
      {"2024-03-05 06:07:08.5 +0000 UTC", "2024-03-05T06:07:08.5Z"},
      {"2024-03-05 06:07:08.25 +0200 EET m=+0.000123", "2024-03-05T06:07:08.25+02:00"},
      {"2024-03-05 06:07:08.75-05:00", "2024-03-05T06:07:08.75-05:00"},
      {"2024-03-05 06:07:08-05:00", "2024-03-05T06:07:08-05:00"},
      {"2024-03-05 06:07:08", "2024-03-05T06:07:08Z"},
      {"2024-03-05 06:07:08.001", "2024-03-05T06:07:08.001Z"},
      {"2024-03-05", "2024-03-05T00:00:00Z"},
  };
  for (const Case& c : cases) {
    NullTime t;
    Error err = t.Scan(db::Value::OfText(std::string(c.in)));
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_TRUE(t.Valid);
    EXPECT_EQ(*text::MarshalTimeText(t.Time), c.want) << c.in;
  }
  NullTime t{time::Time::FromUnix(5), true};
  EXPECT_EQ(t.Scan(db::Value::OfText("2024-13-05 m=+1")).Message(),
            "NullTime.Scan: cannot parse time string \"2024-13-05\"");
  EXPECT_EQ(t.Scan(db::Value::OfBytes("2024-03-05")).Message(), "NullTime.Scan: unsupported type []uint8");
  EXPECT_EQ(t.Scan(db::Value::OfInt64(1)).Message(), "NullTime.Scan: unsupported type int64");
  db::Time at = time::Time::FromUnix(1700000000, 9); 
  ASSERT_FALSE(t.Scan(db::Value::OfTime(at)));
  EXPECT_TRUE(t.Equal(NullTime{time::Time::FromUnix(1700000000, 9), true}));
  ASSERT_FALSE(t.Scan(db::Value::Null()));
  EXPECT_TRUE(t.Equal(NullTime{}));
  EXPECT_TRUE(t.Time.IsZero());
}

TEST(NullTime, EqualComparesInstantsAndFlags) {
  time::Time a = time::Time::FromUnix(100);
  NullTime x{a, true}, y{a.In(time::Zone::Fixed("X", 3600)), true};
  EXPECT_TRUE(x.Equal(y));
  EXPECT_FALSE(x.Equal(NullTime{a, false}));
  EXPECT_FALSE(x.Equal(NullTime{a.Add(1), true}));
}

}  // namespace
}  // namespace qv::records
