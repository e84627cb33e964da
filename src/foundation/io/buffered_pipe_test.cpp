#include "foundation/io/buffered_pipe.h"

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
  EXPECT_EQ(r.Read(buf).err, boom);
  EXPECT_EQ(w.Write("x").err, ErrClosedPipe());
}

TEST(BufferedPipe, ReaderCloseReleasesABlockedWriter) {
  auto [r, w] = BufferedPipe(4);
  IoResult res;
  std::thread writer([&, w = w]() mutable { res = w.Write("more than four bytes"); });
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

}  // namespace
}  // namespace qv::io
