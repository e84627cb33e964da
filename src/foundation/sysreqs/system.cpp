/*
 * Builds short text forms of the records, leaving out optional parts that are empty or unset.
 */
#include "foundation/sysreqs/system.h"

#include <fmt/format.h>

namespace qv::sysreqs {

std::string System::String() const {
  return fmt::format("{}-{}-{}{}{}", OS, Distribution, Release, Architecture.empty() ? "" : "_" + Architecture,
                     RVersion.Set ? "_" + RVersion.Raw : "");
}

std::string ExtraCommand::String() const {
  // With both fields set, the script does not show.
  if (!Command.empty()) return "cmd_" + Command;
  if (!Script.empty()) return "scr_" + Script;
  return "";
}

}  // namespace qv::sysreqs
