// A program run from a test without a shell, its standard output collected: outside tools that
// check our results, and copies of our own programs. Header only, for test binaries.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/programs.h"
#include "platform/readiness.h"
#include "platform/standard_streams.h"

namespace qv::testing {

struct ChildResult {
  platform::ProgramExit exit{true, -1};  // as if ended by a signal until the program is seen to end
  std::string out;
  bool ExitedWithZero() const { return !exit.signalled && exit.code == 0; }
};

enum class ChildErrors {
  kTest,        // the program's standard error is the test's
  kWithOutput,  // it is collected with the standard output, as one stream
};

// Runs program without a shell, with env as its whole environment, and collects its standard output
// (and standard error as errors says). A program that cannot be started is a test failure.
inline ChildResult RunChild(const std::string& program, const std::vector<std::string>& args,
                            const std::vector<std::string>& env, ChildErrors errors = ChildErrors::kTest) {
  ChildResult result;
  int fds[2];
  if (Error err = platform::MakePrivatePipe(fds)) {
    ADD_FAILURE() << err.Message();
    return result;
  }
  const int err_fd = errors == ChildErrors::kWithOutput ? fds[1] : platform::kStandardError;
  const Result<std::intptr_t> child = platform::StartProgramWith(program, args, {fds[1], err_fd, &env});
  (void)platform::Close(fds[1], "pipe");  // the child holds its own end; a failed close changes nothing here
  if (!child) {
    (void)platform::Close(fds[0], "pipe");
    ADD_FAILURE() << "spawn " << program << ": " << ErrnoOf(child.error());
    return result;
  }
  char buf[4096];
  for (;;) {
    Result<std::size_t> n = platform::Read(fds[0], buf, sizeof buf, "pipe");
    if (!n || *n == 0) break;
    result.out.append(buf, *n);
  }
  (void)platform::Close(fds[0], "pipe");
  const Result<platform::ProgramExit> exit = platform::WaitProgram(*child);
  EXPECT_TRUE(exit) << program << ": " << exit.error().Message();
  if (exit) result.exit = *exit;
  return result;
}

}  // namespace qv::testing
