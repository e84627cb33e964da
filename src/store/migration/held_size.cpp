#include "store/migration/held_size.h"

#include <algorithm>
#include <string>

namespace qv::migration {
namespace {

// The bytes an allocation of n bytes takes from the heap: the allocator's header, rounded up to its
// 16-byte granule, never less than its smallest chunk.
size_t HeapBlock(size_t n) { return n == 0 ? 0 : std::max<size_t>(32, (n + 8 + 15) & ~size_t{15}); }

}  // namespace

size_t HeldSize(const sql::Args& args) {
  size_t n = sizeof(sql::Args) + HeapBlock(args.capacity() * sizeof(db::Value));
  for (const db::Value& v : args) {
    const std::string* s = v.is_text() ? &v.text() : v.is_bytes() ? &v.bytes() : nullptr;
    // The capacity, not the length: a text grown by appending holds more than it shows.
    if (s && s->capacity() > std::string().capacity()) n += HeapBlock(s->capacity() + 1);
  }
  return n;
}

}  // namespace qv::migration
