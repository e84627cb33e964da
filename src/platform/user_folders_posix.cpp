/*
 * POSIX rules for host paths: "/" alone separates names, a backslash is an ordinary character, and
 * making a path absolute is left to the caller through ENOSYS.
 */
#include "platform/user_folders.h"

#include <cerrno>

namespace qv::platform {

const char* const kHomeVariable = "HOME";
const char* const kHomeUnsetText = "$HOME is not defined";
const char kPathSeparator = '/';

std::string NativeSeparators(std::string path) { return path; }

bool IsPathSeparator(char c) { return c == '/'; }

Result<std::string> SystemFullPath(const std::string& path) { return NewPathError("GetFullPathName", path, ENOSYS); }

bool IsAbsoluteHostPath(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace qv::platform
