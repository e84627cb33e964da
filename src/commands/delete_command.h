// The delete command: removes one named repository or source; git builders and credentials are
// deleted by their own commands' functions once those are plugged in.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "client/operations/admin_client.h"
#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

// Looks the repository up first, so that a missing one is reported by the lookup and nothing is
// sent to delete it; prints "Repo '%s' deleted.".
Error DeleteRepo(cli::Command& cmd, operations::AdminClient& client, const std::string& name);
// The same for a source: "Source '%s' deleted.".
Error DeleteSource(cli::Command& cmd, operations::AdminClient& client, const std::string& name);

// The deletion of a git builder (name, source name) and of a git credential (name, credential type,
// possibly empty), provided by the files of those commands: they set these when they register.
using DeleteGitBuilderFunc =
    std::function<Error(cli::Command&, operations::AdminClient&, const std::string&, const std::string&)>;
using DeleteGitCredentialFunc =
    std::function<Error(cli::Command&, operations::AdminClient&, const std::string&, const std::string&)>;
DeleteGitBuilderFunc& DeleteGitBuilder();
DeleteGitCredentialFunc& DeleteGitCredential();

}  // namespace qv::commands
