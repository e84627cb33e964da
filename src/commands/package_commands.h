// The package commands: add (uploads, or additions to a curated CRAN source), add binary, archive,
// remove and evict. Exposed for tests: the reading of a curated addition's package-list file.
#pragma once

#include <string>
#include <vector>

#include "foundation/errors.h"

namespace qv::commands {

// The package names of a CSV package-list file (first field of every record), in file order.
Result<std::vector<std::string>> ReadPackageList(const std::string& path);

}  // namespace qv::commands
