#include "foundation/io/file_reader.h"
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv::io {

Result<std::unique_ptr<FileReader>> FileReader::Open(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | platform::kOpenFlags | flags);
  if (fd < 0) return NewPathError("open", path, errno);
  return std::unique_ptr<FileReader>(new FileReader(fd, path));
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

Error FileReader::Close() {
  if (fd_ < 0) return Error();
  int fd = fd_;
  fd_ = -1;
  // The descriptor is gone even when close fails, so it is never closed twice.
  if (::close(fd) != 0) return NewPathError("close", path_, errno);
  return Error();
}

IoResult FileReader::Read(std::span<char> buf) {
  for (;;) {
    ssize_t n = ::read(fd_, buf.data(), buf.size());
    if (n > 0) return {static_cast<size_t>(n), Error()};
    if (n == 0) return {0, Eof()};
    if (errno != EINTR) return {0, NewPathError("read", path_, errno)};
  }
}

}  // namespace qv::io
