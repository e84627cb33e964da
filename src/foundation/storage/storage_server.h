// The one interface behind which every storage class keeps its assets, in a directory tree or a
// bucket. An asset is named by a folder (may be empty) and an address; it is plain (one file or
// object) or chunked (a folder of numbered chunks and info.json, readable while being written).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/sync/context.h"
#include "foundation/time/time.h"
#include "foundation/storage/resolver.h"
#include "foundation/storage/chunks_info.h"
#include "foundation/storage/stored_item.h"
#include "foundation/storage/usage.h"

namespace qv::storage {

// A back-end kind: "file" or "s3".
using StorageType = std::string;
inline constexpr std::string_view kStorageTypeFile = "file";
inline constexpr std::string_view kStorageTypeS3 = "s3";

// What Check finds. An absent asset: found false, no chunk metadata, size 0, the zero time.
struct CheckResult {
  bool found = false;
  std::optional<ChunksInfo> chunks;  // set for a chunked asset
  int64_t size = 0;
  time::Time mod_time;
};

// What Get opens. The caller closes reader; an absent asset has none and found false.
struct GetResult {
  std::unique_ptr<io::ReadCloser> reader;
  std::optional<ChunksInfo> chunks;
  int64_t size = 0;
  time::Time mod_time;
  bool found = false;
};

// The folder and address under which an asset was stored.
struct StoredAt {
  std::string dir;
  std::string address;
};

// A back end that holds assets by folder and address (a directory or a bucket); everything that
// stores package files goes through one.
class StorageServer {
 public:
  virtual ~StorageServer() = default;

  // The back end that actually holds the assets; Copy and Move write into the destination's Base.
  virtual StorageServer* Base() = 0;
  virtual Result<Usage> CalculateUsage() = 0;
  virtual Result<CheckResult> Check(const sync::Context& ctx, const std::string& dir, const std::string& address) = 0;
  // Copies the asset to the same folder and address of destination.
  virtual Error Copy(const sync::Context& ctx, const std::string& dir, const std::string& address,
                     StorageServer& destination) = 0;
  // The root directory, or "s3:" and the bucket.
  virtual std::string Dir() = 0;
  // Every asset once: chunked assets as one item each, then the plain files outside them.
  virtual Result<std::vector<StoredItem>> Enumerate(const sync::Context& ctx) = 0;
  // Makes a stored file durable and owned as the server expects; failures are only logged.
  virtual void Flush(const sync::Context& ctx, const std::string& dir, const std::string& address) = 0;
  // Streams the whole asset (a chunked one chunk after chunk, possibly while it is being written).
  virtual Result<GetResult> Get(const sync::Context& ctx, const std::string& dir, const std::string& address) = 0;
  // Where the asset lives: a file path, or "s3://" and bucket and key.
  virtual std::string Locate(const std::string& dir, const std::string& address) = 0;
  // Natively when destination is of the same kind, else (and when that fails) Copy then Remove.
  virtual Error Move(const sync::Context& ctx, const std::string& dir, const std::string& address,
                     StorageServer& destination) = 0;
  // Stores a plain asset through a staging place, so no reader sees it half written. With dir and
  // address both empty the resolver's pair names it; otherwise the resolver's pair is ignored.
  virtual Result<StoredAt> Put(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                               const std::string& address) = 0;
  // As Put for a named plain asset, but only when none is stored there yet: false, and nothing
  // stored, when one is. Two processes racing to create the asset store one asset between them where
  // the back end can create exclusively; this default only checks before it puts.
  virtual Result<bool> PutIfAbsent(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                                   const std::string& address);
  // Stores a chunked asset of exactly size bytes through the back end's chunk utilities.
  virtual Result<StoredAt> PutChunked(const sync::Context& ctx, const Resolver& resolver, const std::string& dir,
                                      const std::string& address, uint64_t size) = 0;
  // Removes a plain asset, or a chunked one with all its parts; an absent asset is no error.
  virtual Error Remove(const sync::Context& ctx, const std::string& dir, const std::string& address) = 0;
  virtual StorageType Type() = 0;
};

// The argument checks every back end makes before a chunked put: the address first, then the size.
Error CheckChunkedPut(const std::string& address, uint64_t size);

}  // namespace qv::storage
