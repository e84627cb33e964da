#include "commands/shared_functions.h"

#include <gtest/gtest.h>

namespace qv::commands {
namespace {

TEST(SharedFunctions, FormatDate) {
  EXPECT_EQ(formatDate("2026-04-17T18:31:43Z"), "April 17, 2026");
  EXPECT_EQ(formatDate("2026-01-05T23:59:59-08:00"), "January 5, 2026");  // the date where the time was taken
  EXPECT_EQ(formatDate("2024-02-29T00:00:00.123456789+14:00"), "February 29, 2024");
  EXPECT_EQ(formatDate(""), "");
  EXPECT_EQ(formatDate("yesterday"), "January 1, 0001");
}

TEST(SharedFunctions, SortedKeysCompareLowerCasedFirst) {
  std::map<std::string, std::vector<std::string>> m{{"beta", {}}, {"Alpha", {}}, {"alpha", {}}, {"Zeta", {}},
                                                    {"_x", {}}, {"ALPHA", {}}};
  EXPECT_EQ(sortedKeys(m), (std::vector<std::string>{"_x", "ALPHA", "Alpha", "alpha", "beta", "Zeta"}));
  EXPECT_TRUE(sortedKeys({}).empty());
}

}  // namespace
}  // namespace qv::commands
