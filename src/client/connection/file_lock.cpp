#include "client/connection/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"

namespace qv::connection {

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | platform::kOpenFlags, 0600);
  if (fd < 0) return NewPathError("open", path, errno);
  if (int e = platform::LockFile(fd)) {
    ::close(fd);
    return NewPathError("lock", path, e);
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace qv::connection
