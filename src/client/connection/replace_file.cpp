#include "client/connection/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/path/path.h"

namespace qv::connection {

namespace {

Error WriteAll(int fd, const std::string& name, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return NewPathError("write", name, errno);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return NewPathError("open", dir, errno);
  Error err;
  if (::fsync(fd) != 0) err = NewPathError("sync", dir, errno);
  ::close(fd);
  return err;
}

Error Replace(const std::string& path, std::string_view bytes, mode_t new_mode, bool keep_mode_and_owner) {
  std::string target = path;
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    target = real;
    std::free(real);
  }
  struct stat st {};
  bool exists = ::stat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return NewPathError("stat", path, errno);
  const bool keep = exists && keep_mode_and_owner;
  mode_t mode = keep ? (st.st_mode & 07777) : new_mode;

  // mkstemp makes the file 0600, so the bytes are never readable by others before the mode is set.
  std::string tmp = target + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return NewPathError("open", tmp, errno);
  auto fail = [&](Error err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  };
  if (::fchmod(fd, mode) != 0) return fail(NewPathError("chmod", tmp, errno));
  // Best effort: a file of another user (written with sudo, say) keeps its owner where we may keep it.
  if (keep && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) (void)::fchown(fd, st.st_uid, st.st_gid);
  if (Error err = WriteAll(fd, tmp, bytes)) return fail(err);
  if (::fsync(fd) != 0) return fail(NewPathError("sync", tmp, errno));
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0) return fail(NewPathError("close", tmp, errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(NewPathError("rename", tmp + " " + target, errno));
  return SyncFolder(path::Dir(target));
}

}  // namespace

Error ReplaceFile(const std::string& path, std::string_view bytes, mode_t new_mode) {
  return Replace(path, bytes, new_mode, true);
}

Error ReplaceFileWithMode(const std::string& path, std::string_view bytes, mode_t mode) {
  return Replace(path, bytes, mode, false);
}

}  // namespace qv::connection
