// The blocklist-rule commands: create, bulk-create, edit, delete, list and test the rules by which
// the server blocks or allows packages.
#pragma once

#include "foundation/cli/command.h"

namespace qv::commands {

// How many options the command line gave, the global ones included (each counted once, however
// often it was given).
int GivenOptionCount(const cli::Command& cmd);

}  // namespace qv::commands
