#include "client/login/browser.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/login/seams.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/url/url.h"

extern char** environ;

namespace qv::login {

namespace {

// A child with the null device on every standard stream, except standard output when out_fd >= 0.
class ProcessCommand final : public commandExecutor {
 public:
  ProcessCommand(std::string program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}

  Result<std::string> Output() override {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return NewSyscallError("pipe2", errno);
    Result<pid_t> pid = Spawn(pipe_fds[1]);
    ::close(pipe_fds[1]);
    if (!pid) {
      ::close(pipe_fds[0]);
      return pid.error();
    }
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = ::read(pipe_fds[0], buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    ::close(pipe_fds[0]);
    int status = 0;
    while (::waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
      return Error::New("exit status " + std::to_string(WEXITSTATUS(status)));
    if (WIFSIGNALED(status)) return Error::New("signal: " + std::string(strsignal(WTERMSIG(status))));
    return out;
  }

  Error Start() override {
    Result<pid_t> pid = Spawn(-1);
    return pid ? Error() : pid.error();
  }

 private:
  Result<pid_t> Spawn(int out_fd) {
    std::vector<char*> argv;
    argv.push_back(program_.data());
    for (auto& a : args_) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    } else {
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The program blocks the signals that cancel a command; the child must not inherit that.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program_.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return NewSyscallError("exec: \"" + program_ + "\"", rc);
    return pid;
  }

  std::string program_;
  std::vector<std::string> args_;
};

}  // namespace

std::unique_ptr<commandExecutor> NewProcessCommand(std::string program, std::vector<std::string> args) {
  return std::make_unique<ProcessCommand>(std::move(program), std::move(args));
}

std::string_view OperatingSystemName() {
#if defined(__APPLE__)
  return "darwin";
#elif defined(_WIN32)
  return "windows";
#else
  return "linux";
#endif
}

bool IsWebAddress(std::string_view address) {
  Result<url::URL> u = url::Parse(address);
  if (!u) return false;
  std::string scheme = text::ToLower(u->Scheme);
  return (scheme == "http" || scheme == "https") && !u->Host.empty();
}

std::string EscapeForWindowsCommand(std::string_view address) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (char ch : address) {
    auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || c == '"') {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xf];
    } else {
      encoded += ch;
    }
  }
  std::string out;
  for (char c : encoded) {
    if (std::string_view("^&|<>()%!").find(c) != std::string_view::npos) out += '^';
    out += c;
  }
  return out;
}

bool isWSL() {
  Result<std::string> out = ProcessSeams().newCommand("uname", {"-r"})->Output();
  return out && text::Contains(text::ToLower(*out), "microsoft");
}

BrowserStart openUrl(const std::string& address, std::string_view os) {
  if (!IsWebAddress(address)) return {false, Error::New("not an http or https address: " + address)};
  std::string program;
  std::vector<std::string> args;
  if (os == "darwin") {
    program = "open";
    args = {address};
  } else if (os == "windows") {
    program = "rundll32";
    args = {"url.dll,FileProtocolHandler", address};
  } else if (isWSL()) {
    program = "cmd.exe";
    args = {"/c", "start", EscapeForWindowsCommand(address)};
  } else {
    program = "xdg-open";
    args = {address};
  }
  Error err = ProcessSeams().newCommand(program, args)->Start();
  return {!err, err};
}

}  // namespace qv::login
