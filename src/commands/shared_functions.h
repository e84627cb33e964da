// Small functions the command files share: the server's version line, dates as reports print them,
// and the key order of the update reports.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::commands {

// "Brenn Vantor Server Version: %s", followed by "; Built on " and the formatted build date when
// the server gave one. Errors: "could not retrieve version information from server: %s".
Result<std::string> ServerVersion(const sync::Context& ctx);

// An RFC 3339 timestamp as "April 17, 2026"; "" gives "". A text that does not parse gives the date
// of the zero time, "January 1, 0001".
std::string formatDate(std::string_view rfc3339);

// The keys ordered by their lower-cased form, bytewise, and keys equal in that form by themselves.
std::vector<std::string> sortedKeys(const std::map<std::string, std::vector<std::string>>& m);

}  // namespace qv::commands
