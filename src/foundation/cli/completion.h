// Shell completion scripts generated from a command tree: sub-commands with their aliases, visible
// options and valid arguments. The scripts carry the tree in them and never call the program back.
#pragma once

#include <ostream>

#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::cli {

Error GenBashCompletion(const Command& root, std::ostream& out);
// With descriptions, each offered word carries its short text or usage text.
Error GenFishCompletion(const Command& root, std::ostream& out, bool descriptions);

// The tree's default "completion [bash|fish]" command, attached unless the program has its own.
std::unique_ptr<Command> NewCompletionCommand();

}  // namespace qv::cli
