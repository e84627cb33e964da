// The capacity of the storage behind a back end, as a back end measures it, with its display form.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qv::storage {

// How full a storage class is, and how long the count took.
struct Usage {
  uint64_t SizeBytes = 0;
  uint64_t FreeBytes = 0;
  uint64_t UsedBytes = 0;
  std::chrono::nanoseconds CalculationTime{0};

  // "Size: 3MB; Free: 1536B; Used: 0B; Time: 1.5s".
  std::string String() const;
  // A field in units of divisor (integer division); a zero divisor gives 0 rather than a crash.
  uint64_t ScaleSize(uint64_t divisor) const;
  uint64_t ScaleFree(uint64_t divisor) const;
  uint64_t ScaleUsed(uint64_t divisor) const;
};

}  // namespace qv::storage
