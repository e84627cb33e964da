#include "foundation/binrec/binary_record.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace qv::binrec {
namespace {

std::string Sample() {
  Writer inner("inner");
  inner.Text("T", "x");
  Writer w("outer");
  w.Bool("B", true);
  w.Int("I", std::numeric_limits<std::int64_t>::min());
  w.Int("J", -1);
  w.Uint("U", std::numeric_limits<std::uint64_t>::max());
  w.Float("F", -0.1);
  w.Text("S", "h\xc3\xa9llo");
  w.Bytes("Y", std::string("\0\xff", 2));
  w.Record("R", inner.Finish());
  return w.Finish();
}

TEST(BinaryRecord, RoundTripsEveryTag) {
  Result<Record> rec = Decode(Sample());
  ASSERT_TRUE(rec) << rec.error().Message();
  EXPECT_EQ(rec->name, "outer");
  ASSERT_EQ(rec->fields.size(), 8u);
  bool b = false;
  std::int64_t i = 0, j = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string s, y;
  EXPECT_FALSE(rec->Get("B", b));
  EXPECT_FALSE(rec->Get("I", i));
  EXPECT_FALSE(rec->Get("J", j));
  EXPECT_FALSE(rec->Get("U", u));
  EXPECT_FALSE(rec->Get("F", f));
  EXPECT_FALSE(rec->Get("S", s));
  EXPECT_FALSE(rec->Get("Y", y));
  EXPECT_TRUE(b);
  EXPECT_EQ(i, std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(j, -1);
  EXPECT_EQ(u, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(f, -0.1);
  EXPECT_EQ(s, "h\xc3\xa9llo");
  EXPECT_EQ(y, std::string("\0\xff", 2));
  Result<Record> inner = Decode(rec->Find("R")->s);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->name, "inner");
  EXPECT_EQ(inner->Find("T")->s, "x");
}

TEST(BinaryRecord, MissingFieldsLeaveTargetsAndWrongTypesFail) {
  Result<Record> rec = Decode(Sample());
  ASSERT_TRUE(rec);
  std::int64_t keep = 7;
  EXPECT_FALSE(rec->Get("Nope", keep));
  EXPECT_EQ(keep, 7);
  EXPECT_EQ(rec->Get("S", keep).Message(), "binrec: field S is not int64");
  bool b = false;
  EXPECT_EQ(rec->Get("U", b).Message(), "binrec: field U is not bool");
}

TEST(BinaryRecord, DecodeErrors) {
  std::string good = Sample();
  struct Case {
    std::string data;
    std::string want;
  } cases[] = {
      {"", "binrec: not a binary record"},
      {"XY\x01", "binrec: not a binary record"},
      {good.substr(0, good.size() - 1), "binrec: truncated record"},
      {good.substr(0, 5), "binrec: truncated record"},
      {good + "z", "binrec: 1 bytes after the record"},
      {std::string("QR\x01\x01r\x01\x09\x01n", 9), "binrec: unknown field tag 9"},
  };
  for (const Case& c : cases) {
    Result<Record> r = Decode(c.data);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().Message(), c.want);
  }
}

}  // namespace
}  // namespace qv::binrec
