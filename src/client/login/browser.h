// Starting the user's web browser on the address the server gave for approving a login, and the
// external programs that takes. Programs are started directly, never through a shell, with the
// null device as their standard streams (only Output reads the program's standard output).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::login {

// A prepared external process.
class commandExecutor {
 public:
  virtual ~commandExecutor() = default;
  // Runs it, waits, and gives what it wrote to standard output; a failure to start or an exit
  // status other than 0 is an error.
  virtual Result<std::string> Output() = 0;
  // Starts it without waiting for it.
  virtual Error Start() = 0;
};

// The real thing: program is looked up in PATH.
std::unique_ptr<commandExecutor> NewProcessCommand(std::string program, std::vector<std::string> args);

// "darwin", "windows" or "linux": the system the program was built for.
std::string_view OperatingSystemName();

struct BrowserStart {
  bool started = false;
  Error err;  // why it was not started; not a failure of the login
};

// Starts the system's browser launcher on address. Only http and https addresses are handed over:
// the address comes from the server, and a launcher opens files and other programs' links too.
BrowserStart openUrl(const std::string& address, std::string_view os);
bool isWSL();

// Whether address is an absolute http or https address with a host.
bool IsWebAddress(std::string_view address);
// The address as cmd.exe must be given it so that it reaches "start" unchanged and nothing in it
// ("&", "|", ...) is read as a command: bytes that no address may hold as they are (blanks, quotes,
// control and non-ASCII bytes) percent-encoded, then the characters cmd.exe acts on escaped with "^".
std::string EscapeForWindowsCommand(std::string_view address);

}  // namespace qv::login
