// Expansion of the comma-separated list of files given to the package upload commands: each
// item is a file, a directory (its entries) or "dir/*" (the entries of dir).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::path {

// Blanks, tabs and line breaks are removed everywhere first (also inside names), then the text
// is split at commas. An item whose last element is exactly "*" gives the entries of its
// directory; a directory gives its entries; any other item gives itself once it exists. Elements
// end at the system's separators ("\" too on Windows). Entries are all names in the directory
// (hidden ones and subdirectories too, no recursion) in bytewise order, joined to the directory
// in the system's form. The directory part is taken literally, never as a
// pattern. The first failure ends the call: "stat ITEM: ..." for an item that cannot be
// examined (an empty item from a stray comma included), "open DIR: ..." for a directory that
// cannot be listed.
Result<std::vector<std::string>> ParsePath(std::string_view text);

}  // namespace qv::path
