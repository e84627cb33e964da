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

  // Why a write cannot go on, if it cannot.
  Error WriteRefused() const {
    if (writer_closed) return ErrClosedPipe();
    if (reader_closed) return rerr ? rerr : ErrClosedPipe();
    return Error();
  }

  // Waits for room to write into; an error when a write cannot go on.
  Error WaitForRoom(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      if (Error err = WriteRefused()) return err;
      if (count < ring.size()) return Error();
      writer_waits = true;
      writable.wait(lock);
      writer_waits = false;
    }
  }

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
    if (data.empty()) {
      r.err = p.WriteRefused();
      return r;
    }
    if ((r.err = p.WaitForRoom(lock))) return r;
    size_t room = p.ring.size() - p.count;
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

CopyResult BufferedPipeWriter::ReadFrom(Reader& src, uint64_t n) {
  auto& p = *s_;
  std::lock_guard<std::mutex> serial(p.write_mu);
  std::unique_lock<std::mutex> lock(p.mu);
  CopyResult out;
  while (out.n < n && !out.err) {
    if ((out.err = p.WaitForRoom(lock))) break;
    size_t tail = (p.head + p.count) % p.ring.size();
    size_t room = std::min(p.ring.size() - p.count, p.ring.size() - tail);
    std::span<char> into(p.ring.data() + tail, static_cast<size_t>(std::min<uint64_t>(room, n - out.n)));
    // Outside the lock, the reader takes what is already buffered meanwhile; it never touches the
    // free stretch, and write_mu keeps every other writer out of it.
    lock.unlock();
    IoResult r = src.Read(into);
    lock.lock();
    out.err = r.err;
    if (r.n == 0) continue;
    if (Error refused = p.WriteRefused()) {
      out.err = refused;
      break;
    }
    p.count += r.n;
    out.n += r.n;
    if (p.reader_waits && p.count >= p.ring.size() / 2) p.readable.notify_one();
  }
  if (p.reader_waits && p.count > 0) p.readable.notify_one();
  // A source that hands over its last bytes together with Eof() has still delivered them all.
  if (out.n == n && out.err.Is(Eof())) out.err = Error();
  return out;
}

void BufferedPipeWriter::CloseWithError(const Error& err) {
  s_->Close(s_->writer_closed, s_->werr, err ? err : Eof());
}

std::pair<BufferedPipeReader, BufferedPipeWriter> BufferedPipe(size_t capacity) {
  auto s = std::make_shared<detail::BufferedPipeState>(capacity);
  return {BufferedPipeReader(s), BufferedPipeWriter(s)};
}

}  // namespace qv::io
