// The copy both back ends fall back on when no native copy joins them: the asset is read from the
// source and written through the destination's base back end, chunked when it was stored chunked.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/storage/storage_server.h"

namespace qv::storage::internal {

// not_found is the error text when the source has no such asset (each back end names it its own way).
Error StreamCopy(const sync::Context& ctx, StorageServer& source, const std::string& dir, const std::string& address,
                 StorageServer& destination, std::string_view not_found);

}  // namespace qv::storage::internal
