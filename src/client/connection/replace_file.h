// Replacing a file's whole content so that a reader or a crash sees either the old bytes or the new
// ones, never a mix: the bytes go to a temporary file in the same folder, which is synced and renamed
// over the file. A new file gets the mode asked for; what an existing one keeps is the caller's choice.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/sync/context.h"
#include "platform/files.h"

namespace qv::connection {

// What an existing regular file at the path keeps when its content is replaced.
enum class Existing {
  // Nothing: it ends with the mode asked for and the caller as its owner.
  kTakenOver,
  // Its owner, group and mode, as when it is truncated and written in place: a privileged caller writing
  // another account's file leaves it that account's. Where the replacement cannot be given the owner (a
  // caller without that privilege), the file is written in place instead.
  kKeepsOwnerAndMode,
};

// For a file the user keeps as part of a configuration: a symbolic link at path stays a link, and
// the file it leads to is the one replaced, keeping its owner and mode (Existing::kKeepsOwnerAndMode);
// a new file gets mode. On failure the file is unchanged and no temporary file is left, except after a
// failed write in place, which may leave the file partly written.
Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// For a key file: the path itself is replaced, so a symbolic link there becomes a new regular file and
// whatever it led to is left alone. Where the path cannot be replaced by a rename (it names a device
// or a pipe, such as /dev/stdout, or its folder does not let the caller create a file), the bytes are
// written in place, the file created or truncated; a named pipe without a reader is waited on until one
// comes or ctx is cancelled ("open PATH: context canceled").
Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, mode_t mode, Existing existing,
                          const sync::Context& ctx = sync::Background());

}  // namespace qv::connection
