// Reading a secret typed at the terminal: one line from a terminal with echo turned off, the
// terminal's settings put back afterwards whatever happens.
#pragma once

#include <string>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::login {

// One line from the terminal fd, without its line feed; a backspace removes the byte before it and
// carriage returns are dropped. A descriptor that is no terminal fails at once ("inappropriate
// ioctl for device"); end of input before any byte gives "EOF". A cancelled ctx ends the wait.
Result<std::string> ReadSecretLine(const sync::Context& ctx, int fd);

// Everything fd gives until its end (a secret piped in, or typed at a terminal up to end of input, with
// echo turned off meanwhile), at most io::kSmallFileLimit bytes. A cancelled ctx ends the wait; read
// errors name path.
Result<std::string> ReadSecretToEnd(const sync::Context& ctx, int fd, const std::string& path);

}  // namespace qv::login
