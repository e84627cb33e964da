// Byte-size settings: a count of bytes written with a power-of-1024 unit ("100MB", "32KB"), and the
// memory cache size whose value also sizes the cache's largest file and its counters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::config {

struct ByteSize {
  uint64_t bytes = 0;

  // The byte-size syntax; on error the value is left unchanged.
  Error UnmarshalText(std::string_view text);
  std::string String() const;

  bool operator==(const ByteSize&) const = default;
};

// [Server] MemoryCacheSize: the cache's bytes, from which its largest file and its counters follow.
struct MemoryCacheSizeSetting {
  config::ByteSize ByteSize;

  Error UnmarshalText(std::string_view text) { return ByteSize.UnmarshalText(text); }
  std::string MarshalText() const { return ByteSize.String(); }

  int64_t Bytes() const { return static_cast<int64_t>(ByteSize.bytes); }
  int64_t MaxFileSize() const { return Bytes() / 10; }
  int64_t Counters() const { return Bytes() / 3145728 * 10 + 2000; }

  bool operator==(const MemoryCacheSizeSetting&) const = default;
};

}  // namespace qv::config
