#include "foundation/path/abs.h"

#include <cerrno>
#include <climits>

#include "foundation/path/host_path.h"
#include "foundation/path/path.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::path {

Result<std::string> Abs(std::string_view p) {
  // A file name: absolute by the host's rule (a drive letter on Windows), not the slash rule of IsAbs.
  if (platform::IsAbsoluteHostPath(p)) return HostClean(p);
  std::string full;
  // The system's full form keeps a trailing separator and refuses an empty name, which is the working
  // folder itself; the result is clean like every other form.
  if (int code = platform::SystemFullPath(p.empty() ? std::string(".") : std::string(p), &full); code != ENOSYS) {
    if (code != 0) return NewSyscallError("getwd", code);
    return HostClean(full);
  }
  Result<std::string> cwd = platform::WorkingDirectory();
  if (!cwd) return cwd.error();
  return Join(std::string_view(*cwd), p);
}

}  // namespace qv::path
