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
  // The system's full form keeps a trailing separator and refuses an empty name, which is the working
  // folder itself; the result is clean like every other form.
  const Result<std::string> full = platform::SystemFullPath(p.empty() ? std::string(".") : std::string(p));
  if (full) return HostClean(*full);
  if (const int code = ErrnoOf(full.error()); code != ENOSYS) return NewSyscallError("getwd", code);
  Result<std::string> cwd = platform::WorkingDirectory();
  if (!cwd) return cwd.error();
  return Join(std::string_view(*cwd), p);
}

}  // namespace qv::path
