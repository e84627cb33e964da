#include "foundation/util/join.h"

#include <gtest/gtest.h>

namespace qv::util {
namespace {

TEST(Join, NotEmptyJoin) {
  EXPECT_EQ(NotEmptyJoin({"a", "", "b"}, "/"), "a/b");
  EXPECT_EQ(NotEmptyJoin({"", "a", "", "", "b", ""}, ", "), "a, b");
  EXPECT_EQ(NotEmptyJoin({"", ""}, "/"), "");
  EXPECT_EQ(NotEmptyJoin({}, "/"), "");
}

TEST(Join, OxfordComma) {
  struct Case {
    std::vector<std::string> items;
    const char *with_and, *with_or;
  } cases[] = {
      {{}, "", ""},
      {{"a"}, "a", "a"},
      {{"a", "b"}, "a and b", "a or b"},
      {{"a", "b", "c"}, "a, b, and c", "a, b, or c"},
      {{"a", "b", "c", "d"}, "a, b, c, and d", "a, b, c, or d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OxfordCommaJoin(c.items), c.with_and);
    EXPECT_EQ(OxfordCommaJoinOr(c.items), c.with_or);
  }
}

}  // namespace
}  // namespace qv::util
