// The printers of the metadata commands: one entry under a header, the list of entries and the
// outcome of a bulk creation (always JSON), as human text or (with --output-format=json) as JSON.
#pragma once

#include <ostream>
#include <string_view>
#include <vector>

#include "client/operations/blocklist_types.h"
#include "domain/metadata/metadata.h"
#include "foundation/errors.h"

namespace qv::commands {

// The records --show-example of the bulk creation shows, in order.
std::vector<operations::MetadataRequest> ExampleMetadataRequests();

// Human: the header line (when not empty), an empty line and the entry's console form. JSON: the
// entry alone. A document that cannot be encoded is replaced by the encoding error's text.
Error PrintMetadata(std::ostream& out, const metadata::Metadata& entry, std::string_view header);
// "No metadata found", or the entries in the order given.
Error PrintMetadataList(std::ostream& out, const std::vector<metadata::Metadata>& entries);
// The affected and the refused entries, as JSON whatever the output format.
Error PrintMetadataBulkResult(std::ostream& out, const operations::MetadataResponse& result);

}  // namespace qv::commands
