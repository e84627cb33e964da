// The whole content of a small file (a configuration file, a key), with the operating system's
// error texts ("open PATH: ...", "read PATH: is a directory").
#pragma once

#include <string>

#include "foundation/errors.h"

namespace qv::io {

Result<std::string> ReadFile(const std::string& path);

}  // namespace qv::io
