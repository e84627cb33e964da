// A bounded set of 16-byte keys that each expire a fixed time after they were added. A lookup neither
// renews a key nor moves it; adding to a full set evicts the oldest key. Safe for concurrent use.
// Expired keys are swept on each call, so no timer thread is needed.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>

#include "foundation/time/clock.h"

namespace qv::log {

using DigestKey = std::array<uint8_t, 16>;

// The key set, with its capacity and its keys' lifetime fixed at construction.
class ExpirableLRU {
 public:
  ExpirableLRU(size_t capacity, int64_t ttl_nanoseconds, time::Clock clock = time::SystemClock());

  bool Contains(const DigestKey& key);
  void Add(const DigestKey& key);
  size_t Len();

 private:
  struct Entry {
    DigestKey key;
    time::Time expires;
  };
  void SweepLocked(const time::Time& now);

  std::mutex mu_;
  size_t capacity_;
  int64_t ttl_;
  time::Clock clock_;
  std::list<Entry> order_;  // oldest first; expiry times rise along it
  std::map<DigestKey, std::list<Entry>::iterator> index_;
};

}  // namespace qv::log
