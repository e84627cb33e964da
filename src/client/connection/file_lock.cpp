#include "client/connection/file_lock.h"

#include <cerrno>

#include "foundation/path/path.h"
#include "platform/files.h"

namespace qv::connection {

using platform::OpenFlags;

namespace {

// Never through a link (whose target a privileged caller would create or open) and never waiting on a
// named pipe; what is there is then checked before it is locked.
OpenFlags NoFollow() { return OpenFlags::kReadWrite | OpenFlags::kNoFollow | OpenFlags::kNonBlock; }

Error NotARegularFile(const std::string& path) { return Error::New("lock " + path + ": not a regular file"); }

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const std::string& path) {
  const std::string dir = path::Dir(path);
  platform::FileStatus folder;
  if (Error err = platform::Status(dir, &folder)) return NewPathError("open", path, ErrnoOf(err));
  bool created = true;
  Result<int> opened = platform::OpenFile(path, NoFollow() | OpenFlags::kCreate | OpenFlags::kExclusive, 0600);
  if (!opened && ErrnoOf(opened.error()) == EEXIST) {
    created = false;
    opened = platform::OpenFile(path, NoFollow());
  }
  if (!opened) {
    platform::FileStatus st;
    if (!platform::LinkStatus(path, &st) && st.link()) return NotARegularFile(path);
    return opened.error();
  }
  const int fd = *opened;
  auto close = [&] { IgnoreError(platform::Close(fd, path), "the lock file was only opened"); };
  platform::FileStatus st;
  if (Error err = platform::DescriptorStatus(fd, &st, path)) {
    close();
    return NewPathError("lock", path, ErrnoOf(err));
  }
  if (!st.regular()) {
    close();
    return NotARegularFile(path);
  }
  if (!platform::OwnedByCallerOrFolderOwner(st, folder)) {
    close();
    return Error::New("lock " + path + ": owned by another user");
  }
  // A privileged caller working in another user's folder leaves the lock file to that user, whose own
  // later runs could not open it otherwise. Best effort: without the privilege the file stays the caller's.
  if (created) IgnoreError(platform::KeepOwner(fd, folder, path), "best effort, as said above");
  if (Error err = platform::LockFile(fd, path)) {
    close();
    return err;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

std::unique_ptr<FileLock> FileLock::AcquireShared(const std::string& path) {
  Result<int> opened = platform::OpenFile(path, OpenFlags::kRead | OpenFlags::kNoFollow | OpenFlags::kNonBlock);
  if (!opened) return nullptr;
  const int fd = *opened;
  platform::FileStatus st;
  if (platform::DescriptorStatus(fd, &st, path) || !st.regular() || platform::LockFileShared(fd, path)) {
    IgnoreError(platform::Close(fd, path), "no lock is taken");
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { IgnoreError(platform::Close(fd_, "lock"), "closing ends the lock either way"); }

}  // namespace qv::connection
