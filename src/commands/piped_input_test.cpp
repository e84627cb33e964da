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
  const std::string data(1 << 20, 'x');
  std::thread writer([&] {
    size_t done = 0;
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

TEST(ReadPipedInput, InputBeyondTheLimitIsAReadFailure) {
  constexpr size_t kLimit = 100 * 1024;  // more than one read of the task's buffer
  struct Case {
    size_t size;
    bool refused;
  } cases[] = {{kLimit, false}, {kLimit + 1, true}, {3 * kLimit, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TestPipe p;
    const std::string data(c.size, 'x');
    std::thread writer([&] {
      size_t done = 0;
      while (done < data.size()) {
        const long n = p.Write(std::string_view(data).substr(done));
        if (n <= 0) break;  // the reader stopped at the limit and closed nothing: it is the test's pipe
        done += static_cast<size_t>(n);
      }
      p.CloseWriter();
    });
    if (c.refused) {
      // The writer may still be writing when the reader gives up: what it has left is drained here.
      Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(5000), kLimit);
      (void)p.ReadRest();  // what the reader left, to the writer's end
      writer.join();
      ASSERT_TRUE(got);
      EXPECT_EQ(got->read_error.Message(), "read /dev/stdin: larger than 100KB");
      EXPECT_EQ(got->bytes, "");
    } else {
      Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(5000), kLimit);
      writer.join();
      ASSERT_TRUE(got);
      EXPECT_FALSE(got->read_error);
      EXPECT_EQ(got->bytes, data);
    }
  }
}

TEST(ReadPipedInput, InputWaitingAtTheStartIsWaitedForToItsEnd) {
  TestPipe p;
  // Its first byte is there before the call, the rest comes only after a wait of none has passed.
  ASSERT_EQ(p.Write("["), 1);
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(p.Write("1]"), 2);
    p.CloseWriter();
  });
  Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(0));
  writer.join();
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "[1]");
  EXPECT_FALSE(got->read_error);
}

TEST(ReadPipedInput, InputSilentForTheWaitIsNone) {
  TestPipe p;  // the writer stays open and silent, as a terminal would, and speaks only after the wait
  const auto start = Clock::now();
  Result<PipedInput> got = ReadPipedInput(sync::Background(), p.r, milliseconds(30));
  EXPECT_GE(Clock::now() - start, milliseconds(30));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->bytes, "");
  EXPECT_FALSE(got->read_error);
  // The reader has stopped: what comes late stays for whoever reads on.
  ASSERT_EQ(p.Write("[]"), 2);
  p.CloseWriter();
  EXPECT_EQ(p.ReadRest(), "[]");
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
  EXPECT_LT(Clock::now() - start, milliseconds(10000));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "context canceled");
}

}  // namespace
}  // namespace qv::commands
