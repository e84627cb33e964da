// A producer: a function that writes into one end of a pipe on a thread of its own while its owner
// reads the other end, the one form every streamed body made by a second task takes. It owns the
// thread and joins it on every way out, carries the producer's error to the reader, and cancels the
// producer's context when its owner goes without waiting for it.
#pragma once

#include <functional>
#include <thread>
#include <utility>

#include "foundation/errors.h"
#include "foundation/sync/context.h"

namespace qv::io {

// PipeReaderT and PipeWriterT are the two ends of a pipe (io::Pipe, io::BufferedPipe): copies share
// the pipe, and CloseWithError of either end fails what the other end does next.
template <class PipeReaderT, class PipeWriterT>
class Producer {
 public:
  // Writes the data into the writer; its error ends the data for the reader (where the reader would
  // otherwise see the end), and none ends it as a whole.
  using Produce = std::function<Error(const sync::Context&, PipeWriterT&)>;

  Producer(const sync::Context& parent, std::pair<PipeReaderT, PipeWriterT> pipe, Produce produce)
      : reader_(std::move(pipe.first)) {
    auto [ctx, cancel] = sync::WithCancel(parent);
    cancel_ = std::move(cancel);
    thread_ = std::thread([this, ctx = std::move(ctx), writer = std::move(pipe.second),
                           produce = std::move(produce)]() mutable {
      Error err = produce(ctx, writer);
      writer.CloseWithError(err);
      error_ = std::move(err);  // read by Finish after the join
    });
  }
  // Without Finish (its owner left early): cancels the producer, stops its writes and joins it.
  ~Producer() {
    cancel_();
    IgnoreError(Finish(), "the owner that left has no use for the producer's outcome");
  }
  Producer(const Producer&) = delete;
  Producer& operator=(const Producer&) = delete;

  // The reading end, for the consumer of the data.
  PipeReaderT& reader() { return reader_; }

  // Ends the reading (the producer's later writes fail with why, or the pipe's closed error), waits
  // for the producer and returns its error. Once called, later calls return the same.
  Error Finish(const Error& why = Error()) {
    if (thread_.joinable()) {
      reader_.CloseWithError(why);
      thread_.join();
      cancel_();
    }
    return error_;
  }

 private:
  PipeReaderT reader_;
  sync::CancelFunc cancel_;
  Error error_;
  std::thread thread_;  // last: started once the rest is in place
};

}  // namespace qv::io
