// The absolute form of a path: a relative path is joined to the working directory. Reads the
// working directory, which is why it is kept apart from the lexical operations.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::path {

// HostClean(path) when path is absolute by the system's rule; otherwise Join(working directory, path). Fails with
// "getwd: reason" when the working directory cannot be read.
Result<std::string> Abs(std::string_view path);

}  // namespace qv::path
