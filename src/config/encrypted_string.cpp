#include "config/encrypted_string.h"

#include <mutex>
#include <set>

#include <fmt/format.h>

#include "foundation/log/logger.h"

namespace qv::config {

namespace {

constexpr std::string_view kEncryptionGuideAddress = "https://docs.dravik.dev/admin/encryption/";

void WarnSecrets(std::string message) { log::Default()->Warn(std::move(message)); }

// The locations already warned about; a process reports each plain-text secret once.
class WarnedSet {
 public:
  // True when location was not in the set; it is then.
  bool Add(const std::string& location) {
    std::lock_guard lock(mu_);
    return seen_.insert(location).second;
  }

 private:
  std::mutex mu_;
  std::set<std::string> seen_;
};

WarnedSet& Warned() {
  static WarnedSet* set = new WarnedSet;  // never destroyed: threads may read secrets at exit
  return *set;
}

}  // namespace

std::string EncryptedString::TryDecrypt(const std::shared_ptr<const crypt::Key>& key) const {
  if (value_.empty() || !key) return value_;
  Result<std::string> plain = key->DecryptBytes(value_);
  if (plain.ok()) return std::move(plain).value();
  if (DisableNotice) return value_;
  if (Location.empty()) {
    WarnSecrets(fmt::format("A plain text value is potentially being used for a sensitive setting. For details on "
                            "how to protect this value, see the Admin Guide: {}",
                            kEncryptionGuideAddress));
  } else if (Warned().Add(Location)) {
    WarnSecrets(fmt::format("A plain text value is potentially being used for the sensitive setting '{}'. For "
                            "details on how to protect this value, see the Admin Guide: {}",
                            Location, kEncryptionGuideAddress));
  }
  return value_;
}

Result<Rotation> EncryptedString::TryRotate(const std::shared_ptr<const crypt::Key>& old_key,
                                            const std::shared_ptr<const crypt::Key>& new_key) const {
  if (!old_key || !new_key) return Error::New("both keys must be initialized when rotating encrypted values");
  if (old_key->HexString() == new_key->HexString())
    WarnSecrets("Attempting to rotate an encrypted value with the same key");
  if (value_.empty()) return Rotation{};
  Result<std::string> plain = old_key->DecryptBytes(value_);
  if (!plain.ok()) return Rotation{};
  Result<std::string> payload = new_key->EncryptBytes(*plain);
  if (!payload.ok()) return payload.error();
  return Rotation{true, std::move(payload).value()};
}

}  // namespace qv::config
