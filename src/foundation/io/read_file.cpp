#include "foundation/io/read_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

#include "foundation/io/wait_ready.h"
#include "foundation/text/byte_size.h"

namespace qv::io {

namespace {

Error TooLarge(const std::string& path, size_t limit) {
  return Error::New("read " + path + ": larger than " + text::FormatByteSize(limit));
}

class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  ~FdCloser() { ::close(fd_); }
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadFile(const std::string& path) {
  // The system would read the name only up to the NUL and open another file than the one named.
  if (path.find('\0') != std::string::npos) return NewPathError("open", path, EINVAL);
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!f) return NewPathError("open", path, errno);
  std::string text;
  // A regular file is held once at its size, not through a series of doublings.
  struct stat st {};
  if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    text.reserve(static_cast<size_t>(st.st_size));
  char buf[8192];
  size_t n;
  errno = 0;
  while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) text.append(buf, n);
  if (std::ferror(f.get())) return NewPathError("read", path, errno ? errno : EIO);
  return text;
}

Result<std::string> ReadSmallFd(const sync::Context& ctx, int fd, const std::string& path, size_t limit) {
  std::string text;
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (regular && st.st_size > 0) {
    // A sparse file of a hundred gigabytes is refused by its size, before anything is held.
    if (static_cast<unsigned long long>(st.st_size) > limit) return TooLarge(path, limit);
    text.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[8192];
  for (;;) {
    // A pipe or a terminal may have nothing yet: the wait watches ctx. A pipe opened before its writer
    // came stays silent here until the writer writes or leaves (a read would report an end at once).
    if (!regular)
      if (Error err = WaitReady(ctx, fd, POLLIN)) return err;
    // One byte beyond the limit tells a file that is too long from one that fills it exactly.
    const size_t room = limit - std::min(limit, text.size()) + 1;
    const ssize_t n = ::read(fd, buf, std::min(sizeof buf, room));
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return NewPathError("read", path, errno);
    }
    if (n == 0) return text;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > limit) return TooLarge(path, limit);
  }
}

Result<std::string> ReadSmallFile(const sync::Context& ctx, const std::string& path, SmallFileRules rules) {
  if (path.find('\0') != std::string::npos) return NewPathError("open", path, EINVAL);
  // Without O_NONBLOCK, opening a named pipe waits for a writer where no signal can end the wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return NewPathError("open", path, errno);
  FdCloser closer(fd);
  if (rules.regular_only) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return NewPathError("read", path, errno);
    // A folder keeps the system's own "is a directory" of the read below.
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return Error::New("read " + path + ": not a regular file");
  }
  return ReadSmallFd(ctx, fd, path, rules.limit);
}

}  // namespace qv::io
