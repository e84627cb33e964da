// The process's pseudo-random generator (SplitMix64), seeded from the clock on first use. Not
// for anything secret: keys, nonces and GUIDs use the system's secure source. Every operation
// is safe to call from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>

namespace qv::util {

// One SplitMix64 stream from a seed; its state is atomic, so threads may share one generator.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Uint64();
  // A non-negative 63-bit integer.
  int64_t Int63() { return static_cast<int64_t>(Uint64() >> 1); }
  // Uniform in [0, n); n must be positive.
  uint64_t IntN(uint64_t n);
  // Uniform in [0, 1).
  double Float64() { return static_cast<double>(Uint64() >> 11) * 0x1.0p-53; }

 private:
  std::atomic<uint64_t> state_;
};

// The process-wide generator, seeded with the current time in nanoseconds since the Unix epoch
// the first time it is asked for.
Random& ProcessRandom();

}  // namespace qv::util
