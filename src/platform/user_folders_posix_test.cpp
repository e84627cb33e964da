/*
 * Checks that on POSIX a leading slash alone makes a path absolute, so Windows drive paths count
 * as relative and backslashes pass through unchanged.
 */
#include <gtest/gtest.h>

#include "platform/user_folders.h"

namespace qv::platform {
namespace {

TEST(PlatformHostPaths, AbsoluteOnlyFromTheRoot) {
  EXPECT_TRUE(IsAbsoluteHostPath("/etc/dravik"));
  EXPECT_TRUE(IsAbsoluteHostPath("//server/share"));
  EXPECT_FALSE(IsAbsoluteHostPath("C:/Program Files"));
  EXPECT_FALSE(IsAbsoluteHostPath("C:\\x"));
  EXPECT_FALSE(IsAbsoluteHostPath("etc"));
  EXPECT_FALSE(IsAbsoluteHostPath(""));
  EXPECT_EQ(NativeSeparators("a/b\\c"), "a/b\\c");
}

}  // namespace
}  // namespace qv::platform
