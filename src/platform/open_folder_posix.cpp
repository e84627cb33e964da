/*
 * Holds one directory descriptor and resolves names against it with the *at calls, so a path
 * redirected after Open does not redirect them. Moving hands the descriptor on, and the last
 * holder closes it. The stored path goes into messages and PathOf, not into later system calls.
 */
#include "platform/open_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include "platform/files_internal.h"

namespace qv::platform {

namespace {

Error Failed(std::string_view op, const std::string& name) { return NewPathError(op, name, errno); }

}  // namespace

Result<OpenFolder> OpenFolder::Open(const std::string& path) {
  // O_NOFOLLOW guards the last name only; links earlier in the path are still followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Failed("open", path);
  return OpenFolder(fd, path);
}

// The moved-from object is left with -1, so its destructor does not close the descriptor now owned
// here.
OpenFolder::OpenFolder(OpenFolder&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  // Without this check a self-move would close the very descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::string OpenFolder::PathOf(std::string_view name) const {
  std::string out = path_;
  // Avoids a doubled slash: "/" and "a" give "/a", while "/tmp" and "a" give "/tmp/a".
  if (!out.empty() && out.back() != '/') out += '/';
  out += name;
  return out;
}

Error OpenFolder::Status(FileStatus* st) const {
  struct stat got {};
  if (::fstat(fd_, &got) != 0) return Failed("stat", path_);
  *st = StatusOf(got);
  return Error();
}

Result<std::vector<std::string>> OpenFolder::Names() const {
  // A descriptor of its own: closedir closes the one it reads, and reading moves its offset.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed("open", path_);
  DIR* d = ::fdopendir(fd);
  if (!d) {
    // fdopendir takes over the descriptor only on success, so it is still ours to close, after
    // errno has been read.
    Error err = Failed("open", path_);
    ::close(fd);
    return err;
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
    // Storing a name may change errno, so it is cleared again before the next readdir.
    errno = 0;
  }
  // Saved now because closedir may overwrite it.
  const int code = errno;
  ::closedir(d);
  if (code != 0) return NewPathError("readdir", path_, code);
  return names;
}

Error OpenFolder::LinkStatus(std::string_view name, FileStatus* st) const {
  // A string_view need not end in a null, which the system call requires, hence the copy.
  const std::string n(name);
  struct stat got {};
  if (::fstatat(fd_, n.c_str(), &got, AT_SYMLINK_NOFOLLOW) != 0) return Failed("lstat", PathOf(name));
  *st = StatusOf(got);
  return Error();
}

Result<int> OpenFolder::OpenFile(std::string_view name, OpenFlags flags, unsigned mode) const {
  const std::string n(name);
  const int fd = ::openat(fd_, n.c_str(), SystemOpenFlags(flags | OpenFlags::kNoFollow), static_cast<mode_t>(mode));
  if (fd < 0) return Failed("open", PathOf(name));
  return fd;
}

Result<int> OpenFolder::MakeTempFile(std::string* name_template) const {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device random;
  // For "log.XXXXXX", ten characters long, this is 4, and positions 4 to 9 are replaced.
  const std::size_t at = name_template->size() - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The subtraction leaves out the array's terminating null, so the remainder picks one of 62
    // characters, 0 to 61.
    for (std::size_t i = 0; i < 6; ++i) (*name_template)[at + i] = kLetters[random() % (sizeof kLetters - 1)];
    // O_EXCL makes an existing name, even a dangling link, fail with EEXIST. Only that failure
    // draws new letters, for at most 100 tries.
    const int fd = ::openat(fd_, name_template->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return Failed("open", PathOf(*name_template));
  }
  errno = EEXIST;
  return Failed("open", PathOf(*name_template));
}

Error OpenFolder::Rename(std::string_view from, std::string_view to) const {
  const std::string f(from), t(to);
  // Both names are resolved against the same descriptor, so the file cannot land in another folder
  // put at the path.
  if (::renameat(fd_, f.c_str(), fd_, t.c_str()) == 0) return Error();
  return Failed("rename", PathOf(from) + " " + PathOf(to));
}

Error OpenFolder::Remove(std::string_view name) const {
  const std::string n(name);
  // With flags of 0 unlinkat does not remove directories.
  return ::unlinkat(fd_, n.c_str(), 0) == 0 ? Error() : Failed("unlink", PathOf(name));
}

Error OpenFolder::Sync() const { return ::fsync(fd_) == 0 ? Error() : Failed("sync", path_); }

}  // namespace qv::platform
