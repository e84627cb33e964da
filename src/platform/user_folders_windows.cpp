#include "platform/user_folders.h"

namespace qv::platform {

const char* const kHomeVariable = "USERPROFILE";
const char* const kHomeUnsetText = "%userprofile% is not defined";
const char kPathSeparator = '\\';

std::string NativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool IsAbsoluteHostPath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2]))
    return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace qv::platform
