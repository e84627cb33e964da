// Destinations of log output: a writer of bytes, a writer over a file descriptor, and a buffered
// writer that gathers the pieces of a line and hands them on at Flush.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::log {

// Why a log line that cannot be written is let go: the log is where failures are told, so there is
// nowhere left to tell this one, and the work it describes goes on.
inline constexpr std::string_view kUnwritableLog = "a log that cannot be written has nowhere to report to";

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of data or fails.
  virtual Error Write(std::string_view data) = 0;
};

// Writes to a file descriptor it does not own (standard output is 1); retries short writes.
class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Error Write(std::string_view data) override;

 private:
  int fd_;
};

std::shared_ptr<Writer> Stdout();
std::shared_ptr<Writer> Stderr();

// Gathers writes in a buffer of a fixed size; a write that does not fit flushes first, and one larger
// than the buffer goes straight through. Not synchronised: its user holds a lock.
class BufferedWriter : public Writer {
 public:
  BufferedWriter(std::shared_ptr<Writer> dest, size_t size);
  Error Write(std::string_view data) override;
  // Hands the gathered bytes on. After a failed write or flush the error sticks, as with Go's bufio.
  Error Flush();
  size_t Size() const { return size_; }
  size_t Buffered() const { return buf_.size(); }

 private:
  std::shared_ptr<Writer> dest_;
  size_t size_;
  std::string buf_;
  Error err_;
};

}  // namespace qv::log
