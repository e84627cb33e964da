#include "platform/file_identity.h"

#include <sys/stat.h>

#include <cerrno>

namespace qv::platform {
namespace {

FileState StateOf(const struct stat& st) {
  FileState s;
  s.identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  s.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return s;
}

}  // namespace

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
