// Lexical cleaning of slash-separated paths (Go's path.Clean), for the installation paths and the
// paths of server addresses. The file system is never consulted.
#pragma once

#include <string>
#include <string_view>

namespace qv::project {

// The shortest equivalent path: repeated "/" collapsed, "." removed, "dir/.." removed, ".." at the
// root dropped, no trailing "/" except for "/" itself; "" becomes ".".
std::string CleanSlashPath(std::string_view path);

// CleanSlashPath, keeping a trailing "/" the text had ("/base/x/../y/" gives "/base/y/").
std::string CleanKeepingTrailingSlash(std::string_view path);

}  // namespace qv::project
