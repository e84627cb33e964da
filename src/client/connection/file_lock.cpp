#include "client/connection/file_lock.h"

#include <cerrno>

#include "platform/files.h"

namespace qv::connection {

using platform::OpenFlags;

namespace {

// Never through a link (whose target a privileged caller would create or open) and never waiting on a
// named pipe; what is there is then checked before it is locked.
OpenFlags NoFollow() { return OpenFlags::kReadWrite | OpenFlags::kNoFollow | OpenFlags::kNonBlock; }

Error NotARegularFile(const std::string& path) { return Error::New("lock " + path + ": not a regular file"); }

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const platform::OpenFolder& folder, const std::string& name) {
  const std::string path = folder.PathOf(name);
  platform::FileStatus folder_st;
  if (Error err = folder.Status(&folder_st)) return NewPathError("open", path, ErrnoOf(err));
  bool created = true;
  Result<int> opened = folder.OpenFile(name, NoFollow() | OpenFlags::kCreate | OpenFlags::kExclusive, 0600);
  if (!opened && ErrnoOf(opened.error()) == EEXIST) {
    created = false;
    opened = folder.OpenFile(name, NoFollow());
  }
  if (!opened) {
    platform::FileStatus st;
    if (!folder.LinkStatus(name, &st) && st.link()) return NotARegularFile(path);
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
  if (!platform::OwnedByCallerOrFolderOwner(st, folder_st)) {
    close();
    return Error::New("lock " + path + ": owned by another user");
  }
  // A privileged caller working in another user's folder leaves the lock file to that user, whose own
  // later runs could not open it otherwise. Best effort: without the privilege the file stays the caller's.
  if (created) IgnoreError(platform::KeepOwner(fd, folder_st, path), "best effort, as said above");
  if (Error err = platform::LockFile(fd, path)) {
    close();
    return err;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

std::unique_ptr<FileLock> FileLock::AcquireShared(const std::string& path) {
  return LockShared(platform::OpenFile(path, OpenFlags::kRead | OpenFlags::kNoFollow | OpenFlags::kNonBlock), path);
}

std::unique_ptr<FileLock> FileLock::AcquireShared(const platform::OpenFolder& folder, const std::string& name) {
  return LockShared(folder.OpenFile(name, OpenFlags::kRead | OpenFlags::kNonBlock), folder.PathOf(name));
}

std::unique_ptr<FileLock> FileLock::LockShared(Result<int> opened, const std::string& path) {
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
