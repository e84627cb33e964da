#include "foundation/log/file_writer.h"
#include "platform/files.h"

#include <cerrno>

namespace qv::log {

using platform::OpenFlags;
namespace {

class FileWriter : public Writer {
 public:
  explicit FileWriter(int fd) : fd_(fd), w_(fd) {}
  ~FileWriter() override { IgnoreError(platform::Close(fd_, "log"), "a log has no one to report to"); }
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  Error Write(std::string_view data) override { return w_.Write(data); }

 private:
  int fd_;
  FdWriter w_;
};

}  // namespace

Result<std::shared_ptr<Writer>> OpenLogFile(const std::string& path) {
  Result<int> fd = platform::OpenFile(path, OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kAppend, 0644);
  while (!fd && ErrnoOf(fd.error()) == EINTR)
    fd = platform::OpenFile(path, OpenFlags::kWrite | OpenFlags::kCreate | OpenFlags::kAppend, 0644);
  if (!fd) return fd.error();
  return std::shared_ptr<Writer>(std::make_shared<FileWriter>(*fd));
}

}  // namespace qv::log
