// The configuration's key holder: the key that secret settings are decrypted with, or none, and
// where it came from. The key itself is immutable and shared by pointer, so a copy of the holder
// (as in a copied configuration) uses the very same key.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "config/crypt/key.h"

namespace qv::config {

enum class KeyLocationType : uint8_t {
  kNone = 0,
  // The key lives in the persistent storage class.
  kPersistentStorage = 1,
  // The key came from the environment variable VANTOR_ENCRYPTION_KEY.
  kEnvironment = 2,
};

// The holder: the shared key, or none, and the kind of place it came from.
class Key {
 public:
  Key() = default;
  Key(std::shared_ptr<const crypt::Key> value, KeyLocationType location)
      : value_(std::move(value)), location_(location) {}

  // Null when no key was set up; secret settings are then used as written.
  const std::shared_ptr<const crypt::Key>& Value() const { return value_; }
  KeyLocationType Location() const { return location_; }

 private:
  std::shared_ptr<const crypt::Key> value_;
  KeyLocationType location_ = KeyLocationType::kNone;
};

}  // namespace qv::config
