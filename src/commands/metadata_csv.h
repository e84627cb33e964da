// The CSV metadata lists of create bulk-metadata: a header record naming the columns (in any letter
// case), then one entry per record. Columns of other names are ignored.
#pragma once

#include <istream>
#include <vector>

#include "client/operations/blocklist_types.h"
#include "foundation/errors.h"

namespace qv::commands {

// Every record after the header as a request; the header's columns package_name, key, value,
// source, repo and version fill their fields. Every record must have as many fields as the header;
// input without even a header is an error.
Result<std::vector<operations::MetadataRequest>> ReadMetadataCSV(std::istream& in);

}  // namespace qv::commands
