#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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

int ReplaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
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

int ExecutablePath(std::string* path) {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n < 0) return errno;
  path->assign(buf, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace qv::platform
