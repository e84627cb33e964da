#include "foundation/io/producer.h"

#include <atomic>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "foundation/io/buffered_pipe.h"
#include "foundation/io/pipe.h"

namespace qv::io {
namespace {

using PipeProducer = Producer<PipeReader, PipeWriter>;

std::string ReadAll(Reader& r, Error* err) {
  std::string out;
  std::string buf(4, '\0');
  for (;;) {
    IoResult res = r.Read(buf);
    out.append(buf.data(), res.n);
    if (res.err) {
      *err = res.err;
      return out;
    }
  }
}

// What the reader sees and what Finish reports, for a producer that ends well and one that fails
// after part of its data, over both kinds of pipe.
TEST(Producer, TheReaderSeesTheDataThenTheEndOrTheProducersError) {
  const Error broken = Error::New("source went away");
  struct Case {
    Error produced;
    Error read_end;  // what the reader meets after the data
  } cases[] = {{Error(), Eof()}, {broken, broken}};
  for (const Case& c : cases) {
    PipeProducer p(sync::Background(), Pipe(), [&](const sync::Context&, PipeWriter& w) {
      if (IoResult r = w.Write("hello, producer"); r.err) return r.err;
      return c.produced;
    });
    Error read_err;
    EXPECT_EQ(ReadAll(p.reader(), &read_err), "hello, producer");
    EXPECT_EQ(read_err, c.read_end);
    EXPECT_EQ(p.Finish(), c.produced);
    EXPECT_EQ(p.Finish(), c.produced);  // the same once more, with nothing left to join
  }
  // A buffered pipe whose writer fails drops what it still holds, so there the reader sees the data up
  // to where the failure overtook it.
  for (const Case& c : cases) {
    Producer<BufferedPipeReader, BufferedPipeWriter> buffered(
        sync::Background(), BufferedPipe(8), [&](const sync::Context&, BufferedPipeWriter& w) {
          if (IoResult r = w.Write("more than eight bytes"); r.err) return r.err;
          return c.produced;
        });
    Error read_err;
    const std::string read = ReadAll(buffered.reader(), &read_err);
    if (c.produced) {
      EXPECT_TRUE(std::string_view("more than eight bytes").starts_with(read)) << read;
    } else {
      EXPECT_EQ(read, "more than eight bytes");
    }
    EXPECT_EQ(read_err, c.read_end);
    EXPECT_EQ(buffered.Finish(), c.produced);
  }
}

// An owner that stops reading does not wait for a producer blocked on a write: the write fails with
// the owner's reason, and the producer is joined.
TEST(Producer, FinishingEarlyFailsTheProducersWrites) {
  const Error stopped = Error::New("upload refused");
  Error write_err;
  PipeProducer p(sync::Background(), Pipe(), [&](const sync::Context&, PipeWriter& w) {
    for (;;) {
      if (IoResult r = w.Write("endless"); r.err) {
        write_err = r.err;
        return r.err;
      }
    }
  });
  std::string first(3, '\0');
  EXPECT_EQ(p.reader().Read(first).n, 3u);
  EXPECT_EQ(p.Finish(stopped), stopped);
  EXPECT_EQ(write_err, stopped);
}

// An owner that leaves without Finish (an early return, an exception) cancels the producer's context
// and joins it, whether it waits on its context or on a write.
TEST(Producer, AnOwnerThatLeavesCancelsAndJoins) {
  std::atomic<bool> saw_cancel{false}, write_failed{false};
  {
    PipeProducer waiting(sync::Background(), Pipe(), [&](const sync::Context& ctx, PipeWriter&) {
      while (!ctx.WaitFor(std::chrono::milliseconds(50))) {
      }
      saw_cancel = true;
      return ctx.Err();
    });
    PipeProducer writing(sync::Background(), Pipe(), [&](const sync::Context&, PipeWriter& w) {
      IoResult r = w.Write("nobody reads this");
      write_failed = static_cast<bool>(r.err);
      return r.err;
    });
  }
  EXPECT_TRUE(saw_cancel);
  EXPECT_TRUE(write_failed);
}

}  // namespace
}  // namespace qv::io
