// The openssl command-line tool run from tests, so that keys and signatures are checked by an
// implementation that is not ours. Header only, for test binaries.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace qv::testing {

enum class OpensslOutput {
  kReplace,  // standard output replaces out_file; standard error stays the test's
  kLog,      // standard output and error are added to out_file
};

// Runs openssl with args (no shell), its output to out_file as mode says. Exit status, 126 when
// out_file cannot be opened, -1 when openssl did not exit.
inline int RunOpenssl(std::vector<std::string> args, const std::string& out_file,
                      OpensslOutput mode = OpensslOutput::kReplace) {
  args.insert(args.begin(), "openssl");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    if (!std::freopen(out_file.c_str(), mode == OpensslOutput::kLog ? "a" : "w", stdout)) ::_exit(126);
    if (mode == OpensslOutput::kLog) ::dup2(::fileno(stdout), 2);
    ::execvp("openssl", argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qv::testing
