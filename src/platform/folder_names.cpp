/*
 * Drains an open directory stream into a vector of names and closes the stream whether or not
 * reading succeeded.
 */
#include "platform/folder_names.h"

#include <cerrno>
#include <string_view>

namespace qv::platform {

Result<std::vector<std::string>> TakeFolderNames(DIR* dir, const std::string& path) {
  std::vector<std::string> names;
  Error err;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    const dirent* e = ::readdir(dir);
    if (e == nullptr) {
      if (errno != 0) err = NewPathError("readdirent", path, errno);
      break;
    }
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  if (err) return err;
  return names;
}

}  // namespace qv::platform
