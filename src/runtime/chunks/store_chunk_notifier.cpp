/*
 * Wraps a stored chunk's address and number in a notification and passes it to the store.
 */
#include "runtime/chunks/store_chunk_notifier.h"

#include "runtime/notify/chunk_notification.h"

namespace qv::chunks {

Error StoreChunkNotifier::Notify(const sync::Context& ctx, const storage::ChunkNotification& stored) {
  if (!store_) return Error::New("notifier is not initialized");
  // Declared as the base pointer on purpose: std::any remembers the exact type, and a pointer to
  // ChunkNotification inside it could not be taken out as a NotificationPtr.
  notify::NotificationPtr n =
      std::make_shared<const notify::ChunkNotification>(notify::NewChunkNotification(stored.Address, stored.Chunk));
  return store_->Notify(ctx, "messages", std::any(n));
}

bool StoreChunkNotifier::Match(const notify::NotificationPtr& n, const std::string& address) const {
  auto c = std::dynamic_pointer_cast<const notify::ChunkNotification>(n);
  return c && c->Address == address;
}

}  // namespace qv::chunks
