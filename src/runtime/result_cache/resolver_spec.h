// A request to the result cache: the work to run or look up, with the knobs a cache provider may
// honour. Callers that only want the work's result leave everything but Work at zero.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/result_cache/addressable_work.h"

namespace qv::result_cache {

// The request: the work, its priority and group, and how its result may be cached and sent.
struct ResolverSpec {
  uint64_t Priority = 0;
  int64_t GroupId = 0;
  bool CacheInMemory = false;
  int Retries = 0;
  std::shared_ptr<const AddressableWork> Work;  // always set
  bool Gzip = false;
  bool Head = false;

  std::string Address() const { return Work->Address(); }
  std::string Dir() const { return Work->Dir(); }
};

}  // namespace qv::result_cache
