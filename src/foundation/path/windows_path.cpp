#include "foundation/path/windows_path.h"

#include "foundation/path/path.h"

namespace qv::path {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::string WithSeparator(std::string_view path, char separator) {
  std::string out(path);
  for (char& c : out)
    if (IsSeparator(c)) c = separator;
  return out;
}

}  // namespace

size_t WindowsVolumeLength(std::string_view path) {
  if (IsDrive(path)) return 2;
  // "\\server\share": two separators, then a server name (a third separator makes no server).
  if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1]) || IsSeparator(path[2])) return 0;
  int separators = 0;
  for (size_t i = 2; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && ++separators == 2) return i;
  }
  return path.size();
}

std::string WindowsClean(std::string_view path) {
  const size_t volume_length = WindowsVolumeLength(path);
  std::string out = WithSeparator(path.substr(0, volume_length), '\\');
  std::string_view rest = path.substr(volume_length);
  if (rest.empty()) {
    // A share stands for its root; a drive alone is its current folder.
    return volume_length > 2 ? out : out + ".";
  }
  // The slash rules of Clean, a leading separator the root of the volume.
  out += WithSeparator(Clean(WithSeparator(rest, '/')), '\\');
  if (volume_length == 0) {
    const size_t first_end = out.find('\\');
    if (out.substr(0, first_end).find(':') != std::string::npos) return ".\\" + out;
    // "\??\" begins a path in the system's own object names ("\??\C:\x" is "C:\x").
    if (out.starts_with("\\??") && (out.size() == 3 || out[3] == '\\')) return "\\." + out;
  }
  return out;
}

std::string WindowsDir(std::string_view path) {
  const size_t volume_length = WindowsVolumeLength(path);
  size_t cut = path.size();
  while (cut > volume_length && !IsSeparator(path[cut - 1])) --cut;
  if (cut == 0) return ".";
  return WindowsClean(path.substr(0, cut));
}

std::string WindowsBase(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && IsSeparator(path.back())) path.remove_suffix(1);
  path.remove_prefix(WindowsVolumeLength(path));
  size_t start = path.size();
  while (start > 0 && !IsSeparator(path[start - 1])) --start;
  path.remove_prefix(start);
  return path.empty() ? std::string("\\") : std::string(path);
}

std::string WindowsJoin(std::string_view dir, std::string_view name) {
  if (dir.empty() || WindowsVolumeLength(name) > 0 || (!name.empty() && IsSeparator(name[0]))) {
    return WindowsClean(name);
  }
  std::string joined(dir);
  if (!(dir.size() == 2 && IsDrive(dir))) joined += '\\';
  joined += name;
  return WindowsClean(joined);
}

}  // namespace qv::path
