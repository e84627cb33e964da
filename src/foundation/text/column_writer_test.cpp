#include "foundation/text/column_writer.h"

#include <sstream>

#include <gtest/gtest.h>

namespace qv::text {
namespace {

std::string Columns(std::string_view in) {
  std::ostringstream out;
  ColumnWriter w(out);
  w.Write(in);
  EXPECT_FALSE(w.Flush());
  return out.str();
}

TEST(ColumnWriter, Table) {
  struct Case {
    const char* in;
    const char* want;
  };
  const std::vector<Case> cases = {
      {"Name\tVersion\nabc\t1.0\n", "Name Version\nabc  1.0\n"},
      {"a\tbb\tc\nccc\td\te\n", "a   bb c\nccc d  e\n"},
      // The last cell of a line is never padded and takes no part in widths.
      {"x\tlongest-last\ny\tz\n", "x longest-last\ny z\n"},
      // A line without tabs ends the block: widths start again after it.
      {"a\tb\nplain line\nlonger\tc\n", "a b\nplain line\nlonger c\n"},
      // Lines with fewer cells end the block of the deeper column only.
      {"a\tb\tc\nxx\ty\nz\tw\tv\n", "a  b c\nxx y\nz  w v\n"},
      {"", ""},
      {"no newline\tat end", "no newline at end"},
      // Widths count runes, not bytes.
      {"\xc3\xa9\xc3\xa9\tx\nabc\ty\n", "\xc3\xa9\xc3\xa9  x\nabc y\n"},
      {"empty\t\tcells\n\tb\tc\n", "empty   cells\n      b c\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Columns(c.in), c.want) << c.in;
}

TEST(ColumnWriter, PiecewiseWritesMatchOneWrite) {
  std::ostringstream out;
  ColumnWriter w(out);
  w.Write("Name\tVer");
  w.Write("sion\nabc");
  w.Write("\t1.0\n");
  ASSERT_FALSE(w.Flush());
  EXPECT_EQ(out.str(), "Name Version\nabc  1.0\n");
}

}  // namespace
}  // namespace qv::text
