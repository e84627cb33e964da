// The text of an operating-system error code in the C library's words ("No such file or directory").
// Every function of this layer reports failures as POSIX error codes (ENOENT, EACCES...), so callers
// word them one way on every system; on Windows the socket library's own codes, which curl reports,
// read as their POSIX counterparts do on Linux.
#pragma once

#include <string>

namespace qv::platform {

std::string ErrorCodeText(int code);

}  // namespace qv::platform
