#include "foundation/util/random.h"

#include <chrono>
#include <cstdlib>

namespace qv::util {

uint64_t Random::Uint64() {
  // Each call claims its own step of the counter, so concurrent callers never share an output.
  uint64_t z = state_.fetch_add(0x9e3779b97f4a7c15ULL, std::memory_order_relaxed) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

uint64_t Random::IntN(uint64_t n) {
  if (n == 0) std::abort();
  // Reject the low values that would make the remainder favour small results.
  const uint64_t threshold = (0 - n) % n;
  for (;;) {
    uint64_t x = Uint64();
    if (x >= threshold) return x % n;
  }
}

Random& ProcessRandom() {
  static Random random(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count()));
  return random;
}

}  // namespace qv::util
