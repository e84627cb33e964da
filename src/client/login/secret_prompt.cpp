#include "client/login/secret_prompt.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "foundation/io/read_file.h"
#include "foundation/io/wait_ready.h"

namespace qv::login {

namespace {

class EchoOff {
 public:
  EchoOff(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  ~EchoOff() { ::tcsetattr(fd_, TCSANOW, &saved_); }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;

 private:
  int fd_;
  termios saved_;
};

}  // namespace

Result<std::string> ReadSecretLine(const sync::Context& ctx, int fd) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return ErrnoError(errno);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ICANON | ISIG;
  quiet.c_iflag |= ICRNL;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return ErrnoError(errno);
  EchoOff restore(fd, saved);

  std::string line;
  for (;;) {
    if (Error err = io::WaitReady(ctx, fd, POLLIN)) return err;
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return ErrnoError(errno);
    }
    if (n == 0) {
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
  std::optional<EchoOff> restore;
  termios saved{};
  if (::isatty(fd) && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(fd, TCSANOW, &quiet) == 0) restore.emplace(fd, saved);
  }
  return io::ReadSmallFd(ctx, fd, path);
}

}  // namespace qv::login
