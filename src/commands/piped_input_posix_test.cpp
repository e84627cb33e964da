#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

#include "commands/piped_input.h"

namespace qv::commands {
namespace {

using std::chrono::milliseconds;

TEST(ReadPipedInput, ReadFailuresAreReported) {
  const int dir = ::open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dir, 0);
  Result<PipedInput> got = ReadPipedInput(sync::Background(), dir, milliseconds(2000));
  ::close(dir);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_error.Message(), "read /dev/stdin: is a directory");
  EXPECT_EQ(got->bytes, "");

  // A number far above what the test opens, so the reader's own pipe cannot take it.
  constexpr int kNotOpen = 4000;
  ASSERT_EQ(::fcntl(kNotOpen, F_GETFD), -1);
  got = ReadPipedInput(sync::Background(), kNotOpen, milliseconds(2000));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->read_error.Message(), "read /dev/stdin: bad file descriptor");
}

}  // namespace
}  // namespace qv::commands
