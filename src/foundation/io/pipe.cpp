#include "foundation/io/pipe.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace qv::io {

const Error& ErrClosedPipe() {
  // Never destroyed: threads the process still runs while it ends may hand it out.
  static const Error* e = new Error(Error::New("io: read/write on closed pipe"));
  return *e;
}

namespace detail {

struct PipeState {
  std::mutex write_mu;  // one write at a time, so its pieces reach readers in order
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;  // either end closed
  Error rerr, werr;   // the close errors of the reader and the writer, each set once
  // The offer of the current write: readers take from it while it is open.
  const char* data = nullptr;
  size_t len = 0;
  bool offered = false;
  bool taken = false;
  size_t took = 0;

  // Which error a reader sees once the pipe is done.
  Error ReadCloseError() const { return !rerr && werr ? werr : ErrClosedPipe(); }
  Error WriteCloseError() const { return !werr && rerr ? rerr : ErrClosedPipe(); }

  void Close(Error& mine, Error err) {
    std::lock_guard<std::mutex> lock(mu);
    if (!mine) mine = std::move(err);
    done = true;
    cv.notify_all();
  }
};

}  // namespace detail

IoResult PipeReader::Read(std::span<char> buf) {
  auto& p = *s_;
  std::unique_lock<std::mutex> lock(p.mu);
  p.cv.wait(lock, [&] { return p.done || (p.offered && !p.taken); });
  if (p.done) return {0, p.ReadCloseError()};
  size_t n = std::min(buf.size(), p.len);
  if (n > 0) std::memcpy(buf.data(), p.data, n);
  p.took = n;
  p.taken = true;
  p.cv.notify_all();
  return {n, Error()};
}

void PipeReader::CloseWithError(const Error& err) { s_->Close(s_->rerr, err ? err : ErrClosedPipe()); }

IoResult PipeWriter::Write(std::string_view data) {
  auto& p = *s_;
  {
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.done) return {0, p.WriteCloseError()};
  }
  std::lock_guard<std::mutex> serial(p.write_mu);
  std::unique_lock<std::mutex> lock(p.mu);
  IoResult r;
  // An empty write is still handed over once, as a read of zero bytes.
  bool once = true;
  while (once || !data.empty()) {
    once = false;
    if (p.done) {
      r.err = p.WriteCloseError();
      return r;
    }
    p.data = data.data();
    p.len = data.size();
    p.offered = true;
    p.taken = false;
    p.cv.notify_all();
    p.cv.wait(lock, [&] { return p.done || p.taken; });
    p.offered = false;
    if (!p.taken) {
      r.err = p.WriteCloseError();
      return r;
    }
    r.n += p.took;
    data.remove_prefix(p.took);
  }
  return r;
}

void PipeWriter::CloseWithError(const Error& err) { s_->Close(s_->werr, err ? err : Eof()); }

std::pair<PipeReader, PipeWriter> Pipe() {
  auto s = std::make_shared<detail::PipeState>();
  return {PipeReader(s), PipeWriter(s)};
}

}  // namespace qv::io
