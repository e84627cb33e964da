// A file opened for reading as a stream, closed when the reader goes; its errors name the path as
// the operating system's do ("open PATH: ...", "read PATH: is a directory").
#pragma once

#include <memory>
#include <span>
#include <string>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "platform/files.h"

namespace qv::io {

// A reader over a file opened read-only, whose errors name the file's path.
class FileReader final : public Reader {
 public:
  // flags are added to reading (kNonBlock, say, to open a named pipe without waiting).
  static Result<std::unique_ptr<FileReader>> Open(const std::string& path,
                                                  platform::OpenFlags flags = platform::OpenFlags::kRead);
  ~FileReader() override;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  IoResult Read(std::span<char> buf) override;
  // Closes the file now, for callers that report a failed close ("close PATH: ..."); the reader
  // then holds no file, and a later Close or the destructor does nothing.
  Error Close();
  int fd() const { return fd_; }

 private:
  FileReader(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

}  // namespace qv::io
