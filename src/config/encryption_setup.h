// The configuration key at start-up and the encryption of one value for the configuration file. The
// key lives in the persistent storage class (folder "encryption", address "dravik.key"), unless the
// environment variable VANTOR_ENCRYPTION_KEY gives it; an old key file on disk is migrated into storage.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "config/configuration.h"
#include "config/crypt/key.h"
#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/storage/storage_server.h"
#include "foundation/sync/context.h"
#include "foundation/time/clock.h"

namespace qv::config {

inline constexpr std::string_view kEncryptionKeyEnv = "VANTOR_ENCRYPTION_KEY";
inline constexpr std::string_view kKeyAssetDir = "encryption";
inline constexpr std::string_view kKeyAssetAddress = "dravik.key";

struct KeySourceResult {
  std::shared_ptr<const crypt::Key> key;  // null when none is stored and none was to be created
  bool created = false;
};

// The stored key, or (with create) a new random one, stored as its 1024-character text.
Result<KeySourceResult> NewEncryptionKeySource(const sync::Context& ctx, storage::StorageServer& persistent,
                                               bool create);

// What the key set-up reads from outside the configuration; the process's by default.
struct SetupEnvironment {
  std::function<std::string(std::string_view)> getenv;  // empty text for an unset variable
  time::Clock now;
};

// Fills cfg's key holder; true when a new key was made. A failure leaves the holder as it was.
Result<bool> SetupEncryption(Configuration& cfg, const sync::Context& ctx, storage::StorageServer& persistent,
                             const SetupEnvironment& env = {});

// The payload of text under cfg's key, in the FIPS form when Server.UseFIPSEncryption is set. Fails
// when no key was set up.
Result<std::string> Encrypt(const Configuration& cfg, std::string_view text);

// Where EncryptValue reads and writes; the process's standard streams by default. write_out may take
// fewer bytes than offered (a short write).
struct EncryptValueStreams {
  int in_fd = 0;
  int err_fd = 2;
  std::function<io::IoResult(std::string_view)> write_out;
};

// Reads one value of at most 4 MiB (from a terminal: after a prompt on standard error, without echo),
// and writes its payload and a line feed. The wait for the value ends with ctx's error when ctx is
// cancelled.
Error EncryptValue(const Configuration& cfg, const EncryptValueStreams& streams = {},
                   const sync::Context& ctx = sync::Background());

}  // namespace qv::config
