// Waiting for descriptors (pipes, terminals, files) to become readable or writable, and the plain
// pipes that wake such waits. Windows has no poll for descriptors that are not sockets: there a pipe
// is looked at for waiting bytes, a console for waiting input, and a file is always ready.
#pragma once

#include <cstddef>

#include "foundation/errors.h"

namespace qv::platform {

extern const short kReadable;  // POLLIN
extern const short kWritable;  // POLLOUT

struct PollEntry {
  int fd;
  short events;
  short revents;  // set by Poll: the events that hold, or an error or hang-up
};

// Waits until one of the entries is ready or timeout_ms passes (-1: no limit); the count of ready
// entries, 0 at the time-out ("poll: reason"; EINTR is the caller's to retry).
Result<int> Poll(PollEntry* entries, int count, int timeout_ms);

// Copies up to n of the bytes waiting on a pipe (or socket) into buf without taking them from it:
// the count, 0 when none wait (or at its end). A failure names the call ("tee: reason", "recv: reason",
// ...); one carrying ENOTSUP says the system cannot look into this descriptor, as for a terminal or a file.
Result<std::size_t> PeekInput(int fd, char* buf, std::size_t n);

// Whether Poll can wait for fd to become readable. Not so for a pipe Windows cannot look into (a
// Unix pipe seen through wine): Poll reports it ready at once, and only a read can wait for it.
bool CanWaitToRead(int fd);

// A pipe, fds[0] to read and fds[1] to write ("pipe: reason"). A private pipe is closed in every
// program this one starts (on Windows no pipe of ours is inherited).
Error MakePipe(int fds[2]);
Error MakePrivatePipe(int fds[2]);
// Writes one byte, as a signal handler may: nothing is allocated and nothing reported (a pipe that is
// full already holds a byte that wakes its reader).
void WriteByteFromSignal(int fd, char byte);

}  // namespace qv::platform
