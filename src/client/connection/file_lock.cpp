#include "client/connection/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/path/path.h"
#include "platform/files.h"

namespace qv::connection {

namespace {

// Never through a link (whose target a privileged caller would create or open) and never waiting on a
// named pipe; what is there is then checked before it is locked.
int NoFollow() { return O_RDWR | platform::kOpenNoFollow | platform::kOpenNonBlock | platform::kOpenFlags; }

Error NotARegularFile(const std::string& path) { return Error::New("lock " + path + ": not a regular file"); }

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::string& path) {
  const std::string dir = path::Dir(path);
  struct stat folder {};
  if (::stat(dir.c_str(), &folder) != 0) return NewPathError("open", path, errno);
  bool created = true;
  int fd = ::open(path.c_str(), NoFollow() | O_CREAT | O_EXCL, 0600);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), NoFollow());
  }
  if (fd < 0) {
    const int code = errno;
    struct stat st {};
    if (!platform::LinkStatus(path, &st) && platform::IsSymbolicLink(st)) return NotARegularFile(path);
    return NewPathError("open", path, code);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    return NewPathError("lock", path, code);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return NotARegularFile(path);
  }
  if (!platform::OwnedByCallerOrFolderOwner(st, folder)) {
    ::close(fd);
    return Error::New("lock " + path + ": owned by another user");
  }
  // A privileged caller working in another user's folder leaves the lock file to that user, whose own
  // later runs could not open it otherwise. Best effort: without the privilege the file stays the caller's.
  if (created) IgnoreError(platform::KeepOwner(fd, folder, path), "best effort, as said above");
  if (Error err = platform::LockFile(fd, path)) {
    ::close(fd);
    return err;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(fd_); }

}  // namespace qv::connection
