/*
 * Checks the Windows path rules: what counts as absolute, which characters separate names, and how
 * full paths and separators are rewritten. The last test reads the real environment, so it needs
 * USERPROFILE set to an absolute path.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/user_folders.h"

namespace qv::platform {
namespace {

TEST(PlatformHostPaths, DriveLetterWithSeparatorOrUncIsAbsolute) {
  struct Case {
    const char* path;
    bool absolute;
  } const cases[] = {
      {"C:\\Users\\me", true}, {"c:/x", true},  {"\\\\server\\share", true}, {"//server/share", true},
      {"C:", false},           {"C:x", false},  {"\\Users", false},          {"/etc/dravik", false},
      {"\\\\\\x", false},      {"1:\\x", false}, {"", false},                {"dir\\file", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAbsoluteHostPath(c.path), c.absolute) << c.path;
}

TEST(PlatformHostPaths, BothSlashesSeparate) {
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));
  // GetFullPathName works on the text alone, so neither folder has to exist for ".." to be folded
  // away.
  const Result<std::string> full = SystemFullPath("C:\\a\\..\\b");
  ASSERT_TRUE(full) << full.error().Message();
  EXPECT_EQ(*full, "C:\\b");
}

TEST(PlatformHostPaths, JoinedPathsTakeBackslashes) {
  EXPECT_EQ(NativeSeparators("C:\\Users\\me/.jqd/tokens.toml"), "C:\\Users\\me\\.jqd\\tokens.toml");
}

TEST(PlatformHostPaths, HomeIsTheUserProfile) {
  const char* profile = std::getenv(kHomeVariable);
  ASSERT_NE(profile, nullptr);
  EXPECT_TRUE(IsAbsoluteHostPath(profile)) << profile;
}

}  // namespace
}  // namespace qv::platform
