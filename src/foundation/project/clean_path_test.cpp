#include "foundation/project/clean_path.h"

#include <gtest/gtest.h>

namespace qv::project {
namespace {

TEST(CleanSlashPath, GoPathCleanCases) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "."},           {"abc", "abc"},       {"abc/def/", "abc/def"}, {"/", "/"},
      {"//abc//def//", "/abc/def"}, {"./abc/.", "abc"}, {"abc/../..", ".."}, {"../../abc/../x", "../../x"},
      {"/../abc", "/abc"}, {"/abc/def/../../..", "/"}, {"abc/./../def", "def"}, {"a/b/../../../c", "../c"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanSlashPath(c.in), c.want) << c.in;
}

TEST(CleanSlashPath, KeepsATrailingSlash) {
  EXPECT_EQ(CleanKeepingTrailingSlash("/base/x/../y/"), "/base/y/");
  EXPECT_EQ(CleanKeepingTrailingSlash("/base//__login__"), "/base/__login__");
  EXPECT_EQ(CleanKeepingTrailingSlash("/a/.."), "/");
  EXPECT_EQ(CleanKeepingTrailingSlash("//"), "/");
}

}  // namespace
}  // namespace qv::project
