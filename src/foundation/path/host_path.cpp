#include "foundation/path/host_path.h"

#include <utility>

#include "foundation/path/path.h"
#include "platform/user_folders.h"

namespace qv::path {
namespace {

// The path with every separator of the system as "/", for the slash rules of path.h.
std::string Slashed(std::string_view path) {
  std::string out(path);
  for (char& c : out)
    if (platform::IsPathSeparator(c)) c = '/';
  return out;
}

// Clean keeps one leading slash, which would turn a UNC path ("\\server\share") into a rooted one.
std::string CleanHost(const std::string& slashed) {
  if (slashed.size() > 2 && slashed.starts_with("//") && slashed[2] != '/') {
    std::string unc(1, '/');
    unc += Clean(slashed.substr(1));
    return platform::NativeSeparators(std::move(unc));
  }
  return platform::NativeSeparators(Clean(slashed));
}

}  // namespace

std::string HostDir(std::string_view path) {
  std::string slashed = Slashed(path);
  SplitPath parts = Split(slashed);
  return CleanHost(parts.dir.empty() ? "." : parts.dir);
}

std::string HostBase(std::string_view path) { return Base(Slashed(path)); }

std::string HostClean(std::string_view path) {
  if (!platform::IsPathSeparator('\\')) return Clean(path);
  return CleanHost(Slashed(path));
}

std::string HostJoin(std::string_view dir, std::string_view name) {
  if (platform::IsAbsoluteHostPath(name)) return std::string(name);
  if (dir.empty()) return CleanHost(Slashed(name));
  return CleanHost(Slashed(dir) + "/" + Slashed(name));
}

}  // namespace qv::path
