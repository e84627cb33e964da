/*
 * Fills a FileStatus from lstat, stat or fstat: each function reads into a local record, converts
 * it with StatusOf, and on failure returns before touching *st, so the caller's old values stay.
 */
#include "platform/file_status.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/files_internal.h"

namespace qv::platform {

Error LinkStatus(const std::string& path, FileStatus* st) {
  struct stat got {};
  if (::lstat(path.c_str(), &got) != 0) return NewPathError("lstat", path, errno);
  *st = StatusOf(got);
  return Error();
}

Error Status(const std::string& path, FileStatus* st) {
  struct stat got {};
  if (::stat(path.c_str(), &got) != 0) return NewPathError("stat", path, errno);
  *st = StatusOf(got);
  return Error();
}

Error DescriptorStatus(int fd, FileStatus* st, std::string_view name) {
  struct stat got {};
  if (::fstat(fd, &got) != 0) return NewPathError("stat", name, errno);
  *st = StatusOf(got);
  return Error();
}

}  // namespace qv::platform
