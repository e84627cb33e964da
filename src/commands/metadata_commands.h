// The metadata commands: create metadata, create bulk-metadata, delete metadata and list metadata,
// for the key and value pairs the server attaches to packages.
#pragma once

#include <string>

#include "client/operations/blocklist_types.h"
#include "foundation/errors.h"
#include "foundation/json/encoded_list.h"

namespace qv::commands {

// The records of a bulk creation: JSON bytes when there are any (piped or from --path), else the CSV
// file csv_path. Failures read "unable to parse input: %s".
Result<json::EncodedList<operations::MetadataRequest>> BulkMetadataRecords(const std::string& json_bytes,
                                                                            const std::string& csv_path);

}  // namespace qv::commands
