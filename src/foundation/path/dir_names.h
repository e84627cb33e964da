// The names in one directory, read with the operating system's directory calls and sorted
// bytewise; "." and ".." are left out. Shared by globbing and by callers that list a folder.
#pragma once

#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::path {

// Fails with "open DIR: reason" when the directory cannot be opened (missing, not a directory,
// no permission) and "readdirent DIR: reason" when reading it fails.
Result<std::vector<std::string>> ReadDirNames(const std::string& dir);

}  // namespace qv::path
