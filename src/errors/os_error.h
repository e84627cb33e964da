// The text of an operating-system error code in the C library's words ("No such file or directory").
// The platform layer reports failures with POSIX error codes (ENOENT, EACCES...), so they read one way
// on every system; on Windows the socket library's own codes, which curl reports, read as their POSIX
// counterparts do on Linux.
#pragma once

#include <string>
#include <string_view>

namespace qv::platform {

std::string ErrorCodeText(int code);

// Writes text to standard error's descriptor with no buffer or lock of the C library in between, for
// the last words of a program in whatever state a fault left it; nothing is reported.
void WriteStandardErrorRaw(std::string_view text);

}  // namespace qv::platform
