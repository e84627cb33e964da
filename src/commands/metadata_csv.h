// The CSV metadata lists of create bulk-metadata: a header record naming the columns (in any letter
// case), then one entry per record. Columns of other names are ignored.
#pragma once

#include <cstddef>
#include <istream>

#include "client/operations/blocklist_types.h"
#include "foundation/errors.h"
#include "foundation/json/encoded_list.h"

namespace qv::commands {

// The most records a CSV list may hold after its header. A record of one short field becomes a wire
// form ten times its size, held and then sent: the count keeps that to a few megabytes, where the
// JSON input, already in that form, is bounded by its size alone.
inline constexpr size_t kMaxMetadataCSVRecords = 100000;

// Every record after the header as a request; the header's columns package_name, key, value,
// source, repo and version fill their fields. Every record must have as many fields as the header;
// input without even a header is an error, and so are more than kMaxMetadataCSVRecords records
// ("more than 100000 records"). Each request is kept in its wire form as it is read, as the JSON
// input's are, so a large file is not held as records as well.
Result<json::EncodedList<operations::MetadataRequest>> ReadMetadataCSV(std::istream& in);

}  // namespace qv::commands
