#include "foundation/log/file_writer.h"
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace qv::log {
namespace {

class FileWriter : public Writer {
 public:
  explicit FileWriter(int fd) : fd_(fd), w_(fd) {}
  ~FileWriter() override { ::close(fd_); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  Error Write(std::string_view data) override { return w_.Write(data); }

 private:
  int fd_;
  FdWriter w_;
};

}  // namespace

Result<std::shared_ptr<Writer>> OpenLogFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | platform::kOpenFlags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NewPathError("open", path, errno);
  return std::shared_ptr<Writer>(std::make_shared<FileWriter>(fd));
}

}  // namespace qv::log
