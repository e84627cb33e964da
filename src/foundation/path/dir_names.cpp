#include "foundation/path/dir_names.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/files.h"

namespace qv::path {

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  Result<DIR*> opened = platform::OpenDirectory(dir);
  if (!opened) return opened.error();
  DIR* d = *opened;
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
