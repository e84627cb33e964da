// A target system (an OS release on an architecture, optionally with an R version and an image tag)
// and the records in which the server reports the system requirements of packages.
#pragma once

#include <string>
#include <vector>

#include "foundation/json/list.h"
#include "foundation/json/record.h"
#include "foundation/version/dotted/version.h"

namespace qv::sysreqs {

// One target system; two are the same target when OS, distribution, release and architecture match.
struct System {
  std::string Name;
  std::string OS;
  std::string Distribution;
  std::string Release;
  bool Validate = false;
  std::string Architecture;
  version::dotted::Version RVersion;
  std::string Tag;

  // "os-distribution-release", then "_arch" and "_rversion" where present.
  std::string String() const;
  bool IsEmpty() const { return OS.empty() || Distribution.empty() || Release.empty(); }
  // OS, distribution, release and architecture only.
  bool Equals(const System& o) const {
    return OS == o.OS && Distribution == o.Distribution && Release == o.Release && Architecture == o.Architecture;
  }
};

struct ExtraCommand {
  std::string Script;
  std::string Command;

  // "cmd_" + Command, else "scr_" + Script, else empty.
  std::string String() const;

  QV_RECORD(ExtraCommand, QV_FIELD(Script, "script,omitempty", "-"), QV_FIELD(Command, "command,omitempty", "-"))
};

// A package's requirements on one system: the system packages to install, the scripts, and the
// commands to run before and after.
struct SystemReqs {
  std::vector<std::string> SystemPackages;
  std::vector<std::string> InstallScripts;
  std::vector<ExtraCommand> PreCommands;
  std::vector<ExtraCommand> PostCommands;

  bool Empty() const {
    return SystemPackages.empty() && InstallScripts.empty() && PreCommands.empty() && PostCommands.empty();
  }

  QV_RECORD(SystemReqs, QV_FIELD(SystemPackages, "packages,omitempty", "-"),
            QV_FIELD(InstallScripts, "install_scripts,omitempty", "-"),
            QV_FIELD(PreCommands, "pre_install,omitempty", "-"), QV_FIELD(PostCommands, "post_install,omitempty", "-"))
};

struct RepoSystemReqs {
  std::string PackageName;
  SystemReqs Requirements;

  QV_RECORD(RepoSystemReqs, QV_FIELD(PackageName, "name", "-"), QV_FIELD(Requirements, "requirements", "-"))
};

struct RepoSystemReqsResult {
  json::List<RepoSystemReqs> Requirements;

  QV_RECORD(RepoSystemReqsResult, QV_FIELD(Requirements, "requirements", "-"))
};

}  // namespace qv::sysreqs
