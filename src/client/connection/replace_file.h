// Replacing a file's whole content so that a reader or a crash sees either the old bytes or the new
// ones, never a mix: the bytes go to a temporary file in the same folder, which is synced and renamed
// over the file.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::connection {

// The new file takes the mode (and, where we may set them, the owner and group) of the file it
// replaces, or new_mode when there is none. A symbolic link stays: its target is replaced. On
// failure the file is unchanged and no temporary file is left.
Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t new_mode);

// The same, but the new file always has exactly mode and the caller as its owner: a key must not take
// a looser mode or another user's ownership from the file it replaces.
Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace qv::connection
