// The byte-stream interfaces that files, pipes and stored assets share, with Go's io semantics: a read
// may return fewer bytes than asked and reports the end of the data as Eof(); a write either takes
// everything or fails. Copy and CopyN move data between them through one fixed buffer, CopyBuffer
// through the caller's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::io {

// "EOF": a read found no more data.
const Error& Eof();
// "unexpected EOF": the data ended before a read of a fixed length was satisfied.
const Error& ErrUnexpectedEof();

// Bytes moved by a read or write, with the error that ended it (a write may be partial and failed).
struct IoResult {
  size_t n = 0;
  Error err;
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Up to buf.size() bytes; n > 0 may come with an error. Eof() once the data is exhausted.
  virtual IoResult Read(std::span<char> buf) = 0;
};

class Writer {
 public:
  virtual ~Writer() = default;
  // All of data, or an error saying why fewer bytes were taken.
  virtual IoResult Write(std::string_view data) = 0;
};

// A reader that holds something to release; the owner closes it once.
class ReadCloser : public Reader {
 public:
  virtual Error Close() = 0;
};

struct CopyResult {
  uint64_t n = 0;
  Error err;  // no error when the source ended with Eof()
};

// Copies src to dst until src ends; Eof() is success.
CopyResult Copy(Writer& dst, Reader& src);
// Copy through the caller's buffer (not empty), for streams that move data in blocks of another size.
CopyResult CopyBuffer(Writer& dst, Reader& src, std::span<char> buf);
// Copies exactly n bytes; a source that ends first gives Eof() with the bytes copied so far.
CopyResult CopyN(Writer& dst, Reader& src, uint64_t n);
// CopyN through the caller's buffer (not empty).
CopyResult CopyNBuffer(Writer& dst, Reader& src, uint64_t n, std::span<char> buf);
// Reads src to its end. Only for data whose size the program itself bounds (metadata, not assets).
Result<std::string> ReadAll(Reader& src);

// A writer that appends to a string the caller owns; never fails.
class StringWriter : public Writer {
 public:
  explicit StringWriter(std::string& out) : out_(out) {}
  IoResult Write(std::string_view data) override {
    out_.append(data);
    return {data.size(), Error()};
  }

 private:
  std::string& out_;
};

// A reader over bytes the caller keeps alive.
class StringReader : public Reader {
 public:
  explicit StringReader(std::string_view data) : data_(data) {}
  IoResult Read(std::span<char> buf) override;

 private:
  std::string_view data_;
};

}  // namespace qv::io
