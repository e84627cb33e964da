/*
 * Turns echo off in the console's input mode and puts the saved mode back in Restore, which the
 * destructor also calls. Of the options only signals and flush_pending are consulted, since line
 * mode is always switched on.
 */
#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#include <cerrno>

namespace qv::platform {

struct EchoOff::Saved {
  HANDLE console;
  DWORD mode;
};

EchoOff::EchoOff() = default;
EchoOff::~EchoOff() { Restore(); }

Error EchoOff::Start(int fd, const EchoOffOptions& options) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  // GetConsoleMode fails for a handle that is not a console, which makes it the terminal test here
  // and in IsTerminal.
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return NewSyscallError("tcgetattr", ENOTTY);
  DWORD quiet = mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT);
  // A console gives whole lines, and a carriage return, only in line mode; echo can only be off there.
  quiet |= ENABLE_LINE_INPUT;
  if (options.signals) quiet |= ENABLE_PROCESSED_INPUT;
  if (options.flush_pending) FlushConsoleInputBuffer(h);
  if (!SetConsoleMode(h, quiet)) return NewSyscallError("tcsetattr", EIO);
  fd_ = fd;
  saved_ = std::make_unique<Saved>(Saved{h, mode});
  return Error();
}

void EchoOff::Restore() {
  // An empty saved_ means nothing was changed or it is already undone, so repeated calls do
  // nothing.
  if (!saved_) return;
  SetConsoleMode(saved_->console, saved_->mode);
  saved_.reset();
}

bool IsTerminal(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace qv::platform
