#include "client/login/secret_prompt.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace qv::login {

namespace {

// How often a blocked read looks at the context.
constexpr int kPollMillis = 100;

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
    if (ctx.Done()) return ctx.Err();
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMillis);
    if (ready < 0 && errno != EINTR) return NewSyscallError("poll", errno);
    if (ready <= 0) continue;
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

Result<std::string> ReadSecretToEnd(int fd, const std::string& path) {
  std::optional<EchoOff> restore;
  termios saved{};
  if (::isatty(fd) && ::tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(fd, TCSANOW, &quiet) == 0) restore.emplace(fd, saved);
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return NewPathError("read", path, errno);
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace qv::login
