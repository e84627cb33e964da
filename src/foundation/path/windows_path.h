// Lexical operations on Windows file paths, by the rules the system reads them with: "\" and "/"
// both separate names, and a path may begin with a volume (a drive, "C:", or a server's share,
// "\\server\share") that cleaning keeps and that ".." never climbs above. Results are written with
// "\". Nothing here asks the system, so the rules hold, and are tested, on every system; host_path.h
// uses them when the program runs on Windows.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::path {

// The length of the volume the path begins with: 2 for a drive letter and its colon; for
// "\\server\share\..." the server and share, up to the separator that follows them; 0 for none.
size_t WindowsVolumeLength(std::string_view path);

// The shortest path that names the same file: the volume kept, doubled separators collapsed, "."
// dropped, "name\.." pairs removed, ".." right after a root dropped; "" gives ".", a bare drive
// "C:" gives "C:." (the drive's current folder). A relative result whose first name holds a colon
// is written ".\c:x", so that it does not turn into a drive.
std::string WindowsClean(std::string_view path);
// All but the last name, cleaned: "C:\a.txt" gives "C:\", "\\srv\share\a.txt" gives "\\srv\share\".
std::string WindowsDir(std::string_view path);
// The last name, trailing separators ignored and the volume left out; "" gives ".", a root "\".
std::string WindowsBase(std::string_view path);
// name read from the folder dir: name cleaned when it has a volume or a root of its own (a rooted
// "\etc" names the root of the current drive, not a folder below dir), else the two joined and
// cleaned; a bare drive "C:" joins without a separator ("C:x", in the drive's current folder).
std::string WindowsJoin(std::string_view dir, std::string_view name);

}  // namespace qv::path
