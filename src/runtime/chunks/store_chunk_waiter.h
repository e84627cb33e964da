// The chunk waiter of chunked storage over the store's notification broadcaster: a reader waits for
// the announcement of a chunk (or a later one) of its asset, at most the notification's time-out.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "runtime/notify/broadcaster.h"
#include "foundation/storage/chunking.h"

namespace qv::chunks {

// Waits through the broadcaster given to Init; the sleeper is injectable so that tests do not wait.
class StoreChunkWaiter : public storage::ChunkWaiter {
 public:
  using Sleeper = std::function<void(std::chrono::nanoseconds)>;

  StoreChunkWaiter();
  explicit StoreChunkWaiter(Sleeper sleep) : sleep_(std::move(sleep)) {}

  void Init(std::shared_ptr<notify::Broadcaster> broadcaster) { broadcaster_ = std::move(broadcaster); }
  // The context is not watched: the wait ends with the announcement or the time-out.
  void WaitForChunk(const sync::Context& ctx, const storage::ChunkNotification& wanted) override;

 private:
  std::shared_ptr<notify::Broadcaster> broadcaster_;
  Sleeper sleep_;  // how an un-initialised waiter spends its time-out
};

}  // namespace qv::chunks
