#include "foundation/util/mkdir_all.h"
#include "platform/files.h"
#include "platform/user_folders.h"

#include <cerrno>

namespace qv::util {

Error MkdirAll(const std::string& path, uint32_t mode) {
  platform::FileStatus st;
  if (!platform::Status(path, &st)) {
    if (st.folder()) return Error();
    return NewPathError("mkdir", path, ENOTDIR);
  }
  size_t i = path.size();
  while (i > 0 && platform::IsPathSeparator(path[i - 1])) --i;
  size_t j = i;
  while (j > 0 && !platform::IsPathSeparator(path[j - 1])) --j;
  if (j > 1) {
    if (Error err = MkdirAll(path.substr(0, j - 1), mode)) return err;
  }
  if (Error err = platform::MakeDirectory(path, mode)) {
    // Someone else may have made it meanwhile, or path ends in "." or "..".
    if (!platform::LinkStatus(path, &st) && st.folder()) return Error();
    return err;
  }
  return Error();
}

}  // namespace qv::util
