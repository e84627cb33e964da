// Making chunk notifications.
#include "runtime/notifytypes/chunk_notification.h"

namespace qv::notifytypes {

ChunkNotification NewChunkNotification(std::string address, std::uint64_t chunk) {
  ChunkNotification n;
  n.GenericNotification.NotifyGuid = konotify::NewGuidText();
  n.GenericNotification.NotifyType = kChunkNotificationType;
  n.Address = std::move(address);
  n.Chunk = chunk;
  return n;
}

}  // namespace qv::notifytypes
