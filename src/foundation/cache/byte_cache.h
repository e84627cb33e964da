// An in-memory cache of byte values bounded by the bytes it holds rather than by a count of entries.
// Each entry carries its own expiry; when a new entry does not fit, the oldest-set entries make room.
// Safe for concurrent use; expired entries are dropped when looked up or pushed out, so no timer runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/errors.h"
#include "foundation/time/clock.h"

namespace qv::cache {

// The cache itself: entries by key with their own expiry, pushed out oldest-set first to stay within
// capacity_bytes of keys and values together.
class ByteCache {
 public:
  explicit ByteCache(size_t capacity_bytes, time::Clock clock = time::SystemClock());

  // Stores the value under the key, replacing any earlier one, for ttl_seconds (0 or less: no
  // expiry). An entry whose key and value together exceed the capacity is refused.
  Error Set(std::string_view key, std::string_view value, int64_t ttl_seconds);
  // The value, or nothing when the key is missing or has expired. A lookup does not renew the entry.
  std::optional<std::string> Get(std::string_view key);
  void Clear();

  size_t EntryCount();
  size_t UsedBytes();

 private:
  struct Entry {
    std::string key;
    std::string value;
    std::optional<time::Time> expires;
    size_t Size() const { return key.size() + value.size(); }
  };
  using Order = std::list<Entry>;
  void EraseLocked(Order::iterator it);

  std::mutex mu_;
  const size_t capacity_;
  time::Clock clock_;
  size_t used_ = 0;
  Order order_;  // oldest set first
  std::unordered_map<std::string_view, Order::iterator> index_;  // keys point into order_
};

}  // namespace qv::cache
