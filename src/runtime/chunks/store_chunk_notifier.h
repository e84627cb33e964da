// The chunk notifier of chunked storage over the store: each stored chunk is announced on the
// store's "messages" channel as a chunk notification.
#pragma once

#include <any>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "runtime/notify/notification.h"
#include "foundation/storage/chunking.h"

namespace qv::chunks {

// The one operation of the server's store that the notifier calls. The payload carries a
// notify::NotificationPtr, the form listeners and broadcasters recognise.
class NotifyingStore {
 public:
  virtual ~NotifyingStore() = default;
  virtual Error Notify(const sync::Context& ctx, const std::string& channel, const std::any& payload) = 0;
};

// Announces each stored chunk through the store given to Init.
class StoreChunkNotifier : public storage::ChunkNotifier {
 public:
  void Init(std::shared_ptr<NotifyingStore> store) { store_ = std::move(store); }
  // Without a store: "notifier is not initialized".
  Error Notify(const sync::Context& ctx, const storage::ChunkNotification& stored) override;
  // A chunk notification of the address, whatever its chunk number.
  bool Match(const notify::NotificationPtr& n, const std::string& address) const;

 private:
  std::shared_ptr<NotifyingStore> store_;
};

}  // namespace qv::chunks
