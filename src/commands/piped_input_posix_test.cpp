#include <gtest/gtest.h>

#include <chrono>

#include "commands/piped_input.h"
#include "platform/files.h"

namespace qv::commands {
namespace {

using std::chrono::milliseconds;

TEST(ReadPipedInput, ReadFailuresAreReported) {
  const Result<int> dir = platform::OpenFile("/", platform::OpenFlags::kRead);
  ASSERT_TRUE(dir) << dir.error().Message();
  Result<PipedInput> got = ReadPipedInput(sync::Background(), *dir, milliseconds(2000));
  (void)platform::Close(*dir, "/");  // only read from
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_error.Message(), "read /dev/stdin: is a directory");
  EXPECT_EQ(got->bytes, "");

  // A number far above what the test opens, so the reader's own pipe cannot take it.
  constexpr int kNotOpen = 4000;
  platform::FileStatus st;
  ASSERT_EQ(ErrnoOf(platform::DescriptorStatus(kNotOpen, &st, "")), EBADF);
  got = ReadPipedInput(sync::Background(), kNotOpen, milliseconds(2000));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_error.Message(), "read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace qv::commands
