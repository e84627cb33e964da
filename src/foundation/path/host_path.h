// File paths in the host system's own form, beside the slash-only forms of path.h (which the
// server's URLs and store keys use): on Windows "\" separates names as "/" does, so a path that
// the system gave back with "\" splits and joins where its names end; on POSIX these are path.h's.
#pragma once

#include <string>
#include <string_view>

namespace qv::path {

// The folder of a file path (all but its last name, cleaned), in the system's separators; "" gives ".".
std::string HostDir(std::string_view path);
// The last name of a file path, trailing separators ignored.
std::string HostBase(std::string_view path);
// The path cleaned by the system's rules: Clean of path.h on POSIX; on Windows with "\" a separator
// too, in the system's separators, a server's share keeping its two leading ones.
std::string HostClean(std::string_view path);
// name taken from the folder dir: name itself when it is absolute by the system's rule, else the two
// joined and cleaned, in the system's separators.
std::string HostJoin(std::string_view dir, std::string_view name);

}  // namespace qv::path
