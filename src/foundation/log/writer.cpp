#include "foundation/log/writer.h"
#include "platform/files.h"

#include <cerrno>

namespace qv::log {

Error FdWriter::Write(std::string_view data) {
  while (!data.empty()) {
    const Result<std::size_t> n = platform::Write(fd_, data.data(), data.size(), "");
    if (!n) {
      if (ErrnoOf(n.error()) == EINTR) continue;
      return n.error();
    }
    data.remove_prefix(*n);
  }
  return Error();
}

std::shared_ptr<Writer> Stdout() {
  static const auto w = std::make_shared<FdWriter>(1);
  return w;
}

std::shared_ptr<Writer> Stderr() {
  static const auto w = std::make_shared<FdWriter>(2);
  return w;
}

BufferedWriter::BufferedWriter(std::shared_ptr<Writer> dest, size_t size) : dest_(std::move(dest)), size_(size) {
  buf_.reserve(size_);
}

Error BufferedWriter::Write(std::string_view data) {
  if (err_) return err_;
  if (buf_.size() + data.size() > size_) {
    if (Error e = Flush()) return e;
    if (data.size() >= size_) {
      err_ = dest_->Write(data);
      return err_;
    }
  }
  buf_.append(data);
  return Error();
}

Error BufferedWriter::Flush() {
  if (err_) return err_;
  if (buf_.empty()) return Error();
  err_ = dest_->Write(buf_);
  if (!err_) buf_.clear();
  return err_;
}

}  // namespace qv::log
