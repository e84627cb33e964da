#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qv::platform {

const int kOpenFlags = O_CLOEXEC;
const int kOpenNoFollow = O_NOFOLLOW;
const int kOpenNonBlock = O_NONBLOCK;

int MakeDirectory(const std::string& path, unsigned mode) {
  return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int LinkStatus(const std::string& path, struct stat* st) { return ::lstat(path.c_str(), st) == 0 ? 0 : errno; }

bool IsSymbolicLink(const struct stat& st) { return S_ISLNK(st.st_mode); }

int SyncFile(int fd) { return ::fsync(fd) == 0 ? 0 : errno; }

int SetFileMode(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode)) == 0 ? 0 : errno; }

int RenameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int OpenForReading(const std::string& path) {
  // A blocking open of a named pipe waits for a writer where no signal of ours can end the wait.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | kOpenFlags);
  if (fd < 0) return fd;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return -1;
  }
  return fd;
}

std::int64_t ReadAt(int fd, void* buf, std::size_t n, std::int64_t offset) {
  return ::pread(fd, buf, n, static_cast<off_t>(offset));
}

std::int64_t ModifiedNanos(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::int64_t ChangedNanos(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
}

int OpenDirectory(const std::string& path, DIR** dir) {
  // Opening with O_DIRECTORY first gives the open error (ENOTDIR for a file) under its own name.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  *dir = ::fdopendir(fd);
  if (*dir == nullptr) {
    int code = errno;
    ::close(fd);
    return code;
  }
  return 0;
}

int LockFile(int fd) {
  int rc;
  do rc = ::flock(fd, LOCK_EX);
  while (rc != 0 && errno == EINTR);
  return rc == 0 ? 0 : errno;
}

int MakeTempFile(std::string* path_template) { return ::mkostemp(path_template->data(), O_CLOEXEC); }

int SyncDirectory(const std::string& dir, const char** op) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *op = "open";
    return errno;
  }
  int code = 0;
  if (::fsync(fd) != 0) {
    *op = "sync";
    code = errno;
  }
  ::close(fd);
  return code;
}

void TakeOwnership(int fd, const struct stat& st) {
  if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) (void)::fchown(fd, ::geteuid(), ::getegid());
}

int KeepOwner(int fd, const struct stat& st) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return errno;
  if (now.st_uid == st.st_uid && now.st_gid == st.st_gid) return 0;
  return ::fchown(fd, st.st_uid, st.st_gid) == 0 ? 0 : errno;
}

bool OwnedByCallerOrFolderOwner(const struct stat& st, const struct stat& folder) {
  return st.st_uid == ::geteuid() || st.st_uid == folder.st_uid;
}

std::string ResolvedPath(const std::string& path) {
  std::string out;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  return out;
}

int SetEnvironment(const std::string& name, const std::string& value) {
  return ::setenv(name.c_str(), value.c_str(), 1) == 0 ? 0 : errno;
}

unsigned SetCreationMask(unsigned mask) { return static_cast<unsigned>(::umask(static_cast<mode_t>(mask))); }

int FileSystemType(const std::string& dir, std::int64_t* type) {
  struct statfs st;
  if (::statfs(dir.c_str(), &st) != 0) return errno;
  *type = static_cast<std::int64_t>(st.f_type);
  return 0;
}

int OwnBySelf(const std::string& path) { return ::chown(path.c_str(), ::geteuid(), ::getegid()) == 0 ? 0 : errno; }

int MoveIfAbsent(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

int HardLink(const std::string& from, const std::string& to) {
  return ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int FileSystemSpaceOf(const std::string& dir, FileSystemSpace* space) {
  struct statvfs vfs;
  if (::statvfs(dir.c_str(), &vfs) != 0) return errno;
  space->size = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space->free = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  space->used = static_cast<std::uint64_t>(vfs.f_blocks - vfs.f_bfree) * vfs.f_frsize;
  return 0;
}

const char* const kNoFileSystemSpace = nullptr;

std::uint64_t DeviceOf(const struct stat& st) { return static_cast<std::uint64_t>(st.st_dev); }

int ExecutablePath(std::string* path) {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return errno;
  path->assign(buf, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace qv::platform
