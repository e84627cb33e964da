#include "foundation/path/dir_names.h"

#include <algorithm>

#include "platform/files.h"

namespace qv::path {

Result<std::vector<std::string>> ReadDirNames(const std::string& dir) {
  Result<std::vector<std::string>> names = platform::DirectoryNames(dir);
  if (!names) return names.error();
  std::sort(names->begin(), names->end());
  return names;
}

}  // namespace qv::path
