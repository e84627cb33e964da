// Validation of the eviction settings at server start: the storage classes the server may evict
// from, the per-class policies and their exception patterns. An unnamed policy becomes the template.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"

namespace qv::config {

// Fails at the first offending storage class or pattern. Moves an unnamed [EvictionPolicy] into
// Default_EvictionPolicy before checking, and leaves it moved when a later check fails.
Error ValidateJanitorSettings(Configuration& c);

// Every non-empty expression must compile as an RE2 pattern; name is the policy's subsection name,
// empty for the template.
Error checkExceptions(const std::vector<std::string>& expressions, std::string_view name);

}  // namespace qv::config
