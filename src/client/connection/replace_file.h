// Replacing a file's whole content so that a reader or a crash sees either the old bytes or the new
// ones, never a mix: the bytes go to a temporary file in the same folder, which is synced and renamed
// over the file. Files written here hold secrets, so they end with exactly the mode asked for and the
// caller as their owner, whatever the file they replace had.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::connection {

// For a file the user keeps as part of a configuration: a symbolic link at path stays a link, and
// the file it leads to is the one replaced. On failure the file is unchanged and no temporary file
// is left.
Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// For a key file: the path itself is replaced, so a symbolic link there becomes a regular file and
// whatever it led to is left alone. Where the path cannot be replaced by a rename (it names a device
// or a pipe, such as /dev/stdout, or its folder does not let the caller create a file), the bytes are
// written in place, the file created or truncated; a named pipe without a reader is waited on until one
// comes or ctx is cancelled ("open PATH: context canceled").
Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, mode_t mode,
                          const sync::Context& ctx = sync::Background());

}  // namespace qv::connection
