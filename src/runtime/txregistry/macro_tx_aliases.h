// A short-lived cache from a source's named transaction alias to the transaction it stood for, so
// that repeated requests naming the alias skip the lookup. Entries live five minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/cache/byte_cache.h"

namespace qv::txregistry {

// The alias cache over a byte cache; an alias is keyed together with its source's id.
class MacroTxAliases {
 public:
  explicit MacroTxAliases(std::shared_ptr<cache::ByteCache> aliases) : aliases_(std::move(aliases)) {}

  // A refused entry is logged, not returned: the alias is then simply looked up again next time.
  void Set(std::string_view alias, uint64_t source_id, uint64_t tx);
  // Nothing when the entry is missing, expired or not a transaction number.
  std::optional<uint64_t> Get(std::string_view alias, uint64_t source_id) const;
  void Clear();

 private:
  std::shared_ptr<cache::ByteCache> aliases_;
};

// Over a new cache of 100 MiB.
MacroTxAliases NewAliasMap(time::Clock clock = time::SystemClock());

}  // namespace qv::txregistry
