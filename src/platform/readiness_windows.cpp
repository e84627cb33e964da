/*
 * Imitates poll by looking at each descriptor in turn and sleeping between rounds. ReadyNow
 * decides by handle type what holds for one entry, and Poll repeats it until something is ready or
 * the time is up. PeekInput and CanWaitToRead rest on the same PeekNamedPipe call but tell its
 * failures apart, where ReadyNow reports them all as a hang-up.
 */
#include "platform/readiness.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace qv::platform {

// The values of the socket poll, so callers may pass either.
const short kReadable = 0x0100 | 0x0200;  // POLLRDNORM | POLLRDBAND
const short kWritable = 0x0010;           // POLLWRNORM

namespace {

constexpr short kHangup = 0x0002;  // POLLHUP
constexpr short kError = 0x0001;   // POLLERR
constexpr int kStepMillis = 10;

// Writing is taken as ready whenever asked for, without a check. With events 0x0110 and bytes
// waiting on a pipe, got starts as 0x0010 and ends as 0x0110; with none waiting it stays 0x0010.
short ReadyNow(const PollEntry& e) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(e.fd));
  if (h == INVALID_HANDLE_VALUE) return kError;
  short got = static_cast<short>(e.events & kWritable);
  if ((e.events & kReadable) == 0) return got;
  switch (GetFileType(h)) {
    case FILE_TYPE_PIPE: {
      DWORD avail = 0;
      // The hang-up bit is set though not asked for, so Poll counts the entry as ready and the
      // caller's read finds out the rest.
      if (!PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr)) return static_cast<short>(got | kHangup);
      if (avail > 0) got = static_cast<short>(got | (e.events & kReadable));
      return got;
    }
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      // A console is ready when input waits; another character device (NUL) always is.
      if (GetConsoleMode(h, &mode) && WaitForSingleObject(h, 0) != WAIT_OBJECT_0) return got;
      return static_cast<short>(got | (e.events & kReadable));
    }
    default:
      return static_cast<short>(got | (e.events & kReadable));
  }
}

}  // namespace

Result<int> Poll(PollEntry* entries, int count, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int ready = 0;
    for (int i = 0; i < count; ++i) {
      entries[i].revents = ReadyNow(entries[i]);
      if (entries[i].revents != 0) ++ready;
    }
    if (ready > 0) return ready;
    // Tested after a full round, so a time-out of 0 still looks once. A time-out of 25 is noticed
    // at the first round past 25 ms, up to about a step late.
    if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= until) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(kStepMillis));
  }
}

bool CanWaitToRead(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE || GetFileType(h) != FILE_TYPE_PIPE) return true;
  DWORD avail = 0;
  // A broken pipe counts as waitable, because a read there meets the end at once and cannot block.
  return PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || GetLastError() == ERROR_BROKEN_PIPE;
}

Result<std::size_t> PeekInput(int fd, char* buf, std::size_t n) {
  HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return NewSyscallError("tee", EBADF);
  if (GetFileType(h) != FILE_TYPE_PIPE) return NewSyscallError("tee", ENOTSUP);
  DWORD got = 0;
  // The size is a 32-bit DWORD: without the cap, an n of 0x100000000 would be cut to 0.
  if (PeekNamedPipe(h, buf, n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n), &got, nullptr, nullptr))
    return std::size_t{got};
  // A pipe whose writer has gone is at its end; a pipe the system cannot look into is said so.
  if (GetLastError() == ERROR_BROKEN_PIPE) return std::size_t{0};
  return NewSyscallError("tee", ENOTSUP);
}

Error MakePipe(int fds[2]) {
  // Both ends are in binary mode, so line feeds pass unchanged, and neither is inherited, which
  // lets MakePrivatePipe share this.
  return ::_pipe(fds, 64 * 1024, _O_BINARY | _O_NOINHERIT) == 0 ? Error() : NewSyscallError("pipe", errno);
}

Error MakePrivatePipe(int fds[2]) { return MakePipe(fds); }

void WriteByteFromSignal(int fd, char byte) { (void)!::_write(fd, &byte, 1); }

}  // namespace qv::platform
