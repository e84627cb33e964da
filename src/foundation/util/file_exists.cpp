#include "foundation/util/file_exists.h"
#include "platform/files.h"

#include <cerrno>

namespace qv::util {

Result<bool> FileExists(const std::string& path) {
  platform::FileStatus st;
  Error err = platform::Status(path, &st);
  if (!err) return true;
  if (IsNotExist(err)) return false;
  return err;
}

}  // namespace qv::util
