// An in-memory pipe with a buffer of its own, for bulk data between two tasks: a write returns once its
// bytes are buffered, so the two ends meet only when the buffer fills or runs dry, not once per write.
// Closing works as in Pipe: either end can close with an error the other end sees.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::io {

namespace detail {
struct BufferedPipeState;
}

// The reading end; copies share it.
class BufferedPipeReader : public Reader {
 public:
  // Waits for buffered bytes and takes up to buf.size() of them. After the writer closed without an
  // error: the bytes still buffered, then Eof(). After it closed with an error: that error at once,
  // whatever is buffered. After this end closed: ErrClosedPipe().
  IoResult Read(std::span<char> buf) override;
  void Close() { CloseWithError(Error()); }
  // Later writes fail with err (ErrClosedPipe() when none). The first close of either end counts.
  void CloseWithError(const Error& err);

 private:
  friend std::pair<BufferedPipeReader, class BufferedPipeWriter> BufferedPipe(size_t capacity);
  explicit BufferedPipeReader(std::shared_ptr<detail::BufferedPipeState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::BufferedPipeState> s_;
};

// The writing end; copies share it, and concurrent writes are serialised.
class BufferedPipeWriter : public Writer {
 public:
  // Blocks only while the buffer is full. After the reader closed: its error, or ErrClosedPipe().
  IoResult Write(std::string_view data) override;
  // Reads up to n bytes of src straight into the buffer, as room frees up, sparing the copy through a
  // buffer of the caller's. CopyN's rules: a source that ends first gives Eof() with the bytes so far;
  // src's error, or a closed end's as in Write, stops it. A waiting reader is woken once half the
  // buffer is full or the copy ends, so a stretch of free room left at the ring's end is not sent
  // on its own.
  CopyResult ReadFrom(Reader& src, uint64_t n);
  // Readers see Eof() once they have taken what is buffered.
  void Close() { CloseWithError(Error()); }
  // Readers see err at once (Eof() when none, after the buffered bytes).
  void CloseWithError(const Error& err);

 private:
  friend std::pair<BufferedPipeReader, BufferedPipeWriter> BufferedPipe(size_t capacity);
  explicit BufferedPipeWriter(std::shared_ptr<detail::BufferedPipeState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::BufferedPipeState> s_;
};

// A pipe that buffers up to capacity bytes (at least one).
std::pair<BufferedPipeReader, BufferedPipeWriter> BufferedPipe(size_t capacity);

}  // namespace qv::io
