// Waiting for descriptors (pipes, terminals, files) to become readable or writable, and the plain
// pipes that wake such waits. Windows has no poll for descriptors that are not sockets: there a pipe
// is looked at for waiting bytes, a console for waiting input, and a file is always ready.
#pragma once

namespace qv::platform {

extern const short kReadable;  // POLLIN
extern const short kWritable;  // POLLOUT

struct PollEntry {
  int fd;
  short events;
  short revents;  // set by Poll: the events that hold, or an error or hang-up
};

// Waits until one of the entries is ready or timeout_ms passes (-1: no limit); the count of ready
// entries, 0 at the time-out, or -1 with errno.
int Poll(PollEntry* entries, int count, int timeout_ms);

// A pipe, fds[0] to read and fds[1] to write; 0 or the error code. A private pipe is closed in
// every program this one starts (on Windows no pipe of ours is inherited).
int MakePipe(int fds[2]);
int MakePrivatePipe(int fds[2]);

}  // namespace qv::platform
