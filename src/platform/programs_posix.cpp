/*
 * Spawns a child with posix_spawnp and collects how it ended. StartProgramWith builds the argument
 * and environment arrays, a list of descriptor changes and a set of signal attributes, all of
 * which need to live only until the spawn call returns. The pid it hands back is what WaitProgram
 * later reaps.
 */
#include "platform/programs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace qv::platform {

Result<std::intptr_t> StartProgram(const std::string& program, const std::vector<std::string>& args, int out_fd) {
  return StartProgramWith(program, args, ProgramStreams{out_fd});
}

namespace {

void OpenOnto(posix_spawn_file_actions_t* actions, int fd, int target) {
  if (fd >= 0) {
    // The duplicate does not carry the close-on-exec flag, so an end of a private pipe can still
    // become the child's output.
    posix_spawn_file_actions_adddup2(actions, fd, target);
  } else {
    posix_spawn_file_actions_addopen(actions, target, "/dev/null", O_WRONLY, 0);
  }
}

}  // namespace

Result<std::intptr_t> StartProgramWith(const std::string& program, const std::vector<std::string>& args,
                                       const ProgramStreams& streams) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(program);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Pointers are taken only once owned is complete; adding to it afterwards could leave them
  // dangling.
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  OpenOnto(&actions, streams.out_fd, 1);
  OpenOnto(&actions, streams.err_fd, 2);
  // The program blocks the signals that cancel a command; the child must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // Exec resets handled signals by itself but keeps ignored ones ignored, so these three are put
  // back explicitly.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the default set above would have no effect.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> env_owned;
  std::vector<char*> envp;
  if (streams.environment != nullptr) {
    env_owned = *streams.environment;
    for (auto& e : env_owned) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  // The error code is the return value, not errno, so the cleanup below cannot overwrite it.
  int rc = ::posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(),
                          streams.environment != nullptr ? envp.data() : environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return NewPathError("posix_spawnp", program, rc);
  return std::intptr_t{pid};
}

Result<ProgramExit> WaitProgram(std::intptr_t child) {
  int status = 0;
  while (::waitpid(static_cast<pid_t>(child), &status, 0) < 0) {
    if (errno != EINTR) return NewSyscallError("waitpid", errno);
  }
  // A child killed by SIGTERM gives {true, 15}; one that exits with 3 gives {false, 3}.
  if (WIFSIGNALED(status)) return ProgramExit{true, WTERMSIG(status)};
  return ProgramExit{false, WIFEXITED(status) ? WEXITSTATUS(status) : 0};
}

void ReleaseProgram(std::intptr_t) {}

std::string SignalName(int signo) { return ::strsignal(signo); }

}  // namespace qv::platform
