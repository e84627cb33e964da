/*
 * Windows rules for host paths: both slashes separate names, and full paths come from the system,
 * with the text turned into UTF-16 and back.
 */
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

Result<std::string> SystemFullPath(const std::string& path) {
  const std::wstring wide = Widen(path);
  // Without a buffer the call returns the size needed, terminating null included; the second call
  // returns the length without it, so a result that fits is below buf.size().
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return NewPathError("GetFullPathName", path, ErrnoOfWindowsError(GetLastError()));
  std::wstring buf(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, buf.data(), nullptr);
  if (n == 0 || n >= buf.size()) return NewPathError("GetFullPathName", path, ErrnoOfWindowsError(GetLastError()));
  buf.resize(n);
  return Narrow(buf);
}

bool IsAbsoluteHostPath(std::string_view path) {
  auto separator = [](char c) { return c == '\\' || c == '/'; };
  if (path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
      path[1] == ':' && separator(path[2]))
    return true;
  // A third separator in a row rules out a UNC path: "\\server" passes, "\\\x" does not.
  return path.size() >= 3 && separator(path[0]) && separator(path[1]) && !separator(path[2]);
}

}  // namespace qv::platform
