// The repository commands' listings that other commands may reuse: the packages of a repository or a
// source, the Bioconductor releases, and everything the server holds at once.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

struct PackageQuery {
  std::string repo, source;  // exactly one of the two
  std::string search;        // a part of the package name
  std::string version;       // the Bioconductor release
  int64_t page = 1, count = 100;
  // Neither --page nor --count was given: human output then says when the page is empty or full.
  bool defaults = true;
};

// One page of the packages (or extensions) of a repository or a source.
Error ListPackages(std::ostream& out, const PackageQuery& q);

// The Bioconductor releases; args: the command's words after "bioconductor", "versions" first.
Error ListBiocVersions(std::ostream& out, const cli::Args& args);

// Every repository with its sources, then the sources no repository subscribes to. Any argument
// shows the help page of cmd instead.
Error ListEverything(cli::Command& cmd, const cli::Args& args);

}  // namespace qv::commands
