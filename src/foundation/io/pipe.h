// A synchronous in-memory pipe with Go's io.Pipe semantics: a write blocks until readers have taken
// all of it, nothing is buffered, and either end can close the pipe with an error the other end sees.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <utility>

#include "foundation/errors.h"
#include "foundation/io/stream.h"

namespace qv::io {

// "io: read/write on closed pipe": an operation on an end that was itself closed.
const Error& ErrClosedPipe();

namespace detail {
struct PipeState;
}

// The reading end; copies share it.
class PipeReader : public Reader {
 public:
  // Waits for a writer and takes up to buf.size() bytes of its data. After the writer closed: its
  // error, or Eof(). After this end closed: ErrClosedPipe().
  IoResult Read(std::span<char> buf) override;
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
class PipeWriter : public Writer {
 public:
  // Blocks until readers took all of data or the pipe was closed. After the reader closed: its error,
  // or ErrClosedPipe(). After this end closed: ErrClosedPipe().
  IoResult Write(std::string_view data) override;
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
