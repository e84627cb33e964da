// Secret options and their file twins. A secret given on the command line is visible to every local
// user in the process list, so each such option has a twin naming a file to read it from, or "-" for
// standard input; the two forms of one secret exclude each other.
#pragma once

#include <string>
#include <string_view>

#include "foundation/cli/command.h"
#include "foundation/errors.h"

namespace qv::commands {

struct SecretOption {
  std::string_view flag;       // "password"
  std::string_view file_flag;  // "password-path"
  std::string_view what;       // "password", as in "Unable to read password"
  bool trim;                   // surrounding white space removed from the file's text
};

// Both forms given (even empty): "use only one of --password and --password-path".
Error CheckOneForm(cli::Command& cmd, const SecretOption& option);

// Whether the file form was given on the command line.
bool FileFormGiven(cli::Command& cmd, const SecretOption& option);

// With the file form given, value becomes the text read from file (trimmed when the option says so);
// otherwise value stays. Reading failures: "Unable to read password: open PATH: ...". The file (a named
// pipe too) or standard input is read as io::ReadSmallFile reads, watching the command's context.
Error ReadSecretFile(cli::Command& cmd, const SecretOption& option, const std::string& file, std::string& value);

}  // namespace qv::commands
