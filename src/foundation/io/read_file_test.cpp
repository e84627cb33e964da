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
}

}  // namespace
}  // namespace qv::io
