// The block size that package uploads move their bytes in, end to end: file reads, the pipe between
// the writer task and the transport, and the transport's own send buffer all hold one block, so the
// two tasks meet about once per block instead of once per small copy. And the file an upload sends:
// a real file only, held to the file that was checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "foundation/errors.h"
#include "foundation/io/buffered_pipe.h"
#include "foundation/io/file_reader.h"
#include "foundation/io/stream.h"
#include "platform/file_status.h"
#include "platform/files.h"

namespace qv::client {

inline constexpr size_t kUploadBlock = 1024 * 1024;

// The pipe that joins an upload's writer task to its request body.
std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe();

// Copies exactly n bytes of src to dst in upload blocks: straight into the buffer of an upload pipe,
// otherwise through a buffer on the heap (the writer task's stack is small); a source that ends first
// gives Eof() with the bytes copied so far.
io::CopyResult CopyUploadBlocks(io::Writer& dst, io::Reader& src, uint64_t n);

// What tells one state of a file from another without reading it: which file it is (its identity), its
// size, and the times of its last content and status changes. A write in place moves the times even
// where it keeps the size. Two stamps are compared with platform::SameFileAndContent.
using FileStamp = platform::FileStatus;

// The stamp of the file at path now (following links), or stat's error.
Result<FileStamp> StampFile(const std::string& path);

// A file being sent as the content of an upload. It hands on exactly the bytes the file had when it
// was checked, and when they are all read the file must end there and carry the same stamp; until
// then the last block is held back, so that neither a form nor a body of announced length is ever
// completed with other bytes. Any difference fails the read with "file PATH changed while it was
// being sent".
class SentFile final : public io::Reader {
 public:
  // Opens path, refusing all but a regular file ("PATH is not a real file"): a named pipe or a
  // device is refused before it is opened (opening a pipe waits for a writer, a device has no
  // size), and a path swapped for one meanwhile after an open that cannot wait. The file must
  // still be `checked` when that is given (else it is the file as opened now).
  static Result<std::unique_ptr<SentFile>> Open(const std::string& path,
                                                const std::optional<FileStamp>& checked = std::nullopt);

  io::IoResult Read(std::span<char> buf) override;
  // The stamp that the file must keep: its size is the number of bytes sent.
  const FileStamp& Stamp() const { return stamp_; }
  // The failure of a file that is not the checked one any more.
  static Error Changed(const std::string& path);

 private:
  SentFile(std::unique_ptr<io::FileReader> file, std::string path, FileStamp stamp)
      : file_(std::move(file)), path_(std::move(path)), stamp_(stamp), left_(static_cast<uint64_t>(stamp.size)) {}
  // After the last byte: the file ends and keeps its stamp.
  Error CheckUnchanged();

  std::unique_ptr<io::FileReader> file_;
  std::string path_;
  FileStamp stamp_;
  uint64_t left_;
  bool ended_ = false;  // all sent, and the file checked unchanged
  Error failed_;
};

}  // namespace qv::client
