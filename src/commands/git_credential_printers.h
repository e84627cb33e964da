// The printer of the git credential listing: the credentials grouped by type as text, or the list as
// the server sent it as JSON. No secret is part of a listing.
#pragma once

#include <ostream>

#include "client/operations/git_token_types.h"
#include "foundation/errors.h"
#include "foundation/json/list.h"

namespace qv::commands {

// Reports only a failed write (and an encoding error of the JSON form).
Error PrintGitCredentials(std::ostream& out, const json::List<operations::GitCredentialInfo>& keys);

}  // namespace qv::commands
