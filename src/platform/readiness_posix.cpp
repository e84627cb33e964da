#include "platform/readiness.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qv::platform {

const short kReadable = POLLIN;
const short kWritable = POLLOUT;

int Poll(PollEntry* entries, int count, int timeout_ms) {
  std::vector<pollfd> fds(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) fds[static_cast<std::size_t>(i)] = {entries[i].fd, entries[i].events, 0};
  const int ready = ::poll(fds.data(), static_cast<nfds_t>(count), timeout_ms);
  for (int i = 0; i < count; ++i) entries[i].revents = ready > 0 ? fds[static_cast<std::size_t>(i)].revents : 0;
  return ready;
}

int MakePipe(int fds[2]) { return ::pipe(fds) == 0 ? 0 : errno; }

int MakePrivatePipe(int fds[2]) { return ::pipe2(fds, O_CLOEXEC) == 0 ? 0 : errno; }

}  // namespace qv::platform
