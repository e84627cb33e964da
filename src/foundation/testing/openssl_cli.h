// The openssl command-line tool run from tests, so that keys and signatures are checked by an
// implementation that is not ours. Header only, for test binaries.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/programs.h"
#include "platform/standard_streams.h"

namespace qv::testing {

enum class OpensslOutput {
  kReplace,  // standard output replaces out_file; standard error stays the test's
  kLog,      // standard output and error are added to out_file
};

// Runs openssl with args (no shell), its output to out_file as mode says. Exit status, 126 when
// out_file cannot be opened, 127 when openssl cannot be started, -1 when openssl did not exit.
inline int RunOpenssl(const std::vector<std::string>& args, const std::string& out_file,
                      OpensslOutput mode = OpensslOutput::kReplace) {
  const bool log = mode == OpensslOutput::kLog;
  using platform::OpenFlags;
  const OpenFlags ending = log ? OpenFlags::kAppend : OpenFlags::kTruncate;
  Result<int> out = platform::OpenFile(out_file, OpenFlags::kWrite | OpenFlags::kCreate | ending, 0666);
  if (!out) return 126;
  const Result<std::intptr_t> child =
      platform::StartProgramWith("openssl", args, {*out, log ? *out : platform::kStandardError});
  (void)platform::Close(*out, out_file);  // the child writes through its own copy
  if (!child) return 127;
  const Result<platform::ProgramExit> exit = platform::WaitProgram(*child);
  if (!exit || exit->signalled) return -1;
  return exit->code;
}

}  // namespace qv::testing
