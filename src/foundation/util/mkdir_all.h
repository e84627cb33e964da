// Creates a folder and its missing parents with one mode, as Go's os.MkdirAll does: an existing
// folder is fine, an existing file in the way is "mkdir PATH: not a directory".
#pragma once

#include <cstdint>
#include <string>

#include "foundation/errors.h"

namespace qv::util {

Error MkdirAll(const std::string& path, uint32_t mode);

}  // namespace qv::util
