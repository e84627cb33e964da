// Just enough of a DER reader for RSA keys: elements of one level, big integers and the leading
// element shapes by which a key of another format is recognised. Errors read like Go's asn1 ones.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "foundation/errors.h"

namespace qv::bootstrap::der {

// Universal tags (class and constructed bits included).
inline constexpr uint8_t kInteger = 0x02;
inline constexpr uint8_t kBitString = 0x03;
inline constexpr uint8_t kOctetString = 0x04;
inline constexpr uint8_t kObjectId = 0x06;
inline constexpr uint8_t kSequence = 0x30;

struct Element {
  uint8_t tag = 0;
  std::string_view content;
};

// Reads consecutive elements from a byte range.
class Reader {
 public:
  explicit Reader(std::string_view data) : rest_(data) {}

  bool empty() const { return rest_.empty(); }
  std::string_view rest() const { return rest_; }
  uint8_t PeekTag() const { return rest_.empty() ? 0 : static_cast<uint8_t>(rest_[0]); }

  // The next element, which must carry tag.
  Result<Element> Next(uint8_t tag);
  // The next element, whatever its tag.
  Result<Element> Next();

 private:
  std::string_view rest_;
};

// The magnitude of a minimally encoded INTEGER's content (big-endian two's complement), and
// its sign.
struct BigInteger {
  std::string_view magnitude;  // leading zero byte removed
  bool negative = false;
  bool zero = false;
};
Result<BigInteger> ParseBigInteger(std::string_view content);
// An INTEGER that fits Go's int (64 bits).
Result<int64_t> ParseInt64(std::string_view content);

// True when data starts with a SEQUENCE whose first elements carry the given tags, in order
// (later elements and bytes after the SEQUENCE are not looked at).
bool HasShape(std::string_view data, std::initializer_list<uint8_t> leading_tags);

}  // namespace qv::bootstrap::der
