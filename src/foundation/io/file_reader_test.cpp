/*
 * Checks FileReader against real files in a temporary directory: a whole copy, then the exact text
 * of the errors for a missing path, a directory and a closed reader.
 */
#include "foundation/io/file_reader.h"

#include <gtest/gtest.h>

#include "foundation/testing/temp_dir.h"

namespace qv::io {
namespace {

TEST(FileReader, StreamsTheContentAndNamesThePathInErrors) {
  testing::TempDir dir;
  std::string content(70000, 'x');
  content += "end";
  auto file = FileReader::Open(dir.Write("f.txt", content));
  ASSERT_TRUE(file) << file.error().Message();
  std::string text;
  StringWriter out(text);
  EXPECT_FALSE(Copy(out, **file).err);
  EXPECT_EQ(text, content);

  auto missing = FileReader::Open(dir.path() + "/none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "open " + dir.path() + "/none: no such file or directory");

  // Opening a directory for reading succeeds; it is the read that the system refuses.
  auto folder = FileReader::Open(dir.path());
  ASSERT_TRUE(folder);
  char buf[16];
  EXPECT_EQ((*folder)->Read(buf).err.Message(), "read " + dir.path() + ": is a directory");

  // Closed early, the reader holds no file: a second close does nothing and a read fails.
  EXPECT_FALSE((*folder)->Close());
  EXPECT_FALSE((*folder)->Close());
  // Close left -1 as the descriptor but kept the path for the message.
  EXPECT_EQ((*folder)->Read(buf).err.Message(), "read " + dir.path() + ": bad file descriptor");
}

}  // namespace
}  // namespace qv::io
