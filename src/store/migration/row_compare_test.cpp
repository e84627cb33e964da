#include "store/migration/row_compare.h"

#include <gtest/gtest.h>

namespace qv::migration {
namespace {

using V = db::Value;

db::Time At(std::int64_t unix_nanos) { return db::Time::FromUnixNano(unix_nanos); }

TEST(ValuesEqual, SqliteAgainstPostgresForms) {
  struct Case {
    const char* what;
    V sqlite, pg;
    bool same;
  };
  const Case cases[] = {
      {"integer 1 is true", V::OfInt64(1), V::OfBool(true), true},
      {"integer 2 is not false", V::OfInt64(2), V::OfBool(false), false},
      {"integer 0 is false", V::OfInt64(0), V::OfBool(false), true},
      {"text true any case", V::OfText("TRUE"), V::OfBool(true), true},
      {"text t as PostgreSQL reads it", V::OfText("t"), V::OfBool(true), true},
      {"text yes", V::OfText("yes"), V::OfBool(true), true},
      {"text on with blanks", V::OfText(" On "), V::OfBool(true), true},
      {"text 1", V::OfText("1"), V::OfBool(true), true},
      {"text f is not true", V::OfText("f"), V::OfBool(true), false},
      {"text no", V::OfText("No"), V::OfBool(false), true},
      {"text of is off", V::OfText("of"), V::OfBool(false), true},
      {"text o is neither", V::OfText("o"), V::OfBool(false), false},
      {"text not a boolean", V::OfText("maybe"), V::OfBool(false), false},
      {"bytes t", V::OfBytes("t"), V::OfBool(true), true},
      {"numeric text against bytes", V::OfText("1.50"), V::OfBytes("1.5"), true},
      {"non-numeric text against bytes", V::OfText("abc"), V::OfBytes("abc"), true},
      {"different numbers", V::OfText("1.5"), V::OfBytes("1.6"), false},
      {"real against numeric bytes", V::OfFloat64(2.25), V::OfBytes("2.25"), true},
      {"bytes against bytes as numbers", V::OfBytes("10"), V::OfBytes("10.0"), true},
      {"bytes against text", V::OfBytes("x"), V::OfText("x"), true},
      {"same second, other fraction", V::OfTime(At(1'700'000'000'100'000'000)),
       V::OfTime(At(1'700'000'000'900'000'000)), true},
      {"next second", V::OfTime(At(1'700'000'000'900'000'000)), V::OfTime(At(1'700'000'001'000'000'000)), false},
      {"zero time against itself in another zone", V::OfTime(db::Time()),
       V::OfTime(db::Time().In(time::Zone::Fixed("X", 3600))), true},
      {"year 9999", V::OfTime(db::Time::FromUnix(253402300799, 5)), V::OfTime(db::Time::FromUnix(253402300799)), true},
      {"zero time against the next second", V::OfTime(db::Time()), V::OfTime(db::Time().Add(1'000'000'000)), false},
      {"nulls", V::Null(), V::Null(), true},
      {"null against value", V::Null(), V::OfText(""), false},
      {"kinds differ", V::OfInt64(1), V::OfText("1"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ValuesEqual(c.sqlite, c.pg, false), c.same) << c.what << " (sqlite source)";
    EXPECT_EQ(ValuesEqual(c.pg, c.sqlite, true), c.same) << c.what << " (sqlite target)";
  }
}

DumpedRow Row(std::shared_ptr<const std::vector<std::string>> cols, std::vector<V> values) {
  return DumpedRow{std::move(cols), std::move(values)};
}

TEST(SortRows, ByIdOrByColumnsWithTimesLast) {
  auto id_cols = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"name", "id"});
  std::vector<DumpedRow> by_id{Row(id_cols, {V::OfText("a"), V::OfInt64(3)}), Row(id_cols, {V::OfText("b"), V::OfInt64(1)}),
                               Row(id_cols, {V::OfText("c"), V::OfInt64(2)})};
  SortRows(by_id, "t", [](const std::string& w) { ADD_FAILURE() << w; });
  EXPECT_EQ(by_id[0].values[0].text(), "b");
  EXPECT_EQ(by_id[2].values[0].text(), "a");

  // "created_time" sorts after "zeta"; NULL comes first.
  auto cols = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"created_time", "zeta"});
  std::vector<DumpedRow> rows{Row(cols, {V::OfTime(At(1)), V::OfText("b")}), Row(cols, {V::OfTime(At(2)), V::OfText("a")}),
                              Row(cols, {V::OfTime(At(0)), V::Null()}), Row(cols, {V::OfTime(At(0)), V::OfText("a")})};
  SortRows(rows, "t", [](const std::string& w) { ADD_FAILURE() << w; });
  EXPECT_TRUE(rows[0].values[1].is_null());
  EXPECT_EQ(rows[1].values[0], V::OfTime(At(0)));
  EXPECT_EQ(rows[2].values[0], V::OfTime(At(2)));
  EXPECT_EQ(rows[3].values[1].text(), "b");
}

TEST(SortRows, UncomparableValuesWarnAndKeepOrder) {
  auto cols = std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"score", "label"});
  std::vector<DumpedRow> rows;
  for (int i = 0; i < 9; ++i) rows.push_back(Row(cols, {V::OfFloat64(9 - i), V::OfText(std::to_string(i % 3))}));
  std::vector<std::string> warnings;
  SortRows(rows, "scores", [&](const std::string& w) { warnings.push_back(w); });
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings[0], "Warning: Unable to compare values for table scores, column score: float64 vs float64");
  // Ordered by label alone; rows with equal labels keep their original order (descending score).
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_LE(rows[i - 1].values[1].text(), rows[i].values[1].text());
    if (rows[i - 1].values[1] == rows[i].values[1]) {
      EXPECT_GT(rows[i - 1].values[0].float64(), rows[i].values[0].float64());
    }
  }
}

TEST(ValueText, FormsAndSecrets) {
  EXPECT_EQ(ValueText(V::Null()), "<nil>");
  EXPECT_EQ(ValueText(V::OfBytes(std::string("\x01\xff", 2))), "[1 255]");
  EXPECT_EQ(ValueText(V::OfFloat64(1.5)), "1.5");
  EXPECT_TRUE(IsSecretColumn("git_credentials", "passphrase"));
  EXPECT_FALSE(IsSecretColumn("git_credentials", "name"));
}

}  // namespace
}  // namespace qv::migration
