#include "runtime/storage/file/file_io.h"

#include <cerrno>
#include <cstdio>

#include "foundation/path/path.h"
#include "foundation/util/mkdir_all.h"
#include "foundation/util/random.h"
#include "platform/files.h"

namespace qv::storage::file {

using platform::OpenFlags;
namespace {

FileStatus StatusOf(const platform::FileStatus& st) {
  FileStatus s;
  s.size = st.size;
  s.mod_time = time::Time::FromUnix(st.modified / 1000000000, st.modified % 1000000000).Local();
  s.is_dir = st.folder();
  s.is_special = !st.folder() && !st.regular();
  s.mode = st.mode & 07777;
  return s;
}

class OsFile : public FileIOFile {
 public:
  OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~OsFile() override {
    if (fd_ >= 0) IgnoreError(platform::Close(fd_, name_), "a file dropped unclosed reports to no one");
  }

  io::IoResult Read(std::span<char> buf) override {
    if (buf.empty()) return {};
    for (;;) {
      Result<std::size_t> n = platform::Read(fd_, buf.data(), buf.size(), name_);
      if (n && *n > 0) return {*n, Error()};
      if (n) return {0, io::Eof()};
      if (ErrnoOf(n.error()) != EINTR) return {0, n.error()};
    }
  }
  io::IoResult Write(std::string_view data) override {
    io::IoResult r;
    while (r.n < data.size()) {
      Result<std::size_t> n = platform::Write(fd_, data.data() + r.n, data.size() - r.n, name_);
      if (!n) {
        if (ErrnoOf(n.error()) == EINTR) continue;
        r.err = n.error();
        return r;
      }
      r.n += *n;
    }
    return r;
  }
  Error Close() override {
    if (fd_ < 0) return NewPathError("close", name_, EBADF);
    const int fd = fd_;
    fd_ = -1;
    return platform::Close(fd, name_);
  }
  Error Sync() override {
    if (Error err = platform::SyncFile(fd_, name_)) return err;
    return Error();
  }
  const std::string& Name() const override { return name_; }
  Result<int64_t> Seek(int64_t offset, int whence) override {
    return platform::Seek(fd_, offset, whence, name_);
  }
  Result<FileStatus> Stat() override {
    platform::FileStatus st;
    if (Error err = platform::DescriptorStatus(fd_, &st, name_)) return err;
    return StatusOf(st);
  }

 private:
  int fd_;
  std::string name_;
};

// Removes path and everything below it without following symbolic links.
Error RemoveTree(const std::string& p) {
  platform::FileStatus st;
  if (Error err = platform::LinkStatus(p, &st)) return IsNotExist(err) ? Error() : NewPathError("unlinkat", p, ErrnoOf(err));
  if (!st.folder()) {
    Error err = platform::RemoveFile(p);
    return !err || IsNotExist(err) ? Error() : NewPathError("unlinkat", p, ErrnoOf(err));
  }
  Result<std::vector<std::string>> names = platform::DirectoryNames(p);
  if (!names) return IsNotExist(names.error()) ? Error() : names.error();
  for (const auto& n : *names)
    if (Error err = RemoveTree(p + "/" + n)) return err;
  Error err = platform::RemoveFolder(p);
  return !err || IsNotExist(err) ? Error() : NewPathError("unlinkat", p, ErrnoOf(err));
}

class OsFileIO : public FileIO {
 public:
  Error FlushWithChownAndStat(const std::string& p) override {
    platform::FileStatus st;
    if (Error err = platform::Status(p, &st)) return err;
    if (Error err = platform::OwnBySelf(p)) return err;
    return Error();
  }
  Error MkdirAll(const std::string& p, unsigned mode) override { return MkdirAllOs(p, mode); }
  Error Move(const std::string& from, const std::string& to) override {
    return platform::RenameReplacing(from, to);
  }
  Error MoveIfAbsent(const std::string& from, const std::string& to) override {
    Error moved = platform::MoveIfAbsent(from, to);
    if (!moved) return Error();
    if (const int code = ErrnoOf(moved); code != EINVAL && code != ENOSYS) return moved;
    // File systems without the no-replace rename still refuse to link onto an existing name.
    if (Error linked = platform::HardLink(from, to)) return linked;
    IgnoreError(platform::RemoveFile(from), "the caller removes a staging file that is left");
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
      Result<int> fd =
          platform::OpenFile(name, OpenFlags::kReadWrite | OpenFlags::kCreate | OpenFlags::kExclusive, 0600);
      if (fd) return std::unique_ptr<FileIOFile>(std::make_unique<OsFile>(*fd, name));
      if (ErrnoOf(fd.error()) != EEXIST) return fd.error();
    }
    return NewPathError("createtemp", path::Join(folder, pattern + "*"), EEXIST);
  }
  Error Remove(const std::string& p) override {
    const Error unlinked = platform::RemoveFile(p);
    if (!unlinked) return Error();
    const Error removed = platform::RemoveFolder(p);
    if (!removed) return Error();
    // The unlink's error counts unless the path is a folder.
    return NewPathError("remove", p, ErrnoOf(removed) == ENOTDIR ? ErrnoOf(unlinked) : ErrnoOf(removed));
  }
  Error RemoveAll(const std::string& p) override { return RemoveTree(p); }
  Result<FileStatus> Stat(const std::string& p) override {
    platform::FileStatus st;
    if (Error err = platform::Status(p, &st)) return err;
    return StatusOf(st);
  }
};

}  // namespace

Error MkdirAllOs(const std::string& p, unsigned mode) { return util::MkdirAll(p, mode); }

std::shared_ptr<FileIO> DefaultFileIO() { return std::make_shared<OsFileIO>(); }

}  // namespace qv::storage::file
