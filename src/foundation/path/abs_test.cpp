#include "foundation/path/abs.h"

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "platform/files.h"

namespace qv::path {
namespace {

TEST(Abs, CleansAbsoluteAndJoinsRelativeToWorkingDirectory) {
  EXPECT_EQ(*Abs("/a//b/../c/"), "/a/c");
  testing::TempDir dir;
  Result<std::string> before = platform::WorkingDirectory();
  ASSERT_TRUE(before);
  ASSERT_FALSE(platform::ChangeWorkingDirectory(dir.path()));
  Result<std::string> rel = Abs("x/./y");
  Result<std::string> dot = Abs("");
  ASSERT_FALSE(platform::ChangeWorkingDirectory(*before));
  const std::string real = platform::ResolvedPath(dir.path());
  ASSERT_NE(real, "");
  EXPECT_EQ(*rel, real + "/x/y");
  EXPECT_EQ(*dot, real);
}

}  // namespace
}  // namespace qv::path
