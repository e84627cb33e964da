#include "runtime/storage/file/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "foundation/path/path.h"
#include "foundation/util/mkdir_all.h"
#include "foundation/util/random.h"
#include "platform/files.h"

namespace qv::storage::file {
namespace {

FileStatus StatusOf(const struct stat& st) {
  FileStatus s;
  s.size = st.st_size;
  s.mod_time = time::Time::FromUnix(platform::ModifiedNanos(st) / 1000000000, platform::ModifiedNanos(st) % 1000000000).Local();
  s.is_dir = S_ISDIR(st.st_mode);
  s.is_special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  s.mode = st.st_mode & 07777;
  return s;
}

class OsFile : public FileIOFile {
 public:
  OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~OsFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  io::IoResult Read(std::span<char> buf) override {
    if (buf.empty()) return {};
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), platform::IoCount(buf.size()));
      if (n > 0) return {static_cast<size_t>(n), Error()};
      if (n == 0) return {0, io::Eof()};
      if (errno != EINTR) return {0, NewPathError("read", name_, errno)};
    }
  }
  io::IoResult Write(std::string_view data) override {
    io::IoResult r;
    while (r.n < data.size()) {
      ssize_t n = ::write(fd_, data.data() + r.n, platform::IoCount(data.size() - r.n));
      if (n < 0) {
        if (errno == EINTR) continue;
        r.err = NewPathError("write", name_, errno);
        return r;
      }
      r.n += static_cast<size_t>(n);
    }
    return r;
  }
  Error Close() override {
    if (fd_ < 0) return NewPathError("close", name_, EBADF);
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? Error() : NewPathError("close", name_, errno);
  }
  Error Sync() override {
    if (Error err = platform::SyncFile(fd_, name_)) return err;
    return Error();
  }
  const std::string& Name() const override { return name_; }
  Result<int64_t> Seek(int64_t offset, int whence) override {
    off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) return NewPathError("seek", name_, errno);
    return static_cast<int64_t>(r);
  }
  Result<FileStatus> Stat() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return NewPathError("stat", name_, errno);
    return StatusOf(st);
  }

 private:
  int fd_;
  std::string name_;
};

// Removes path and everything below it without following symbolic links.
Error RemoveTree(const std::string& p) {
  struct stat st;
  if (Error err = platform::LinkStatus(p, &st)) return IsNotExist(err) ? Error() : NewPathError("unlinkat", p, ErrnoOf(err));
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return NewPathError("unlinkat", p, errno);
    return Error();
  }
  DIR* d = ::opendir(p.c_str());
  if (d == nullptr) return errno == ENOENT ? Error() : NewPathError("open", p, errno);
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  for (const auto& n : names)
    if (Error err = RemoveTree(p + "/" + n)) return err;
  if (::rmdir(p.c_str()) != 0 && errno != ENOENT) return NewPathError("unlinkat", p, errno);
  return Error();
}

class OsFileIO : public FileIO {
 public:
  Error FlushWithChownAndStat(const std::string& p) override {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return NewPathError("stat", p, errno);
    if (Error err = platform::OwnBySelf(p)) return err;
    return Error();
  }
  Error MkdirAll(const std::string& p, mode_t mode) override { return MkdirAllOs(p, mode); }
  Error Move(const std::string& from, const std::string& to) override {
    return platform::RenameReplacing(from, to);
  }
  Error MoveIfAbsent(const std::string& from, const std::string& to) override {
    Error moved = platform::MoveIfAbsent(from, to);
    if (!moved) return Error();
    if (const int code = ErrnoOf(moved); code != EINVAL && code != ENOSYS) return moved;
    // File systems without the no-replace rename still refuse to link onto an existing name.
    if (Error linked = platform::HardLink(from, to)) return linked;
    (void)::unlink(from.c_str());  // the caller removes a staging file that is left
    return Error();
  }
  Result<std::unique_ptr<FileIOFile>> Open(const std::string& p) override {
    // Another process may be moving this very file into place (a first key made by runs side by side).
    Result<int> fd = platform::OpenForReading(p);
    if (!fd) return fd.error();
    return std::unique_ptr<FileIOFile>(std::make_unique<OsFile>(*fd, p));
  }
  Result<std::unique_ptr<FileIOFile>> OpenStaging(const std::string& folder, const std::string& pattern) override {
    for (int attempt = 0; attempt < 10000; attempt++) {
      std::string name = path::Join(folder, pattern + std::to_string(util::ProcessRandom().IntN(4294967296)));
      int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | platform::kOpenFlags, 0600);
      if (fd >= 0) return std::unique_ptr<FileIOFile>(std::make_unique<OsFile>(fd, name));
      if (errno != EEXIST) return NewPathError("open", name, errno);
    }
    return NewPathError("createtemp", path::Join(folder, pattern + "*"), EEXIST);
  }
  Error Remove(const std::string& p) override {
    if (::unlink(p.c_str()) == 0) return Error();
    int unlink_err = errno;
    if (::rmdir(p.c_str()) == 0) return Error();
    // Go reports the unlink error unless the path is a folder.
    return NewPathError("remove", p, errno == ENOTDIR ? unlink_err : errno);
  }
  Error RemoveAll(const std::string& p) override { return RemoveTree(p); }
  Result<FileStatus> Stat(const std::string& p) override {
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) return NewPathError("stat", p, errno);
    return StatusOf(st);
  }
};

}  // namespace

Error MkdirAllOs(const std::string& p, mode_t mode) { return util::MkdirAll(p, mode); }

std::shared_ptr<FileIO> DefaultFileIO() { return std::make_shared<OsFileIO>(); }

}  // namespace qv::storage::file
