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

int FileStateOf(int fd, FileState* state) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  *state = StateOf(st);
  return 0;
}

int FileStateAt(const std::string& path, FileState* state) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  *state = StateOf(st);
  return 0;
}

}  // namespace qv::platform
