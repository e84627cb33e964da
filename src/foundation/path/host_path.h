// File paths in the host system's own form, beside the slash-only forms of path.h (which the
// server's URLs and store keys use): on Windows "\" separates names as "/" does, so a path that
// the system gave back with "\" splits and joins where its names end (windows_path.h); on POSIX these
// are path.h's.
#pragma once

#include <string>
#include <string_view>

namespace qv::path {

// The folder of a file path (all but its last name, cleaned), in the system's separators; "" gives ".".
// On Windows a drive's root stays the root: "C:\a.txt" gives "C:\".
std::string HostDir(std::string_view path);
// The last name of a file path, trailing separators and (on Windows) a leading volume ignored.
std::string HostBase(std::string_view path);
// The path cleaned by the system's rules: Clean of path.h on POSIX; on Windows WindowsClean, with "\"
// a separator too, the volume (a drive, a server's share) kept and never climbed over.
std::string HostClean(std::string_view path);
// name read from the folder dir: name cleaned when it is absolute (on Windows also when it has a
// drive or a root of its own, as "\etc" is read from the current drive's root), else the two joined
// and cleaned, in the system's separators.
std::string HostJoin(std::string_view dir, std::string_view name);

}  // namespace qv::path
