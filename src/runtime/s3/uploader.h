// The managed upload of a body of unknown length: one PUT when it fits in one part, otherwise a
// multipart upload with several parts in flight, aborted on any failure. Memory stays bounded: at
// most concurrency + 1 part buffers exist, and they are reused.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/errors.h"
#include "foundation/io/stream.h"
#include "foundation/sync/context.h"
#include "runtime/s3/client.h"

namespace qv::s3 {

inline constexpr int64_t kMinPartSize = 5 * 1024 * 1024;
inline constexpr int kMaxParts = 10000;

struct UploaderOptions {
  int64_t part_size = kMinPartSize;  // smaller values are raised to the service's minimum
  int concurrency = 5;
};

struct UploadInput {
  std::string bucket;
  std::string key;
  io::Reader* body = nullptr;
  std::string content_type;
  Metadata metadata;
  bool create_only = false;  // the service refuses (PreconditionFailed) when the key exists
};

struct UploadOutput {
  std::string upload_id;  // empty for a single PUT
  int parts = 0;          // 0 for a single PUT
};

// A read failure of the body is returned as it is (not wrapped), so callers can tell it from a failure
// of the service.
Result<UploadOutput> Upload(const sync::Context& ctx, Client& client, const UploadInput& in,
                            const UploaderOptions& opts = {});

}  // namespace qv::s3
