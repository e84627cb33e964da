#include "client/login/browser.h"

#include <cerrno>
#include <cstdint>

#include "client/login/seams.h"
#include "foundation/text/case.h"
#include "foundation/text/strings.h"
#include "foundation/url/url.h"
#include "platform/files.h"
#include "platform/programs.h"
#include "platform/readiness.h"

namespace qv::login {

namespace {

// A child with the null device on every standard stream, except standard output when out_fd >= 0.
class ProcessCommand final : public commandExecutor {
 public:
  ProcessCommand(std::string program, std::vector<std::string> args)
      : program_(std::move(program)), args_(std::move(args)) {}

  Result<std::string> Output() override {
    int pipe_fds[2];
    if (Error err = platform::MakePrivatePipe(pipe_fds)) return NewSyscallError("pipe2", ErrnoOf(err));
    Result<std::intptr_t> child = Spawn(pipe_fds[1]);
    IgnoreError(platform::Close(pipe_fds[1], "pipe"), "the child holds its own end");
    if (!child) {
      IgnoreError(platform::Close(pipe_fds[0], "pipe"), "the start's failure is the one reported");
      return child.error();
    }
    std::string out;
    char buf[4096];
    for (;;) {
      const Result<std::size_t> n = platform::Read(pipe_fds[0], buf, sizeof buf, "pipe");
      if (n && *n > 0) {
        out.append(buf, *n);
      } else if (n || ErrnoOf(n.error()) != EINTR) {
        break;
      }
    }
    IgnoreError(platform::Close(pipe_fds[0], "pipe"), "what the child wrote has been read");
    // Only a child that is not ours any more cannot be waited for; what it wrote stands.
    const Result<platform::ProgramExit> exit = platform::WaitProgram(*child);
    if (!exit) return out;
    if (exit->signalled) return Error::New("signal: " + platform::SignalName(exit->code));
    if (exit->code != 0) return Error::New("exit status " + std::to_string(exit->code));
    return out;
  }

  Error Start() override {
    Result<std::intptr_t> child = Spawn(-1);
    if (!child) return child.error();
    platform::ReleaseProgram(*child);
    return Error();
  }

 private:
  Result<std::intptr_t> Spawn(int out_fd) {
    Result<std::intptr_t> child = platform::StartProgram(program_, args_, out_fd);
    if (!child) return NewSyscallError("exec: \"" + program_ + "\"", ErrnoOf(child.error()));
    return child;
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
