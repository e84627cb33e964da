// The token commands: create token, list tokens and revoke token. The new token's text is written
// once, to standard output, and nowhere else.
#pragma once

#include <ostream>
#include <string>

#include "client/operations/admin_client.h"
#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

// Checks the expiry, asks the server for the token and writes it (with the note on recording it,
// unless quiet) to the command's output and error output.
Error handleToken(cli::Command& cmd, operations::AdminClient& client);

// The tokens the filters select ("yes", "no" or empty each), in the output format.
Error ListTokens(std::ostream& out, const std::string& revoked, const std::string& expired);

}  // namespace qv::commands
