// The settings a reload may change while the server runs: the manifest settings of each mirrored
// source, the database's schema-modifier flag and the bootstrap key. Their records are shared by a
// configuration and the copies a reload makes, so each guards itself against concurrent readers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "config/date_string.h"
#include "foundation/bootstrap/pkcs1.h"
#include "foundation/errors.h"
#include "foundation/version/manifest/manifest_version.h"
#include "foundation/url/url.h"

namespace qv::config {

struct Configuration;

// A source block whose manifest address can be derived and checked.
class ConfigBlock {
 public:
  virtual std::string GetManifestURL() const = 0;
  virtual std::string GetServerRootURL() const = 0;
  // The section's own ManifestURL setting as written.
  virtual std::string getInternalManifestURL() const = 0;

 protected:
  ~ConfigBlock() = default;
};

// A source block whose fetched packages may be retained.
class FetchConfig {
 public:
  virtual std::string GetDefaultManifestURL() const = 0;
  virtual std::string GetManifestURL() const = 0;
  virtual std::string GetPackageRetention() const = 0;
  virtual std::string GetSection() const = 0;
  virtual std::string GetStorageType(const Configuration& c) const = 0;
  virtual void SetPackageRetention(bool keep) = 0;

 protected:
  ~FetchConfig() = default;
};

// The values of one source's manifest settings.
struct ManifestSettings {
  std::string URL;       // Manifest.URL: the service's base address or a file:// address
  std::string User;      // Manifest.User
  std::string Password;  // Manifest.Password, decrypted when a key is set up
  std::string ManifestURL;
  std::string SchemaVersion;
  int64_t ForceMajorVersion = 0;
  version::manifest::ManifestVersion LimitMinorVersion;
  bool FutureMigrator = false;
  bool EnableSchemaModifiers = false;  // carried only
  DateString Pin;
  std::string ManifestType;  // "CRAN", "Vulns", "Bioconductor", "PyPI" or "OpenVSX"
  std::string OfflineHash;
};

// One source's manifest settings with the caches derived from them. Every operation takes the
// record's lock, so a reader never meets a half-applied update.
class ReloadableSettings {
 public:
  ReloadableSettings() = default;
  explicit ReloadableSettings(ManifestSettings values) : v_(std::move(values)) {}

  // A consistent copy of the values.
  ManifestSettings Values() const;
  // Changes values under the lock; the caches are emptied when ManifestURL or SchemaVersion change.
  void Edit(const std::function<void(ManifestSettings&)>& change);

  // ManifestURL less one trailing "/".
  std::string GetManifestURL() const;
  // The manifest address less a last path piece "manifest"; the address itself otherwise.
  std::string GetServerRootURL() const;
  // The manifest address, "/" and SchemaVersion.
  std::string ManifestPath() const;
  // The last manifest address that parsed, if any.
  std::optional<url::URL> ParsedManifestURL() const;

  // Derives the manifest address from the block's setting (or from URL when the setting is the
  // built-in one), checks it, keeps it and refreshes the offline hash.
  Error ValidateAndParseManifestURL(const Configuration& c, std::string_view manifest_type, const ConfigBlock& block);
  // Only for an offline PyPI directory: the hash of its newest snapshot, or a random one.
  void UpdateOfflineHash();

 private:
  mutable std::mutex mu_;
  ManifestSettings v_;
  std::optional<url::URL> parsed_;
  mutable std::string manifest_path_;
  mutable std::string manifest_address_;
  mutable std::string root_address_;

  std::string ManifestAddressLocked() const;
};

// The database's reloadable flag.
struct DatabaseReloadableSettings {
  explicit DatabaseReloadableSettings(bool enable) : EnableSchemaModifiers(enable) {}
  std::atomic<bool> EnableSchemaModifiers;
};

// The decoded bootstrap public key and whether bootstrap is on.
struct BootstrapState {
  std::shared_mutex mu;
  bool enabled = false;
  std::optional<bootstrap::RsaPublicKey> key;
};

// The built-in manifest address of a manifest type and the suffix that derives it from
// Manifest.URL; nullptr for an unknown type.
struct ManifestTypeRow {
  std::string_view type;
  std::string_view section;
  std::string builtin;
  std::string_view suffix;
};
const ManifestTypeRow* FindManifestType(std::string_view manifest_type);

// The address with any password in its authority replaced by "xxxxx", the rest as written: the
// form for log lines and errors.
std::string RedactedAddress(std::string_view address);
// message with address, and every bytes of its password that the message quotes, shown as
// RedactedAddress shows them: the form of an error about an address.
std::string RedactedMessage(std::string_view message, std::string_view address);

// The SHA-256 of the requirements file of the newest snapshot in an offline PyPI directory.
Result<std::string> getRSFHash(const std::string& directory, const ManifestSettings& settings);
// SHA-256 of the decimal text of a pseudo-random non-negative 63-bit integer.
std::string randomHash();

// The distributions manifest below a manifest root.
Result<std::string> GetDistrosURL(std::string_view root, std::string_view version);

}  // namespace qv::config
