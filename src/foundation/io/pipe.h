// A synchronous in-memory pipe with Go's io.Pipe semantics: a write blocks until readers have taken
// all of it, nothing is buffered, and either end can close the pipe with an error the other end sees.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/errors.h"

namespace qv::io {

// "EOF": the reader's error once the writer closed without an error.
const Error& Eof();
// "io: read/write on closed pipe": an operation on an end that was itself closed.
const Error& ErrClosedPipe();

// Bytes moved by a read or write, with the error that ended it (a write may be partial and failed).
struct IoResult {
  size_t n = 0;
  Error err;
};

namespace detail {
struct PipeState;
}

// The reading end; copies share it.
class PipeReader {
 public:
  // Waits for a writer and takes up to buf.size() bytes of its data. After the writer closed: its
  // error, or Eof(). After this end closed: ErrClosedPipe().
  IoResult Read(std::span<char> buf);
  // Later writes fail with ErrClosedPipe().
  void Close() { CloseWithError(Error()); }
  // Later writes fail with err (ErrClosedPipe() when none). The first close of either end counts.
  void CloseWithError(const Error& err);

 private:
  friend std::pair<PipeReader, class PipeWriter> Pipe();
  explicit PipeReader(std::shared_ptr<detail::PipeState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::PipeState> s_;
};

// The writing end; copies share it. Concurrent writes are serialised, each one handed over whole.
class PipeWriter {
 public:
  // Blocks until readers took all of data or the pipe was closed. After the reader closed: its error,
  // or ErrClosedPipe(). After this end closed: ErrClosedPipe().
  IoResult Write(std::string_view data);
  // Readers then see Eof().
  void Close() { CloseWithError(Error()); }
  // Readers then see err (Eof() when none).
  void CloseWithError(const Error& err);

 private:
  friend std::pair<PipeReader, PipeWriter> Pipe();
  explicit PipeWriter(std::shared_ptr<detail::PipeState> s) : s_(std::move(s)) {}
  std::shared_ptr<detail::PipeState> s_;
};

std::pair<PipeReader, PipeWriter> Pipe();

}  // namespace qv::io
