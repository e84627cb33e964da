// The notification that one chunk of a chunked asset is now stored: the store publishes one per chunk
// and waiters for that chunk match on the address and chunk number.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/json/record.h"
#include "runtime/notify/notification.h"

namespace qv::notify {

// The kind of a chunk notification.
inline constexpr std::uint8_t kChunkNotificationType = 5;

// One chunk's announcement: the generic GUID and kind, the asset's address and the chunk number.
struct ChunkNotification : notify::Notification {
  notify::GenericNotification GenericNotification;  // promoted, as its JSON fields are
  std::string Address;
  std::uint64_t Chunk = 0;

  std::string Guid() const override { return GenericNotification.Guid(); }
  std::uint8_t Type() const override { return GenericNotification.Type(); }

  QV_RECORD(ChunkNotification,
            QV_EMBED(GenericNotification),
            QV_FIELD(Address, "", ""),
            QV_FIELD(Chunk, "", ""))
};

// A chunk notification with a new random GUID, kind 5, the address and the chunk number.
ChunkNotification NewChunkNotification(std::string address, std::uint64_t chunk);

}  // namespace qv::notify
