/*
 * Turns terminal echo off through termios and keeps the old attributes for Restore, which the
 * destructor also calls. Restore must come before another Start on the same terminal, or the quiet
 * state would be saved as the original.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace qv::platform {

struct EchoOff::Saved {
  termios attrs;
  // The mode of the switch is reused for restoring: with TCSAFLUSH, unread input is dropped then
  // too.
  int when;
};

EchoOff::EchoOff() = default;
EchoOff::~EchoOff() { Restore(); }

Error EchoOff::Start(int fd, const EchoOffOptions& options) {
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) return NewSyscallError("tcgetattr", errno);
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  if (options.line_input) quiet.c_lflag |= ICANON;
  if (options.signals) quiet.c_lflag |= ISIG;
  if (options.cr_as_newline) quiet.c_iflag |= ICRNL;
  const int when = options.flush_pending ? TCSAFLUSH : TCSANOW;
  if (::tcsetattr(fd, when, &quiet) != 0) return NewSyscallError("tcsetattr", errno);
  // Recorded only after the change succeeded, so a failed Start leaves nothing for Restore to
  // undo.
  fd_ = fd;
  saved_ = std::make_unique<Saved>(Saved{saved, when});
  return Error();
}

void EchoOff::Restore() {
  if (!saved_) return;
  ::tcsetattr(fd_, saved_->when, &saved_->attrs);
  saved_.reset();
}

bool IsTerminal(int fd) { return ::isatty(fd) != 0; }

}  // namespace qv::platform
