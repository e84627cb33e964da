// Notifications: values the store announces on named channels, each with a GUID text and an 8-bit kind.
// GenericNotification carries those two and is embedded by every concrete notification.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/json/record.h"

namespace qv::notify {

class Notification {
 public:
  virtual ~Notification() = default;
  virtual std::string Guid() const = 0;
  virtual std::uint8_t Type() const = 0;
};

// How a notification travels: through channels, and as the untyped value handed to a provider's
// Notify. A value of any other type is not a notification.
using NotificationPtr = std::shared_ptr<const Notification>;

// The GUID and kind that every notification carries, and a notification of its own when no more is
// known of it.
struct GenericNotification : Notification {
  std::string NotifyGuid;
  std::uint8_t NotifyType = 0;

  std::string Guid() const override { return NotifyGuid; }
  std::uint8_t Type() const override { return NotifyType; }

  QV_RECORD(GenericNotification,
            QV_FIELD(NotifyGuid, "", ""),
            QV_FIELD(NotifyType, "", ""))
};

// A new random version-4 UUID in its 36-character lower-case text. A failing random source leaves the
// process nothing sound to do, so it ends the process.
std::string NewGuidText();

}  // namespace qv::notify
