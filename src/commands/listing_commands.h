// The listings of what packages need and what the server builds for: the system requirements of a
// repository's packages on one Linux release, the server's binary flavours, and the licence types that
// blocklist rules can name (from the licence tables compiled in, without a server).
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "client/operations/admin_client.h"
#include "foundation/cli/command.h"
#include "foundation/errors.h"
#include "foundation/sysreqs/system.h"
#include "formats/distros/distro.h"

namespace qv::commands {

// The usage texts of list requirements' --distribution and --release.
struct DistroUsage {
  std::string distribution;
  std::string release;
};

// The texts over rows: each visible row with system requirements offers its release for its
// distribution; releases and distributions are listed quoted, in byte order of the quoted forms.
DistroUsage distroUsageOf(const std::vector<distros::Distro>& rows);
// The same over the process's distributions list.
DistroUsage getDistroUsage();

// Checks the options in order, finds the repository (a Bioconductor one needs bioc_version), asks
// for the requirements of the named packages ("*": all of them) and prints them.
Error ListRequirements(cli::Command& cmd, operations::AdminClient& client, const std::string& repo,
                       const std::string& packages, const std::string& distribution, const std::string& release,
                       const std::string& bioc_version);

// JSON: the list of packages' requirements alone; human: a heading, then per package its commands and
// install scripts (the system packages are not shown). Only a failed write is an error.
Error PrintSystemRequirements(const sysreqs::RepoSystemReqsResult& result, std::ostream& out);

// The binary flavours of the server's status.
Error ListDistributions(cli::Command& cmd, operations::AdminClient& client);

// Every licence type, or with current only those the package ecosystems' lists use.
Error ListLicenseTypes(std::ostream& out, bool current);

}  // namespace qv::commands
