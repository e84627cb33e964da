#include "foundation/project/installation_root.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "foundation/log/log_fatal.h"
#include "foundation/path/path.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace qv::project {

namespace {

[[noreturn]] void ExitExecutableDirUnknown(const Error& err) {
  log::LogFatal({}, "Could not open executable directory", {"error", err});
}

std::string ParentOf(std::string_view dir) { return path::Clean(std::string(dir) + "/.."); }

}  // namespace

Result<std::string> ExecutableDir() {
  Result<std::string> found = platform::ExecutablePath();
  if (!found) return found.error();
  std::string exe = std::move(*found);
  // The kernel marks an executable replaced while running; the path is still where it was.
  constexpr std::string_view kDeleted = " (deleted)";
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted)) exe.resize(exe.size() - kDeleted.size());
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return std::string(".");
  return path::Clean(exe.substr(0, slash + 1));
}

Result<std::string> InstallationRootFrom(std::string_view dravik,
                                         const std::function<Result<std::string>()>& executable_dir) {
  if (!dravik.empty()) return std::string(dravik);
  auto dir = executable_dir();
  if (!dir) return dir.error();
  return ParentOf(*dir);
}

Result<std::string> FindInstallationRoot() {
  return InstallationRootFrom(platform::EnvironmentValue("DRAVIK").value_or(""), ExecutableDir);
}

const std::string& InstallationRoot() {
  static const std::string root = [] {
    auto found = FindInstallationRoot();
    if (!found) ExitExecutableDirUnknown(found.error());
    return std::move(found).value();
  }();
  return root;
}

void InitInstallationRoot() { (void)InstallationRoot(); }

std::string ResolveAgainst(std::string_view root, std::string_view path) {
  if (platform::IsAbsoluteHostPath(path)) return std::string(path);
  return path::Clean(std::string(root) + "/" + std::string(path));
}

std::string Path(std::string_view path) { return ResolveAgainst(InstallationRoot(), path); }

}  // namespace qv::project
