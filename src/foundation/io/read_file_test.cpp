#include "foundation/io/read_file.h"

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::io {
namespace {

TEST(ReadFile, ContentAndErrors) {
  testing::TempDir dir;
  std::string content(20000, 'x');
  content += "end";
  const std::string file = dir.Write("f.txt", content);
  auto got = ReadFile(file);
  ASSERT_TRUE(got) << got.error().Message();
  EXPECT_EQ(*got, content);

  auto missing = ReadFile(dir.path() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.path() + "/none: no such file or directory");
  EXPECT_TRUE(IsNotExist(missing.error()));

  auto folder = ReadFile(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().Message(), "read " + dir.path() + ": is a directory");

  // The system sees a path only up to a NUL byte: such a path must not open the file before it.
  const std::string with_nul = file + std::string("\0.bak", 5);
  auto nul = ReadFile(with_nul);
  ASSERT_FALSE(nul) << "read " << nul->size() << " bytes of " << file;
  EXPECT_EQ(nul.error().Message(), "open " + with_nul + ": invalid argument");
}

}  // namespace
}  // namespace qv::io
