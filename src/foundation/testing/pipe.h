// Both ends of a plain pipe for a test, each closed when the test is done with it. Header only: used
// by test binaries, linked into nothing else.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/readiness.h"

namespace qv::testing {

struct TestPipe {
  int r = -1, w = -1;

  TestPipe() {
    int fds[2];
    EXPECT_FALSE(platform::MakePipe(fds));
    r = fds[0];
    w = fds[1];
  }
  ~TestPipe() {
    CloseWriter();
    if (r >= 0) (void)platform::Close(r, "pipe");  // the test is over: nothing is read any more
  }
  TestPipe(const TestPipe&) = delete;
  TestPipe& operator=(const TestPipe&) = delete;

  // Writes text into the pipe (one call, which may take less of it); the count written, -1 on a failure.
  long Write(std::string_view text) const {
    Result<std::size_t> n = platform::Write(w, text.data(), text.size(), "pipe");
    return n ? static_cast<long>(*n) : -1;
  }
  // The reader then sees the end of input once the bytes written are taken.
  void CloseWriter() {
    if (w >= 0) (void)platform::Close(w, "pipe");  // the descriptor is gone either way
    w = -1;
  }
  // What the reader has yet to take, up to the end of input.
  std::string ReadRest() const {
    std::string rest;
    char buf[4096];
    for (;;) {
      Result<std::size_t> n = platform::Read(r, buf, sizeof buf, "pipe");
      if (!n || *n == 0) return rest;
      rest.append(buf, *n);
    }
  }
};

}  // namespace qv::testing
