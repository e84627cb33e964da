// The status of a file in terms that mean the same on both systems, so that "what is there" and "is this
// still the file that was checked" have one answer: its kind, permission bits, size, owner, links, which
// file it is (the device and inode numbers on POSIX; on Windows, whose C runtime gives neither, the
// volume's serial number and the file's index) and the last change of content and of status (on Windows
// the change time the file system keeps, where the C runtime's status puts the creation time).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::platform {

enum class FileKind {
  kOther,
  kRegular,
  kFolder,
  kLink,    // a symbolic link itself (never on Windows, whose status does not show them)
  kFifo,    // a named pipe, or a pipe open on a descriptor
  kSocket,  // a unix socket at a path (POSIX only)
  kDevice,  // a character or block device (a terminal, /dev/null, ...)
};

struct FileIdentity {
  std::uint64_t volume = 0;  // st_dev; the volume serial number
  std::uint64_t index = 0;   // st_ino; the file index
  bool operator==(const FileIdentity&) const = default;
};

struct FileStatus {
  FileKind kind = FileKind::kOther;
  unsigned mode = 0;  // the permission bits (07777); on Windows the C runtime's read and write bits
  std::int64_t size = 0;
  std::uint32_t owner = 0, group = 0;  // user and group numbers (0 on Windows)
  std::uint64_t links = 0;
  FileIdentity identity;
  std::int64_t modified = 0, changed = 0;  // nanoseconds since 1970

  bool regular() const { return kind == FileKind::kRegular; }
  bool folder() const { return kind == FileKind::kFolder; }
  bool link() const { return kind == FileKind::kLink; }
};

// Whether two statuses show the same file with the same content: its identity, size and both times (a
// write, a truncation or a change of status moves one of them).
bool SameFileAndContent(const FileStatus& a, const FileStatus& b);

// Failures read "OP PATH: reason" as the rest of platform's (ErrnoOf gives the POSIX code).
// The status of the path itself, not of what a symbolic link names ("lstat PATH"; stat where links are
// not files).
Error LinkStatus(const std::string& path, FileStatus* st);
// The status of what the path names, links followed ("stat PATH"); of an open descriptor ("stat NAME").
Error Status(const std::string& path, FileStatus* st);
Error DescriptorStatus(int fd, FileStatus* st, std::string_view name);

}  // namespace qv::platform
