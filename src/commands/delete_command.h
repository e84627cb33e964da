// The delete command: removes one named repository, source, git builder or git credential, chosen
// by its first argument. Each deletion finds its target by name first, so that a name the server
// does not know is reported before anything is changed.
#pragma once

#include <string>

#include "client/operations/admin_client.h"
#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

// "Repo '%s' deleted."
Error DeleteRepo(cli::Command& cmd, operations::AdminClient& client, const std::string& name);
// "Source '%s' deleted."
Error DeleteSource(cli::Command& cmd, operations::AdminClient& client, const std::string& name);
// Every builder of that name in the source; "Git-builder '%s' deleted from source '%s'.". Stops at
// the first failed deletion, keeping the ones before it.
Error DeleteGitBuilder(cli::Command& cmd, operations::AdminClient& client, const std::string& name,
                       const std::string& source);
// The credential of that name, and of that type when one is given (needed when two share the name);
// "Git credential '%s' deleted.".
Error DeleteGitCredential(cli::Command& cmd, operations::AdminClient& client, const std::string& name,
                          const std::string& type);

}  // namespace qv::commands
