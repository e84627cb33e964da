/*
 * Exercises the unbuffered Pipe from both ends: whole hand-over, closes with an error, and writes
 * from several threads. A write waits for readers or a close, so writer and reader run on
 * different threads unless the pipe is already closed, and what a thread fills in is checked after
 * its join.
 */
#include "foundation/io/pipe.h"

#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace qv::io {
namespace {

// Collects the bytes up to the error that ends the stream; a zero-byte read without an error does
// not end it.
std::string ReadAll(PipeReader r, Error* err, size_t chunk = 3) {
  std::string out;
  std::string buf(chunk, '\0');
  for (;;) {
    IoResult res = r.Read(buf);
    out.append(buf.data(), res.n);
    if (res.err) {
      *err = res.err;
      return out;
    }
  }
}

TEST(Pipe, WriteReturnsAfterReadersTookEverything) {
  auto [r, w] = Pipe();
  Error read_err;
  std::string got;
  std::thread reader([&, r = r]() mutable { got = ReadAll(r, &read_err); });
  IoResult res = w.Write("hello, pipe");
  EXPECT_EQ(res.n, 11u);
  EXPECT_FALSE(res.err);
  EXPECT_FALSE(w.Write("").err);  // handed over as a zero-byte read
  w.Close();
  reader.join();
  EXPECT_EQ(got, "hello, pipe");
  EXPECT_EQ(read_err, Eof());
}

TEST(Pipe, WriterCloseWithErrorReachesReader) {
  auto [r, w] = Pipe();
  Error boom = Error::New("upload failed");
  w.CloseWithError(boom);
  char buf[4];
  EXPECT_EQ(r.Read(buf).err, boom);
  w.CloseWithError(Error::New("second"));  // the first close counts
  EXPECT_EQ(r.Read(buf).err, boom);
  IoResult wr = w.Write("x");
  EXPECT_EQ(wr.err, ErrClosedPipe());
  EXPECT_EQ(wr.err.Message(), "io: read/write on closed pipe");
}

TEST(Pipe, ReaderCloseFailsBlockedAndLaterWrites) {
  auto [r, w] = Pipe();
  Error gone = Error::New("consumer gone");
  IoResult blocked;
  std::thread writer([&, w = w]() mutable { blocked = w.Write("abcdef"); });
  char buf[2];
  IoResult first = r.Read(buf);  // takes "ab" of the blocked write
  EXPECT_EQ(first.n, 2u);
  // The write still has "cdef" to hand over, and with no further read only the close can release
  // it.
  r.CloseWithError(gone);
  writer.join();
  EXPECT_EQ(blocked.n, 2u);  // partial, then the reader's error
  EXPECT_EQ(blocked.err, gone);
  EXPECT_EQ(w.Write("x").err, gone);
  EXPECT_EQ(r.Read(buf).err, ErrClosedPipe());  // reading our own closed end

  auto [r2, w2] = Pipe();
  r2.Close();
  EXPECT_EQ(w2.Write("x").err, ErrClosedPipe());
}

TEST(Pipe, ConcurrentWritesStayWhole) {
  auto [r, w] = Pipe();
  std::thread a([w = w]() mutable { w.Write("aaaaaaaa"); });
  std::thread b([w = w]() mutable { w.Write("bbbbbbbb"); });
  // Closes only after both writes are done, since a close would cut them short; the main thread
  // has to read meanwhile, or the writes would never return.
  std::thread closer([&, w = w]() mutable {
    a.join();
    b.join();
    w.Close();
  });
  Error err;
  std::string got = ReadAll(r, &err);
  closer.join();
  EXPECT_TRUE(got == "aaaaaaaabbbbbbbb" || got == "bbbbbbbbaaaaaaaa") << got;
  EXPECT_EQ(err, Eof());
}

}  // namespace
}  // namespace qv::io
