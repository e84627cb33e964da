#include "foundation/path/dir_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace qv::path {

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  // Opening with O_DIRECTORY first gives the open error (ENOTDIR for a file) under its own name.
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NewPathError("open", dir, errno);
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    int code = errno;
    ::close(fd);
    return NewPathError("open", dir, code);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> closer(d, ::closedir);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) return NewPathError("readdirent", dir, errno);
      break;
    }
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::path
