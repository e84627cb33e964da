#include "foundation/io/buffered_pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/io/pipe.h"

namespace qv::io {
namespace detail {

// A ring buffer under one lock. Each side waits on its own condition and is woken only while it
// actually waits, so a steady stream costs a wake-up per buffer-full rather than per write.
struct BufferedPipeState {
  explicit BufferedPipeState(size_t capacity) : ring(std::max<size_t>(capacity, 1)) {}

  std::mutex write_mu;  // one write at a time, so its pieces stay together
  std::mutex mu;
  std::condition_variable readable, writable;
  bool reader_waits = false, writer_waits = false;
  std::vector<char> ring;
  size_t head = 0;  // next byte to read
  size_t count = 0;
  bool reader_closed = false, writer_closed = false;
  Error rerr, werr;  // the close errors, each set once

  void Close(bool& closed, Error& mine, Error err) {
    std::lock_guard<std::mutex> lock(mu);
    if (!mine) mine = std::move(err);
    closed = true;
    readable.notify_all();
    writable.notify_all();
  }
};

}  // namespace detail

IoResult BufferedPipeReader::Read(std::span<char> buf) {
  auto& p = *s_;
  std::unique_lock<std::mutex> lock(p.mu);
  for (;;) {
    if (p.reader_closed) return {0, ErrClosedPipe()};
    // A failed writer ends the stream at once; a finished one after its last bytes.
    if (p.writer_closed && !p.werr.Is(Eof())) return {0, p.werr};
    if (p.count > 0 || p.writer_closed) break;
    p.reader_waits = true;
    p.readable.wait(lock);
    p.reader_waits = false;
  }
  if (p.count == 0) return {0, Eof()};
  if (buf.empty()) return {0, Error()};
  size_t n = std::min(buf.size(), p.count);
  size_t first = std::min(n, p.ring.size() - p.head);
  std::memcpy(buf.data(), p.ring.data() + p.head, first);
  std::memcpy(buf.data() + first, p.ring.data(), n - first);
  p.head = (p.head + n) % p.ring.size();
  p.count -= n;
  if (p.writer_waits) p.writable.notify_one();
  return {n, Error()};
}

void BufferedPipeReader::CloseWithError(const Error& err) {
  s_->Close(s_->reader_closed, s_->rerr, err ? err : ErrClosedPipe());
}

IoResult BufferedPipeWriter::Write(std::string_view data) {
  auto& p = *s_;
  std::lock_guard<std::mutex> serial(p.write_mu);
  std::unique_lock<std::mutex> lock(p.mu);
  IoResult r;
  for (;;) {
    if (p.writer_closed) {
      r.err = ErrClosedPipe();
      return r;
    }
    if (p.reader_closed) {
      r.err = p.rerr ? p.rerr : ErrClosedPipe();
      return r;
    }
    if (data.empty()) return r;
    size_t room = p.ring.size() - p.count;
    if (room == 0) {
      p.writer_waits = true;
      p.writable.wait(lock);
      p.writer_waits = false;
      continue;
    }
    size_t n = std::min(room, data.size());
    size_t tail = (p.head + p.count) % p.ring.size();
    size_t first = std::min(n, p.ring.size() - tail);
    std::memcpy(p.ring.data() + tail, data.data(), first);
    std::memcpy(p.ring.data(), data.data() + first, n - first);
    p.count += n;
    r.n += n;
    data.remove_prefix(n);
    if (p.reader_waits) p.readable.notify_one();
  }
}

void BufferedPipeWriter::CloseWithError(const Error& err) {
  s_->Close(s_->writer_closed, s_->werr, err ? err : Eof());
}

std::pair<BufferedPipeReader, BufferedPipeWriter> BufferedPipe(size_t capacity) {
  auto s = std::make_shared<detail::BufferedPipeState>(capacity);
  return {BufferedPipeReader(s), BufferedPipeWriter(s)};
}

}  // namespace qv::io
