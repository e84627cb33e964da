/*
 * Fills a FileState from fstat or stat, both through StateOf, so a descriptor and a path that lead
 * to the same unchanged file give equal states.
 */
#include "platform/file_identity.h"
#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>

namespace qv::platform {
namespace {

FileState StateOf(const struct stat& st) {
  FileState s;
  s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified = ModifiedNanos(st);
  s.changed = ChangedNanos(st);
  return s;
}

}  // namespace

// *state is written only after fstat succeeds; on failure the caller's value stays as it was.
Error FileStateOf(int fd, FileState* state, std::string_view name) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return NewPathError("stat", name, errno);
  *state = StateOf(st);
  return Error();
}

Error FileStateAt(const std::string& path, FileState* state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return NewPathError("stat", path, errno);
  *state = StateOf(st);
  return Error();
}

}  // namespace qv::platform
