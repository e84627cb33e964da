/*
 * Turns a file descriptor into a Reader: Open obtains it, Read hands out bytes until a count of
 * zero becomes Eof(), and Close or the destructor gives it up, with -1 in fd_ marking that it is
 * gone.
 */
#include "foundation/io/file_reader.h"
#include "platform/files.h"

#include <cerrno>

namespace qv::io {

Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path, platform::OpenFlags flags) {
  Result<int> fd = platform::OpenFile(path, platform::OpenFlags::kRead | flags);
  if (!fd) return fd.error();
  return std::unique_ptr<FileReader>(new FileReader(*fd, path));
}

FileReader::~FileReader() {
  if (fd_ >= 0) IgnoreError(platform::Close(fd_, path_), "a reader dropped unclosed reports to no one");
}

Error FileReader::Close() {
  if (fd_ < 0) return Error();
  int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close fails, so it is never closed twice.
  return platform::Close(fd, path_);
}

IoResult FileReader::Read(std::span<char> buf) {
  for (;;) {
    const Result<std::size_t> n = platform::Read(fd_, buf.data(), buf.size(), path_);
    if (n && *n > 0) return {*n, Error()};
    if (n) return {0, Eof()};
    // A signal may interrupt a read before it got any bytes; that is no failure, so it is tried
    // again.
    if (ErrnoOf(n.error()) != EINTR) return {0, n.error()};
  }
}

}  // namespace qv::io
