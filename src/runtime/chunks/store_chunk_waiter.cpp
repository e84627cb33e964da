/*
 * Waits by a one-off subscription: subscribe with a matcher, receive once, unsubscribe.
 */
#include "runtime/chunks/store_chunk_waiter.h"

#include <thread>

#include "foundation/log/logger.h"
#include "runtime/notify/chunk_notification.h"

namespace qv::chunks {

StoreChunkWaiter::StoreChunkWaiter() : sleep_([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); }) {}

void StoreChunkWaiter::WaitForChunk(const sync::Context&, const storage::ChunkNotification& wanted) {
  if (!broadcaster_) {
    log::Default()->Error("waiter is not initialized");
    sleep_(wanted.Timeout);
    return;
  }
  // Copied into the matcher, so that the broadcaster's copy of it never refers to the caller's
  // object.
  const std::string address = wanted.Address;
  const std::uint64_t chunk = wanted.Chunk;
  sync::Channel<notify::NotificationPtr> ch =
      broadcaster_->SubscribeOne(notify::kChunkNotificationType, [address, chunk](const notify::NotificationPtr& n) {
        auto c = std::dynamic_pointer_cast<const notify::ChunkNotification>(n);
        return c && c->Address == address && c->Chunk >= chunk;
      });
  std::optional<notify::NotificationPtr> got;
  // The outcome is dropped, so the caller cannot tell an announcement from a time-out and must
  // look for the chunk itself.
  ch.RecvFor(got, wanted.Timeout);
  broadcaster_->Unsubscribe(ch);
}

}  // namespace qv::chunks
