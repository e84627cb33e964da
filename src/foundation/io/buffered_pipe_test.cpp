/*
 * Exercises BufferedPipe through both ways of filling it, Write and ReadFrom, and through closes
 * from either end. Drain plays the reader, ChunkedSource the source of a copy. Where a writer may
 * have to wait for room, one end runs on a thread of its own. What such a thread fills in is
 * checked only after its join, and a draining reader ends only once the writer is closed, so
 * Close() comes before join().
 */
#include "foundation/io/buffered_pipe.h"

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/io/pipe.h"

namespace qv::io {
namespace {

// Reads r to its end in reads of at most chunk bytes; err gets the error that ended it (none for Eof).
std::string Drain(BufferedPipeReader r, Error* err, size_t chunk) {
  std::string out;
  StringWriter w(out);
  std::string buf(chunk, '\0');
  *err = CopyBuffer(w, r, buf).err;
  return out;
}

TEST(BufferedPipe, WritesWithinTheBufferReturnWithoutAReader) {
  auto [r, w] = BufferedPipe(8);
  EXPECT_EQ(w.Write("abc").n, 3u);
  EXPECT_EQ(w.Write("defgh").n, 5u);
  w.Close();
  Error err;
  EXPECT_EQ(Drain(r, &err, 3), "abcdefgh");  // buffered bytes outlive a clean close
  EXPECT_FALSE(err);
}

TEST(BufferedPipe, LargeWritesWrapAroundTheRingInOrder) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
  Error read_err;
  std::string got;
  for (size_t chunk : {1u, 5u, 64u}) {
    // The ring's 7 bytes do not divide the 333 of a write, so pieces start at shifting places and
    // are split at the ring's end: the first write puts in 47 whole rings and 4 bytes, and the
    // next starts at index 4.
    auto [r2, w2] = BufferedPipe(7);
    std::thread reader([&, r2 = r2, chunk]() mutable { got = Drain(r2, &read_err, chunk); });
    for (size_t off = 0; off < data.size(); off += 333) EXPECT_FALSE(w2.Write(data.substr(off, 333)).err);
    w2.Close();
    reader.join();
    EXPECT_EQ(got, data) << chunk;
    EXPECT_FALSE(read_err);
  }
}

TEST(BufferedPipe, WriterErrorEndsTheStreamAtOnce) {
  auto [r, w] = BufferedPipe(16);
  ASSERT_FALSE(w.Write("unsent").err);
  Error boom = Error::New("open a.tar.gz: no such file or directory");
  w.CloseWithError(boom);
  char buf[16];
  // The six buffered bytes are passed over: Read looks at the writer's error before the count.
  EXPECT_EQ(r.Read(buf).err, boom);
  EXPECT_EQ(w.Write("x").err, ErrClosedPipe());
}

TEST(BufferedPipe, ReaderCloseReleasesABlockedWriter) {
  auto [r, w] = BufferedPipe(4);
  IoResult res;
  std::thread writer([&, w = w]() mutable { res = w.Write("more than four bytes"); });
  // Nothing is read before the join, so only the close can end a wait for room; it has to notify
  // the writer's condition too.
  r.CloseWithError(Error());
  writer.join();
  EXPECT_LE(res.n, 4u);  // what fitted before the close, if the writer came first
  EXPECT_EQ(res.err, ErrClosedPipe());
  char buf[4];
  EXPECT_EQ(r.Read(buf).err, ErrClosedPipe());
  Error gone = Error::New("request ended");
  auto [r2, w2] = BufferedPipe(4);
  r2.CloseWithError(gone);
  EXPECT_EQ(w2.Write("x").err, gone);
}

// Hands out data in reads of at most chunk bytes, then fails with err (Eof() when none).
class ChunkedSource final : public Reader {
 public:
  ChunkedSource(std::string data, size_t chunk, Error err) : data_(std::move(data)), chunk_(chunk), err_(err) {}
  // The end comes in a read of its own after the last bytes, so a copy that has its n bytes by
  // then never sees it.
  IoResult Read(std::span<char> buf) override {
    if (data_.empty()) return {0, err_ ? err_ : Eof()};
    size_t n = std::min({buf.size(), chunk_, data_.size()});
    std::copy_n(data_.data(), n, buf.data());
    data_.erase(0, n);
    return {n, Error()};
  }

 private:
  std::string data_;
  size_t chunk_;
  Error err_;
};

TEST(BufferedPipe, ReadFromFillsTheRingInOrderAndStopsAtTheCount) {
  std::string data;
  for (int i = 0; i < 5000; ++i) data += static_cast<char>('a' + i % 26);
  const Error broken = Error::New("read big.tar.gz: input/output error");
  // In the row of 4096 and 1000, four reads bring the tail to 4000, the fifth is offered only the
  // 96 bytes up to the ring's end, and the remaining 904 go in from index 0.
  struct Case {
    size_t capacity, chunk;
    uint64_t n;
    size_t available;  // bytes the source has
    Error source_end;
    uint64_t want_n;
    Error want_err;
  } cases[] = {
      {7, 1, 5000, 5000, Error(), 5000, Error()},
      {7, 5, 5000, 5000, Error(), 5000, Error()},
      {7, 64, 5000, 5000, Error(), 5000, Error()},
      {4096, 1000, 5000, 5000, Error(), 5000, Error()},
      {7, 64, 3000, 5000, Error(), 3000, Error()},  // stops at n with the source not done
      {7, 64, 5000, 4000, Error(), 4000, Eof()},    // a source that ends first
      {7, 64, 5000, 4000, broken, 4000, broken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << " chunk " << c.chunk << " n " << c.n
                                    << " available " << c.available);
    auto [r, w] = BufferedPipe(c.capacity);
    Error read_err;
    std::string got;
    std::thread reader([&, r = r]() mutable { got = Drain(r, &read_err, 64); });
    ChunkedSource src(data.substr(0, c.available), c.chunk, c.source_end);
    CopyResult res = w.ReadFrom(src, c.n);
    // A plain close even after a failed copy: ReadFrom returns the source's error to its caller
    // and does not pass it to the reader, so read_err stays empty in the broken rows too.
    w.Close();
    reader.join();
    EXPECT_EQ(res.n, c.want_n);
    EXPECT_EQ(res.err, c.want_err) << res.err.Message();
    EXPECT_EQ(got, data.substr(0, c.want_n));
    EXPECT_FALSE(read_err);
  }
}

TEST(BufferedPipe, ReadFromStopsWhenAnEndIsClosed) {
  Error gone = Error::New("request ended");
  auto [r, w] = BufferedPipe(4);
  r.CloseWithError(gone);
  ChunkedSource src("abcdef", 6, Error());
  CopyResult res = w.ReadFrom(src, 6);
  // WaitForRoom refuses before src is read, hence no bytes.
  EXPECT_EQ(res.n, 0u);
  EXPECT_EQ(res.err, gone);

  // A reader that leaves while the writer waits for room releases it.
  auto [r2, w2] = BufferedPipe(4);
  CopyResult blocked;
  std::thread writer([&, w2 = w2]() mutable {
    ChunkedSource big(std::string(64, 'x'), 64, Error());
    blocked = w2.ReadFrom(big, 64);
  });
  r2.CloseWithError(Error());
  writer.join();
  EXPECT_LE(blocked.n, 4u);
  EXPECT_EQ(blocked.err, ErrClosedPipe());

  auto [r3, w3] = BufferedPipe(4);
  w3.Close();
  ChunkedSource more("ab", 2, Error());
  EXPECT_EQ(w3.ReadFrom(more, 2).err, ErrClosedPipe());
}

}  // namespace
}  // namespace qv::io
