// Whether a path names something on the file system.
#pragma once

#include <string>

#include "foundation/errors.h"

namespace qv::util {

// Asks for the status of path, following symbolic links: true for anything found (files and
// directories alike); false without an error when it does not exist (ENOENT); false and
// "stat PATH: reason" for any other failure.
Result<bool> FileExists(const std::string& path);

}  // namespace qv::util
