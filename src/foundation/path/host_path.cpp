#include "foundation/path/host_path.h"

#include "foundation/path/path.h"
#include "foundation/path/windows_path.h"
#include "platform/user_folders.h"

namespace qv::path {
namespace {

// Which rules the system reads file paths by: Windows' (a "\" separates names), else POSIX's, which
// are path.h's.
bool WindowsRules() { return platform::kPathSeparator == '\\'; }

}  // namespace

std::string HostDir(std::string_view path) { return WindowsRules() ? WindowsDir(path) : Dir(path); }

std::string HostBase(std::string_view path) { return WindowsRules() ? WindowsBase(path) : Base(path); }

std::string HostClean(std::string_view path) { return WindowsRules() ? WindowsClean(path) : Clean(path); }

std::string HostJoin(std::string_view dir, std::string_view name) {
  if (WindowsRules()) return WindowsJoin(dir, name);
  if (IsAbs(name) || dir.empty()) return Clean(name);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return Clean(joined);
}

}  // namespace qv::path
