#include "config/encryption_setup.h"

#include <cerrno>
#include <cstdlib>

#include "config/crypt/secure_random.h"
#include "foundation/io/read_file.h"
#include "foundation/log/logger.h"
#include "foundation/path/path.h"
#include "foundation/text/hex.h"
#include "foundation/util/file_exists.h"
#include "platform/terminal.h"
#include "platform/files.h"

namespace qv::config {
namespace {

constexpr std::string_view kStoredKeyName = "/persistent/encryption/dravik.key";

std::string ProcessGetenv(std::string_view name) {
  return platform::EnvironmentValue(std::string(name)).value_or("");
}

// Whether the key asset is stored; the stream of a found asset is closed at once.
Result<bool> KeyAssetFound(const sync::Context& ctx, storage::StorageServer& persistent) {
  auto got = persistent.Get(ctx, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
  if (!got) return got.error();
  if (got->reader) IgnoreError(got->reader->Close(), "only whether the asset exists is asked; nothing is read");
  return got->found;
}

// One line of standard input without its line feed. Read errors keep the system call's form.
Result<std::string> ReadValueLine(const sync::Context& ctx, int fd) {
  Result<std::string> line = io::ReadSmallLine(ctx, fd, "/dev/stdin");
  if (!line) {
    if (const PathError* p = line.error().As<PathError>()) return NewSyscallError(p->op, p->code);
    return line.error();
  }
  if (line->ends_with('\n')) line->pop_back();
  return line;
}

// One line from a terminal with echo switched off for the read.
Result<std::string> ReadSecretFromTerminal(const sync::Context& ctx, int fd) {
  platform::EchoOff quiet;
  if (Error err = quiet.Start(fd, {.line_input = true, .flush_pending = true})) return err;
  return ReadValueLine(ctx, fd);
}

io::IoResult WriteStdout(std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    Result<std::size_t> n = platform::Write(1, data.data() + done, data.size() - done, "");
    if (!n) {
      if (ErrnoOf(n.error()) == EINTR) continue;
      return {done, n.error()};
    }
    if (*n == 0) break;
    done += *n;
  }
  return {done, Error()};
}

// The stored key, or a null key when none is stored.
Result<std::shared_ptr<const crypt::Key>> ReadStoredKey(const sync::Context& ctx, storage::StorageServer& persistent) {
  auto got = persistent.Get(ctx, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
  if (!got) return got.error();
  if (!got->found) return std::shared_ptr<const crypt::Key>();
  auto key = crypt::NewKeyFromReader(*got->reader);
  IgnoreError(got->reader->Close(), "the key is read whole or its reading failed");
  if (!key) return key.error();
  return *key;
}

}  // namespace

Result<KeySourceResult> NewEncryptionKeySource(const sync::Context& ctx, storage::StorageServer& persistent,
                                               bool create) {
  auto stored = ReadStoredKey(ctx, persistent);
  if (!stored) return stored.error();
  if (*stored) return KeySourceResult{*stored, false};
  if (!create) return KeySourceResult{};

  std::string raw(crypt::kKeySize, '\0');
  if (Error err = crypt::FillSecureRandom(reinterpret_cast<uint8_t*>(raw.data()), raw.size())) return err;
  std::string hex = text::HexEncode(raw);
  std::fill(raw.begin(), raw.end(), '\0');
  auto key = crypt::NewKeyFromBytes(hex);
  std::fill(hex.begin(), hex.end(), '\0');
  if (!key) return key.error();
  const std::string text = (*key)->HexString();
  storage::Resolver write = [&text](io::Writer& w) -> storage::ResolverResult { return {"", "", w.Write(text).err}; };
  // Another process may be making the first key at the same moment: only one key may be stored, or
  // the values sealed with the other would be lost. The loser takes the winner's key.
  auto put = persistent.PutIfAbsent(ctx, write, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
  if (!put) return put.error();
  if (*put) persistent.Flush(ctx, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
  // What is stored is what counts, even after a store of our own: a back end that cannot create
  // exclusively (an S3 peer that ignores the condition) lets a later store replace ours.
  auto stored_now = ReadStoredKey(ctx, persistent);
  if (!stored_now) return stored_now.error();
  if (!*stored_now)
    return Error::New(*put ? "the encryption key just stored could not be found"
                           : "the encryption key stored by another process could not be found");
  // Ours also when a repeated create-only write was refused because its first try had landed.
  const bool ours = (*stored_now)->HexString() == text;
  return KeySourceResult{ours ? *key : *stored_now, ours};
}

Result<bool> SetupEncryption(Configuration& cfg, const sync::Context& ctx, storage::StorageServer& persistent,
                             const SetupEnvironment& env) {
  // The caller's seam, or the process's own environment.
  auto env_value = env.getenv ? env.getenv : ProcessGetenv;
  auto now = env.now ? env.now : time::SystemClock();
  auto logger = log::Default();

  std::string legacy;
  if (!cfg.Server.EncryptionKeyPath.empty()) {
    logger->Warn("The `Server.EncryptionKeyPath` setting is deprecated and will be removed in a future release. The "
                 "encryption key now defaults to the Storage.Persistent location unless overridden by the "
                 "`VANTOR_ENCRYPTION_KEY` environment variable.");
    legacy = cfg.Server.EncryptionKeyPath;
  } else {
    legacy = path::Join({cfg.Server.DataDir, "dravik.key"});
  }

  auto exists = util::FileExists(legacy);
  if (!exists)
    return WrapMessage(exists.error(),
                       fmt::format("Could not access the encryption key file at {}: {}", legacy, exists.error().Message()));
  if (*exists) {
    // A failed look-up must not be taken for an empty storage: the copy would replace a stored key.
    auto stored = KeyAssetFound(ctx, persistent);
    if (!stored)
      return WrapMessage(stored.error(), "Could not look up the encryption key in persistent storage at " +
                                             std::string(kStoredKeyName) + ": " + stored.error().Message());
    if (*stored) {
      logger->Warn(fmt::format(
          "An encryption key exists on disk and persistent storage at {}. The local key from {} will not be migrated. "
          "If you want to use the key from disk, remove the key from persistent storage and restart the server. If "
          "this key has already been migrated, it can safely be backed up or deleted.",
          kStoredKeyName, legacy));
    } else {
      logger->Info(fmt::format("Migrating the encryption key file from {} to persistent storage at {}.", legacy,
                               kStoredKeyName));
      // A key file is small: a device or an endless file there must not fill the storage, and a pipe
      // without a writer must not hold the command past Ctrl-C.
      storage::Resolver copy = [&legacy, &ctx](io::Writer& w) -> storage::ResolverResult {
        Result<std::string> key = io::ReadSmallFile(ctx, legacy);
        if (!key) return {"", "", key.error()};
        Error err = w.Write(*key).err;
        std::fill(key->begin(), key->end(), '\0');
        return {"", "", err};
      };
      auto put = persistent.Put(ctx, copy, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
      if (!put)
        return WrapMessage(put.error(), "Could not migrate the encryption key file to persistent storage: " +
                                            put.error().Message());
      persistent.Flush(ctx, std::string(kKeyAssetDir), std::string(kKeyAssetAddress));
      const std::string backup = fmt::format("{}.bak.{}", legacy, now().Unix());
      if (Error err = platform::RenameReplacing(legacy, backup))
        logger->Error(fmt::format("Could not rename the encryption key file from disk: {}", err.Message()));
      logger->Info(fmt::format("The encryption key file has been migrated from disk to persistent storage at {}. The "
                               "original key file has been backed up to {}.",
                               kStoredKeyName, backup));
    }
  }

  const std::string from_env = env_value(kEncryptionKeyEnv);
  if (from_env.empty()) {
    auto source = NewEncryptionKeySource(ctx, persistent, true);
    if (!source)
      return WrapMessage(source.error(), "Could not initialize encryption key. " + source.error().Message());
    cfg.SetKeySource(Key(source->key, KeyLocationType::kPersistentStorage));
    return source->created;
  }
  auto stored = KeyAssetFound(ctx, persistent);
  if (stored && *stored)
    logger->Warn(fmt::format("The '{}' environment variable is set, and a key file exists on persistent storage. The "
                             "environment variable will take precedence.\n",
                             kEncryptionKeyEnv));
  auto key = crypt::NewKeyFromBytes(from_env);
  if (!key)
    return WrapMessage(key.error(), fmt::format("Could not initialize encryption key from the non-empty {} environment "
                                                "variable: {}",
                                                kEncryptionKeyEnv, key.error().Message()));
  cfg.SetKeySource(Key(*key, KeyLocationType::kEnvironment));
  return false;
}

Result<std::string> Encrypt(const Configuration& cfg, std::string_view text) {
  const auto& key = cfg.KeySource().Value();
  if (!key) return Error::New("no encryption key is set up");
  return cfg.Server.UseFIPSEncryption ? key->EncryptBytesFIPS(text) : key->EncryptBytes(text);
}

Error EncryptValue(const Configuration& cfg, const EncryptValueStreams& streams, const sync::Context& ctx) {
  platform::FileStatus st;
  if (Error err = platform::DescriptorStatus(streams.in_fd, &st, "")) return NewSyscallError("fstat", ErrnoOf(err));
  Result<std::string> value = Error::New("unread");
  if (st.kind == platform::FileKind::kDevice) {
    static constexpr std::string_view kPrompt = "Encryption: Enter the plain text value below.\n";
    if (Result<std::size_t> n = platform::Write(streams.err_fd, kPrompt.data(), kPrompt.size(), ""); !n)
      return n.error();
    value = ReadSecretFromTerminal(ctx, streams.in_fd);
  } else {
    value = ReadValueLine(ctx, streams.in_fd);
  }
  if (!value) return value.error();
  auto payload = Encrypt(cfg, *value);
  std::fill(value->begin(), value->end(), '\0');
  if (!payload) return payload.error();
  const std::string line = *payload + "\n";
  auto written = streams.write_out ? streams.write_out(line) : WriteStdout(line);
  if (written.err) return written.err;
  if (written.n != line.size()) return Error::New("Encryption: Unexpected length. The output may be incomplete");
  return Error();
}

}  // namespace qv::config
