/*
 * Runs ReadPipedInput against the read end of a real pipe, with the test or a helper thread
 * playing the writer. The cases differ in when the writer speaks, closes or stays silent, and so
 * in whether the end of input, the wait or a cancelled context ends the call. Helper threads are
 * joined before any ASSERT, since a failed one returns from the test and destroying a joinable
 * thread terminates the program.
 */
#include "commands/piped_input.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "foundation/testing/pipe.h"

namespace qv::commands {
namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

using testing::TestPipe;

TEST(ReadPipedInput, WhatEndsInTimeIsTheInput) {
  // The empty string covers a writer that closes without writing: it gives empty bytes and no
  // error, just as silence does.
  for (const std::string& data : {std::string("[{\"package_name\": \"a\"}]\n"), std::string()}) {
    SCOPED_TRACE(data);
    TestPipe p;
    ASSERT_EQ(p.Write(data), static_cast<long>(data.size()));
    p.CloseWriter();
    Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(2000));
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(got->bytes, data);
    EXPECT_FALSE(got->read_error);
  }
}

TEST(ReadPipedInput, InputLargerThanAPipeBufferIsReadWhole) {
  TestPipe p;
  // 1 << 20 is 1048576 bytes, 16 times the reader's 64 KiB buffer, so the input must be joined
  // from many reads.
  const std::string data(1 << 20, 'x');
  std::thread writer([&] {
    size_t done = 0;
    // A write may take only part of the data, so each pass sends what is left after done.
    while (done < data.size()) {
      const long n = p.Write(std::string_view(data).substr(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    p.CloseWriter();
  });
  Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(5000));
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes.size(), data.size());
  EXPECT_EQ(got->bytes, data);
}

TEST(ReadPipedInput, InputThatBeginsInTimeIsWaitedForToItsEnd) {
  TestPipe p;  // begun before the wait starts, ended well after it
  ASSERT_EQ(p.Write("["), 1);
  std::thread writer([&] {
    // The 90 ms pause is three times the 30 ms wait, so a reader that applied the wait to the
    // whole input would lose the ending.
    std::this_thread::sleep_for(milliseconds(90));
    EXPECT_EQ(p.Write("1]"), 2);
    p.CloseWriter();
  });
  Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(30));
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "[1]");
  EXPECT_FALSE(got->read_error);
}

TEST(ReadPipedInput, InputSilentForTheWaitIsNone) {
  TestPipe p;  // the writer stays open and silent, as a terminal would, and speaks only once the wait is over
  const auto start = Clock::now();
  Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(30));
  EXPECT_GE(Clock::now() - start, milliseconds(30));
  // This write succeeds because ReadPipedInput leaves the caller's descriptor open.
  EXPECT_EQ(p.Write("[]"), 2);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "");
  EXPECT_FALSE(got->read_error);
}

TEST(ReadPipedInput, CancellationStopsTheWaitAndTheReader) {
  TestPipe p;
  auto [ctx, cancel] = sync::WithCancel(sync::Background());
  std::thread canceller([&cancel = cancel] {
    std::this_thread::sleep_for(milliseconds(20));
    cancel();
  });
  const auto start = Clock::now();
  Result<PipedInput> got = ReadPipedInput(ctx, p.r, milliseconds(60000));
  canceller.join();
  // Ending far below the 60 second wait shows that the cancel, not the timeout, stopped the call.
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
}

}  // namespace
}  // namespace qv::commands
