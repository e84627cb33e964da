#include "foundation/util/file_exists.h"

#include <sys/stat.h>

#include <cerrno>

namespace qv::util {

Result<bool> FileExists(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno == ENOENT) return false;
  return NewPathError("stat", path, errno);
}

}  // namespace qv::util
