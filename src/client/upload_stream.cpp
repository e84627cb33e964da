#include "client/upload_stream.h"
#include "platform/files.h"

#include <cerrno>
#include <memory>

namespace qv::client {

std::pair<io::BufferedPipeReader, io::BufferedPipeWriter> UploadPipe() { return io::BufferedPipe(kUploadBlock); }

io::CopyResult CopyUploadBlocks(io::Writer& dst, io::Reader& src, uint64_t n) {
  // Into the upload pipe the file is read in place, one copy fewer per byte.
  if (auto* pipe = dynamic_cast<io::BufferedPipeWriter*>(&dst)) return pipe->ReadFrom(src, n);
  auto buf = std::make_unique_for_overwrite<char[]>(kUploadBlock);
  return io::CopyNBuffer(dst, src, n, std::span<char>(buf.get(), kUploadBlock));
}

Result<FileStamp> StampFile(const std::string& path) {
  FileStamp stamp;
  if (Error err = platform::Status(path, &stamp)) return err;
  return stamp;
}

Error SentFile::Changed(const std::string& path) { return Errorf("file {} changed while it was being sent", path); }

Result<std::unique_ptr<SentFile>> SentFile::Open(const std::string& path, const std::optional<FileStamp>& checked) {
  auto not_real = [&] { return Errorf("{} is not a real file", path); };
  platform::FileStatus st;
  // A path that cannot be read here is left to the open, which names the reason.
  if (!platform::Status(path, &st) && !st.regular()) return not_real();
  // For a regular file kNonBlock changes nothing; a pipe put in its place opens without a writer.
  Result<std::unique_ptr<io::FileReader>> file = io::FileReader::Open(path, platform::OpenFlags::kNonBlock);
  if (!file) return file.error();
  FileStamp now;
  if (Error err = platform::DescriptorStatus((*file)->fd(), &now, path)) return err;
  if (!now.regular()) return not_real();
  if (checked && !platform::SameFileAndContent(now, *checked)) return Changed(path);
  return std::unique_ptr<SentFile>(new SentFile(std::move(*file), path, now));
}

io::IoResult SentFile::Read(std::span<char> buf) {
  if (failed_) return {0, failed_};
  if (ended_) return {0, io::Eof()};
  size_t n = 0;
  if (left_ > 0) {
    if (buf.size() > left_) buf = buf.first(static_cast<size_t>(left_));
    io::IoResult r = file_->Read(buf);
    if (r.err && !r.err.Is(io::Eof())) return {0, failed_ = r.err};
    // Ended before its size.
    if (r.n == 0) return {0, failed_ = Changed(path_)};
    left_ -= r.n;
    if (left_ > 0) return {r.n, Error()};
    n = r.n;
  }
  if (Error err = CheckUnchanged()) return {0, failed_ = err};
  ended_ = true;
  return {n, n > 0 ? Error() : io::Eof()};
}

Error SentFile::CheckUnchanged() {
  char extra;
  io::IoResult more = file_->Read(std::span<char>(&extra, 1));
  if (more.err && !more.err.Is(io::Eof())) return more.err;
  if (more.n > 0) return Changed(path_);
  FileStamp now;
  if (Error err = platform::DescriptorStatus(file_->fd(), &now, path_)) return err;
  if (!platform::SameFileAndContent(now, stamp_)) return Changed(path_);
  return {};
}

}  // namespace qv::client
