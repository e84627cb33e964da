// The commands of the key that protects secret values of the server's configuration and database:
// encrypting one value with the server's key (made and stored when there is none yet), making a new
// key text, and asking the running server to rotate its key.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "client/operations/git_token_types.h"
#include "config/configuration.h"
#include "config/encryption_setup.h"
#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::commands {

// The encrypt command over cfg: sets up the key of cfg's persistent storage (or of the environment),
// reads one value from in_fd (waiting with the command's context) and writes its encrypted form and a line feed on out, then, when the key
// was made just now, where it was saved.
Error EncryptConfigValue(config::Configuration& cfg, int in_fd, std::ostream& out,
                         const config::SetupEnvironment& env = {});

// 512 bytes of the secure random source as key text: 1024 lower-case hexadecimal characters.
Result<std::string> NewKeyText();

// Replaces path with the key text through a synced temporary file, so that a crash leaves the old key
// or the new one. A new file is 0600 and the caller's; an existing one keeps its owner, group and mode, as
// a truncation would (the server's account keeps its key file when root writes it); a link at path is
// replaced by a new file, not followed.
// A device or a pipe (/dev/stdout) is written in place; a named pipe without a reader is waited on until
// one comes or ctx is cancelled. Failures name path (not the temporary file).
Error WriteKeyFile(const std::string& path, std::string_view key, const sync::Context& ctx = sync::Background());

// Asks on out whether to rotate and reads one line from in_fd: true for "y" or "yes" in any case,
// blanks around it allowed. A failed read, the end of input before a line feed or a line of more than
// 4 KiB included, is reported on out ("Error reading input: ...") and declines. The wait for the
// answer ends with ctx's error when ctx is cancelled.
Result<bool> ConfirmRotation(int in_fd, std::ostream& out, const sync::Context& ctx = sync::Background());

// The report of a rotation the server has started: the values of its configuration that were
// re-encrypted and must be updated by hand, or that there are none.
Error PrintRotation(std::ostream& out, const operations::EncryptionResponse& response);

}  // namespace qv::commands
