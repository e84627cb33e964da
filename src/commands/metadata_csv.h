// The CSV metadata lists of create bulk-metadata: a header record naming the columns (in any letter
// case), then one entry per record. Columns of other names are ignored.
#pragma once

#include <istream>

#include "client/operations/blocklist_types.h"
#include "foundation/errors.h"
#include "foundation/json/encoded_list.h"

namespace qv::commands {

// Every record after the header as a request; the header's columns package_name, key, value,
// source, repo and version fill their fields. Every record must have as many fields as the header;
// input without even a header is an error. Each request is kept in its wire form as it is read, as
// the JSON input's are, so a large file is not held as records as well.
Result<json::EncodedList<operations::MetadataRequest>> ReadMetadataCSV(std::istream& in);

}  // namespace qv::commands
