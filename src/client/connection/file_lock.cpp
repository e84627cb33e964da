#include "client/connection/file_lock.h"

#include <cerrno>

#include "platform/files.h"

namespace qv::connection {

namespace {

// Never through a link (whose target a privileged caller would create or open) and never waiting on a
// named pipe; what is there is then checked before it is locked.
int NoFollow() { return O_RDWR | platform::kOpenNoFollow | platform::kOpenNonBlock; }

Error NotARegularFile(const std::string& path) { return Error::New("lock " + path + ": not a regular file"); }

}  // namespace

Result<std::unique_ptr<FileLock>> FileLock::Acquire(const platform::OpenFolder& folder, const std::string& name) {
  const std::string path = folder.PathOf(name);
  struct stat folder_st {};
  if (Error err = folder.Status(&folder_st)) return NewPathError("open", path, ErrnoOf(err));
  bool created = true;
  Result<int> opened = folder.OpenFile(name, NoFollow() | O_CREAT | O_EXCL, 0600);
  if (!opened && ErrnoOf(opened.error()) == EEXIST) {
    created = false;
    opened = folder.OpenFile(name, NoFollow());
  }
  if (!opened) {
    struct stat st {};
    if (!folder.LinkStatus(name, &st) && platform::IsSymbolicLink(st)) return NotARegularFile(path);
    return opened.error();
  }
  const int fd = *opened;
  auto close = [&] { IgnoreError(platform::Close(fd, path), "the lock file was only opened"); };
  struct stat st {};
  if (Error err = platform::DescriptorStatus(fd, &st, path)) {
    close();
    return NewPathError("lock", path, ErrnoOf(err));
  }
  if (!S_ISREG(st.st_mode)) {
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
  return LockShared(platform::OpenFile(path, O_RDONLY | platform::kOpenNoFollow | platform::kOpenNonBlock), path);
}

std::unique_ptr<FileLock> FileLock::AcquireShared(const platform::OpenFolder& folder, const std::string& name) {
  return LockShared(folder.OpenFile(name, O_RDONLY | platform::kOpenNonBlock), folder.PathOf(name));
}

std::unique_ptr<FileLock> FileLock::LockShared(Result<int> opened, const std::string& path) {
  if (!opened) return nullptr;
  const int fd = *opened;
  struct stat st {};
  if (platform::DescriptorStatus(fd, &st, path) || !S_ISREG(st.st_mode) || platform::LockFileShared(fd, path)) {
    IgnoreError(platform::Close(fd, path), "no lock is taken");
    return nullptr;
  }
  return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { IgnoreError(platform::Close(fd_, "lock"), "closing ends the lock either way"); }

}  // namespace qv::connection
