// The server's command-line options, parsed from the process arguments whenever the
// configuration is loaded in server mode. Single-dash options in the classic style (-name value,
// -name=value, two dashes allowed), parsing stops at the first argument that is not an option;
// an error is returned after the error and the usage are printed.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "foundation/errors.h"

namespace qv::config {

// Registers the fourteen options over c (their defaults are c's values now) and parses args, the
// process arguments after the program name. Each option writes straight into c. config_path
// receives the -config option's value. The error and the usage go to out.
Error ParseServerOptions(Configuration& c, std::string& config_path, const std::vector<std::string>& args,
                         FILE* out = stderr);

}  // namespace qv::config
