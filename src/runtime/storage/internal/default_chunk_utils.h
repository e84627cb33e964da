// The chunk utilities of both back ends: a chunked asset is written through a pipe into numbered
// plain chunks of an inner back end while readers stream the chunks that exist and wait for the
// announcement of the others.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/errors.h"
#include "foundation/time/clock.h"
#include "foundation/storage/chunking.h"
#include "foundation/storage/storage_server.h"

namespace qv::storage::internal {

// "metadata not found for chunked asset": the asset has no info.json.
const Error& ErrMetadataNotFound();
// "chunk not found for chunked asset": a chunk is missing and is not (or no longer) awaited.
const Error& ErrChunkNotFound();

// Chunk utilities over one inner back end, with the waiter and notifier that let readers follow
// a chunked asset that is still being written.
class DefaultChunkUtils : public ChunkUtils {
 public:
  DefaultChunkUtils(uint64_t chunk_size, std::shared_ptr<StorageServer> server, std::shared_ptr<ChunkWaiter> waiter,
                    std::shared_ptr<ChunkNotifier> notifier)
      : ChunkSize(chunk_size), Server(std::move(server)), Waiter(std::move(waiter)), Notifier(std::move(notifier)) {}

  uint64_t ChunkSize;
  std::shared_ptr<StorageServer> Server;  // holds the metadata and chunks as plain assets
  std::shared_ptr<ChunkWaiter> Waiter;
  std::shared_ptr<ChunkNotifier> Notifier;
  std::chrono::nanoseconds PollTimeout = std::chrono::seconds(5);  // longest single wait for a chunk
  int MaxAttempts = 100;                                            // waits allowed per chunk
  time::Clock Now = time::SystemClock();                    // stamps ModTime

  // Opens the asset; a missing chunk fails the stream, never this call. The stream is fed by a task
  // of its own that ends after the last chunk, on a failure, or once the caller closed the stream.
  Result<ChunkedRead> ReadChunked(const sync::Context& ctx, const std::string& dir,
                                  const std::string& address) override;
  // Stores exactly size bytes of the resolver's output; any failure after the first metadata write
  // removes the asset again. Returns only after its helper tasks have ended.
  Error WriteChunked(const sync::Context& ctx, const std::string& dir, const std::string& address, uint64_t size,
                     const Resolver& resolver) override;

 private:
  Error PutInfo(const sync::Context& ctx, const std::string& folder, const ChunksInfo& info);
};

// Decodes the first JSON value of the stream into info; what follows it is not looked at.
Error DecodeChunksInfo(io::Reader& r, ChunksInfo& info);

}  // namespace qv::storage::internal
