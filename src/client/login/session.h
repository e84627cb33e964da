// What the login steps take from the command that runs them: its context (an interrupt cancels the
// wait for the user's approval), where it prints, and the output format chosen for it.
#pragma once

#include <ostream>
#include <string>

#include "foundation/sync/context.h"

namespace qv::login {

struct Session {
  sync::Context ctx;
  std::ostream* out = nullptr;
  std::string output_format = "human";
};

}  // namespace qv::login
