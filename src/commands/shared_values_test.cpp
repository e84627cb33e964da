#include "commands/shared_values.h"

#include <gtest/gtest.h>

namespace qv::commands {
namespace {

TEST(SharedValues, SnapshotDates) {
  for (const char* ok : {"2024-01-31", "20240131", "2024-0131", "202401-31", "9999-99-99"})
    EXPECT_TRUE(RE2::FullMatch(ok, SnapshotDatePattern())) << ok;
  for (const char* bad : {"2024-1-31", "2024--01-31", "24-01-31", "2024-01-31 ", "2024/01/31", "", "２０２４0131"})
    EXPECT_FALSE(RE2::FullMatch(bad, SnapshotDatePattern())) << bad;
}

TEST(SharedValues, OneDistributionsListForTheProcess) {
  EXPECT_EQ(Distros(), Distros());
  EXPECT_NE(Distros(), nullptr);
}

}  // namespace
}  // namespace qv::commands
