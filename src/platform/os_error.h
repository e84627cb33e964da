// The text of an operating-system error code, in the C library's words with a lower-case first
// letter, as the errors of foundation print it. Every function of this layer reports failures as
// POSIX error codes (ENOENT, EACCES...), so callers word them one way on every system.
#pragma once

#include <string>

namespace qv::platform {

std::string ErrorCodeText(int code);

}  // namespace qv::platform
