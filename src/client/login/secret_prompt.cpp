#include "client/login/secret_prompt.h"

#include <cerrno>
#include <optional>

#include "foundation/io/read_file.h"
#include "foundation/io/wait_ready.h"
#include "platform/files.h"
#include "platform/readiness.h"
#include "platform/terminal.h"

namespace qv::login {

namespace {


}  // namespace

Result<std::string> ReadSecretLine(const sync::Context& ctx, int fd) {
  platform::EchoOff quiet;
  if (Error err = quiet.Start(fd, {.line_input = true, .signals = true, .cr_as_newline = true}))
    return ErrnoError(ErrnoOf(err));

  std::string line;
  for (;;) {
    if (Error err = io::WaitReady(ctx, fd, platform::kReadable)) return err;
    char c = 0;
    const Result<std::size_t> n = platform::Read(fd, &c, 1, "");
    if (!n) {
      const int code = ErrnoOf(n.error());
      if (code == EINTR || code == EAGAIN) continue;
      return ErrnoError(code);
    }
    if (*n == 0) {
      if (!line.empty()) return line;
      return Error::New("EOF");
    }
    if (c == '\b') {
      if (!line.empty()) line.pop_back();
    } else if (c == '\n') {
      return line;
    } else if (c != '\r') {
      line += c;
    }
  }
}

Result<std::string> ReadSecretToEnd(const sync::Context& ctx, int fd, const std::string& path) {
  // Only a terminal has echo to switch off; input from anything else is read as it is.
  platform::EchoOff quiet;
  if (platform::IsTerminal(fd))
    IgnoreError(quiet.Start(fd, {}), "a terminal that keeps its echo still gives the secret");
  return io::ReadSmallFd(ctx, fd, path);
}

}  // namespace qv::login
