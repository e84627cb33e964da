#include "platform/user_folders.h"

#include <windows.h>

#include "platform/windows_text.h"

namespace qv::platform {

const char* const kHomeVariable = "USERPROFILE";
const char* const kHomeUnsetText = "%userprofile% is not defined";
const char kPathSeparator = '\\';

std::string NativeSeparators(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

bool IsPathSeparator(char c) { return c == '/' || c == '\\'; }

int SystemFullPath(const std::string& path, std::string* full) {
  const std::wstring wide = Widen(path);
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return ErrnoOfWindowsError(GetLastError());
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return ErrnoOfWindowsError(GetLastError());
  buf.resize(n);
  *full = Narrow(buf);
  return 0;
}

bool IsAbsoluteHostPath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2]))
    return true;
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace qv::platform
