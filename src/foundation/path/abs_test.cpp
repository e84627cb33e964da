#include "foundation/path/abs.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::path {
namespace {

// Names in the host's form: "/" as the host's separator, and an absolute name on its root ("/" or "C:\").
std::string Host(std::string_view name) {
  std::string out;
  for (char c : name) out += c == '/' ? platform::kPathSeparator : c;
  return out;
}
std::string Rooted(std::string_view name) { return (platform::kPathSeparator == '\\' ? "C:" : "") + Host(name); }

TEST(Abs, CleansAbsoluteAndJoinsRelativeToWorkingDirectory) {
  EXPECT_EQ(*Abs(Rooted("/a//b/../c/")), Rooted("/a/c"));
  testing::TempDir dir;
  const std::string real = platform::ResolvedPath(dir.path());
  ASSERT_NE(real, "");
  struct Case {
    std::string in, want;  // want below the working folder
  } cases[] = {
      {"x/./y", "/x/y"}, {Host("x/./y"), "/x/y"}, {"x/", "/x"}, {"x/..", ""}, {"", ""}, {".", ""},
  };
  Result<std::string> before = platform::WorkingDirectory();
  ASSERT_TRUE(before);
  ASSERT_FALSE(platform::ChangeWorkingDirectory(dir.path()));
  std::vector<Result<std::string>> got;
  for (const Case& c : cases) got.push_back(Abs(c.in));
  ASSERT_FALSE(platform::ChangeWorkingDirectory(*before));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_TRUE(got[i]) << cases[i].in << ": " << got[i].error().Message();
    EXPECT_EQ(*got[i], real + Host(cases[i].want)) << cases[i].in;
  }
}

}  // namespace
}  // namespace qv::path
