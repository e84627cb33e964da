#include "foundation/io/stream.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace qv::io {
namespace {

constexpr size_t kCopyBuffer = 32 * 1024;  // Go's io.Copy buffer

// One copy loop for Copy and CopyN; limit is the most to copy (UINT64_MAX for no limit).
CopyResult CopyUpTo(Writer& dst, Reader& src, uint64_t limit, std::span<char> buf) {
  CopyResult out;
  while (out.n < limit) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), limit - out.n));
    IoResult r = src.Read(std::span<char>(buf.data(), want));
    if (r.n > 0) {
      IoResult w = dst.Write(std::string_view(buf.data(), r.n));
      out.n += w.n;
      if (w.err) {
        out.err = w.err;
        return out;
      }
      if (w.n != r.n) {
        out.err = Error::New("short write");
        return out;
      }
    }
    if (r.err) {
      out.err = r.err;
      return out;
    }
  }
  return out;
}

}  // namespace

const Error& Eof() {
  // Never destroyed: threads the process still runs while it ends may hand it out.
  static const Error* e = new Error(Error::New("EOF"));
  return *e;
}

const Error& ErrUnexpectedEof() {
  // Never destroyed: threads the process still runs while it ends may hand it out.
  static const Error* e = new Error(Error::New("unexpected EOF"));
  return *e;
}

CopyResult Copy(Writer& dst, Reader& src) {
  std::array<char, kCopyBuffer> buf;
  return CopyBuffer(dst, src, buf);
}

CopyResult CopyBuffer(Writer& dst, Reader& src, std::span<char> buf) {
  CopyResult r = CopyUpTo(dst, src, UINT64_MAX, buf);
  if (r.err.Is(Eof())) r.err = Error();
  return r;
}

CopyResult CopyN(Writer& dst, Reader& src, uint64_t n) {
  std::array<char, kCopyBuffer> buf;
  return CopyNBuffer(dst, src, n, buf);
}

CopyResult CopyNBuffer(Writer& dst, Reader& src, uint64_t n, std::span<char> buf) {
  CopyResult r = CopyUpTo(dst, src, n, buf);
  // A source that hands over its last bytes together with Eof() has still delivered them all.
  if (r.n == n && r.err.Is(Eof())) r.err = Error();
  return r;
}

Result<std::string> ReadAll(Reader& src) {
  std::string out;
  StringWriter w(out);
  CopyResult r = Copy(w, src);
  if (r.err) return r.err;
  return out;
}

IoResult StringReader::Read(std::span<char> buf) {
  if (data_.empty()) return {0, Eof()};
  size_t n = std::min(buf.size(), data_.size());
  std::memcpy(buf.data(), data_.data(), n);
  data_.remove_prefix(n);
  return {n, Error()};
}

}  // namespace qv::io
