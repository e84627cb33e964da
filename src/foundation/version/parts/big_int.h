// Signed integers of any size, for version numbers that overflow 64 bits. Only what ordering and
// printing need: reading decimal text, comparison, and the decimal text back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/errors.h"

namespace qv::version::parts {

// A signed integer of any size, held as its decimal magnitude and a sign.
class BigInt {
 public:
  BigInt() = default;  // zero
  explicit BigInt(uint64_t v);

  // The decimal text: no leading zeros, a minus sign when negative.
  std::string String() const;
  bool IsZero() const { return magnitude_ == "0"; }
  bool IsNegative() const { return negative_; }

  // -1, 0 or +1 by numeric value.
  int Cmp(const BigInt& other) const;
  int CmpUint64(uint64_t v) const;

  bool operator==(const BigInt& other) const = default;

 private:
  friend Result<BigInt> NewBigInt(std::string_view text);
  bool negative_ = false;      // never set for zero
  std::string magnitude_ = "0";  // decimal digits without leading zeros
};

// An optional sign, then decimal digits. Anything else: "error setting %s to BigInt".
Result<BigInt> NewBigInt(std::string_view text);

}  // namespace qv::version::parts
