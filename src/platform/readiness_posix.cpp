/*
 * Waits on descriptors with poll, makes pipes, and looks at waiting input without consuming it.
 * PeekInput chooses by descriptor type: sockets are peeked with recv, pipes are duplicated with
 * tee into a temporary pipe and read from there, and anything else is refused with ENOTSUP.
 */
#include "platform/readiness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::platform {

const short kReadable = POLLIN;
const short kWritable = POLLOUT;

Result<int> Poll(PollEntry* entries, int count, int timeout_ms) {
  std::vector<pollfd> fds(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) fds[static_cast<std::size_t>(i)] = {entries[i].fd, entries[i].events, 0};
  const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
  // At a time-out or a failure every revents is cleared, so no result of an earlier call lingers.
  for (int i = 0; i < count; ++i) entries[i].revents = ready > 0 ? fds[static_cast<std::size_t>(i)].revents : 0;
  if (ready < 0) return NewSyscallError("poll", errno);
  return ready;
}

bool CanWaitToRead(int) { return true; }

Result<std::size_t> PeekInput(int fd, char* buf, std::size_t n) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return NewSyscallError("fstat", errno);
  if (S_ISSOCK(st.st_mode)) {
    // MSG_DONTWAIT turns an empty socket into EAGAIN, reported below as a count of 0 instead of a
    // wait.
    const ssize_t got = ::recv(fd, buf, n, MSG_PEEK | MSG_DONTWAIT);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::size_t{0};
    return NewSyscallError("recv", errno);
  }
  if (!S_ISFIFO(st.st_mode)) return NewSyscallError("tee", ENOTSUP);
  // A pipe cannot be peeked into, but its bytes can be copied into a pipe of our own without taking them.
  int copy[2];
  // The capacity of this pipe also bounds the copy, so the count may be less than n even when more
  // bytes wait.
  if (::pipe2(copy, O_CLOEXEC | O_NONBLOCK) != 0) return NewSyscallError("pipe2", errno);
  ssize_t got = ::tee(fd, copy[1], n, SPLICE_F_NONBLOCK);
  // EAGAIN means an empty pipe that still has a writer; at the end of the pipe tee itself returns
  // 0.
  if (got < 0 && errno == EAGAIN) got = 0;
  // Saved here because read and close may change errno.
  const int tee_error = errno;
  ssize_t done = 0;
  while (got > 0 && done < got) {
    const ssize_t r = ::read(copy[0], buf + done, static_cast<size_t>(got - done));
    if (r <= 0) break;
    done += r;
  }
  ::close(copy[0]);
  ::close(copy[1]);
  if (got < 0) return NewSyscallError("tee", tee_error);
  return static_cast<std::size_t>(done);
}

Error MakePipe(int fds[2]) { return ::pipe(fds) == 0 ? Error() : NewSyscallError("pipe", errno); }

void WriteByteFromSignal(int fd, char byte) { (void)!::write(fd, &byte, 1); }

Error MakePrivatePipe(int fds[2]) {
  return ::pipe2(fds, O_CLOEXEC) == 0 ? Error() : NewSyscallError("pipe2", errno);
}

}  // namespace qv::platform
