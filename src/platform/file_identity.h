// Which file a descriptor or a path stands for, and the state of its content, in terms that mean the
// same on both systems, so that "is this still the file that was checked" has one answer: the device
// and inode numbers on POSIX; on Windows, whose C runtime gives neither, the volume's serial number and
// the file's index. The times are the last change of content and of status (on Windows the change time
// the file system keeps, where the C runtime's status puts the creation time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::platform {

struct FileIdentity {
  std::uint64_t volume = 0;  // st_dev; the volume serial number
  std::uint64_t index = 0;   // st_ino; the file index
  bool operator==(const FileIdentity&) const = default;
};

struct FileState {
  FileIdentity identity;
  std::int64_t size = 0;
  std::int64_t modified = 0, changed = 0;  // nanoseconds since 1970
  bool operator==(const FileState&) const = default;
};

// The state of the file open on fd; a failure reads as fstat's, naming name.
Error FileStateOf(int fd, FileState* state, std::string_view name);
// The state of the file at path, following links; a failure reads as stat's.
Error FileStateAt(const std::string& path, FileState* state);

}  // namespace qv::platform
