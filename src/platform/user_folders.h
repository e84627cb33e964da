// Where the user's own files live: the home folder named by the environment (HOME on POSIX, the user
// profile USERPROFILE on Windows), and paths in the system's own separator.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::platform {

extern const char* const kHomeVariable;
// The error text when the variable is unset or empty.
extern const char* const kHomeUnsetText;
extern const char kPathSeparator;

// Whether c separates the names of a file path: "/", and on Windows "\\" too.
bool IsPathSeparator(char c);

// path with every "/" as the system's separator (unchanged on POSIX).
std::string NativeSeparators(std::string path);

// Whether the path is absolute by the system's rule: beginning with "/" on POSIX; on Windows a drive
// letter, a colon and a separator ("C:\", "C:/"), or a UNC path ("\\server\share").
bool IsAbsoluteHostPath(std::string_view path);

// The absolute form of a relative path as the system itself makes it (Windows: GetFullPathName, which
// also gives "\\x" and "C:x" their drive): the full path ("GetFullPathName PATH: reason"), or an error
// carrying ENOSYS where the caller joins the path to the working folder itself (POSIX).
Result<std::string> SystemFullPath(const std::string& path);

}  // namespace qv::platform
