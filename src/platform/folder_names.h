// Reading the names in an open folder listing, the part of DirectoryNames that both systems' C
// libraries do alike (dirent); each system's file opens the listing its own way. Internal to platform.
#pragma once

#include <dirent.h>

#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::platform {

// The names of the listing's entries but "." and "..", in the listing's order; closes dir either way.
// A failed read is "readdirent PATH: reason".
Result<std::vector<std::string>> TakeFolderNames(DIR* dir, const std::string& path);

}  // namespace qv::platform
