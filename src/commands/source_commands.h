// The source commands' functions that other commands reuse: the source types that create source
// offers, and the listings of sources and of CRAN snapshots.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

// The abbreviations create source accepts, in byte order: every kind's but cran, bioconductor and pypi.
std::vector<std::string> getSupportedTypes();
// The usage text of create source's --type.
std::string getTypeFlagUsage();

// All sources, the sources of one kind (type, an abbreviation) or the sources a repository subscribes
// to (repo); not both.
Error ListSources(std::ostream& out, const std::string& repo, const std::string& type);

// The CRAN snapshots, one page of count; defaults: neither --page nor --count was given, which adds
// a hint on paging to human output. args: the command's words after "cran", "snapshots" first.
Error ListCranSnapshots(std::ostream& out, const cli::Args& args, int64_t page, int64_t count, bool defaults);

}  // namespace qv::commands
