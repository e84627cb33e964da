// Comparable version components: numbers of any size, texts, two infinities and lists of parts.
// A version becomes a list of parts (its comparison key) and two versions are ordered by their lists.
// The comparison is not a strict weak order across some kinds (a text equals both infinities): never
// hand it to a sort; it is meant for keys whose layout puts like kinds at like positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "foundation/version/parts/big_int.h"

namespace qv::version::parts {

enum class Kind : uint8_t {
  kBigInt,
  kUint64,
  kString,
  kPreString,             // a text that sorts before every number
  kInfinityType,          // greater than every other kind
  kNegativeInfinityType,  // smaller than every other kind
  kParts,                 // an ordered list of parts
  kAny,                   // a wildcard: equal to everything
  kEmpty,                 // a placeholder; a wildcard when its flag is set, else like the number 0
};

class Part;
class ZipIterator;

// An ordered list of parts.
class Parts {
 public:
  Parts() = default;
  Parts(std::initializer_list<Part> items);
  explicit Parts(std::vector<Part> items);

  const std::vector<Part>& Items() const { return items_; }
  size_t size() const;
  const Part& operator[](size_t i) const;
  void Append(Part p);

  // A copy without the trailing null parts (all of them: a list of zeros becomes empty).
  Parts Normalize() const;
  // Appends copies of p until the list has n parts; returns this list.
  Parts& Padding(size_t n, const Part& p);
  // Pairs by position; the iterator borrows both lists, which must outlive it.
  ZipIterator Zip(const Parts& other) const;
  // Each part's plain text joined by ".".
  std::string String() const;

  // Element-wise comparison (see Part::Compare).
  int Compare(const Parts& other) const;
  bool IsAny() const;
  bool IsNull() const;

  bool operator==(const Parts& other) const;

 private:
  std::vector<Part> items_;
};

// One component of a comparison key, of one of the kinds above.
class Part {
 public:
  static Part OfBigInt(BigInt v);
  static Part OfUint64(uint64_t v);
  static Part OfString(std::string s);
  static Part OfPreString(std::string s);
  static Part Infinity();
  static Part NegativeInfinity();
  static Part OfParts(Parts list);
  static Part Any();
  static Part Empty(bool wildcard);

  Kind kind() const { return kind_; }

  // -1 when this part sorts first, +1 when other does, 0 when equal; other may be absent (nullptr).
  // A pairing that key layouts never make (a number against an infinity or a list) stops the
  // process with "unknown type".
  int Compare(const Part* other) const;
  int Compare(const Part& other) const { return Compare(&other); }
  bool IsAny() const;
  bool IsEmpty() const { return kind_ == Kind::kEmpty; }
  bool IsNull() const;

  // Plain text: numbers in decimal, texts as they are, lists joined by ".".
  std::string String() const;

  const BigInt& big_int() const { return std::get<BigInt>(value_); }
  uint64_t uint64() const { return std::get<uint64_t>(value_); }
  const std::string& text() const { return std::get<std::string>(value_); }
  const Parts& parts() const { return std::get<Parts>(value_); }

  // Same kind and same value.
  bool operator==(const Part& other) const { return kind_ == other.kind_ && value_ == other.value_; }

 private:
  using Value = std::variant<std::monostate, BigInt, uint64_t, std::string, Parts, bool>;
  Part(Kind kind, Value value) : kind_(kind), value_(std::move(value)) {}

  Kind kind_;
  Value value_;
};

// Defined once Part is complete: a vector of an incomplete type cannot be indexed.
inline size_t Parts::size() const { return items_.size(); }
inline const Part& Parts::operator[](size_t i) const { return items_[i]; }

// A pair of parts by position; either may be absent (nullptr).
struct ZipTuple {
  const Part* Left = nullptr;
  const Part* Right = nullptr;
};

// Gives the next pair of two lists on each call, and nothing once both are exhausted.
class ZipIterator {
 public:
  ZipIterator(const Parts& left, const Parts& right) : left_(&left), right_(&right) {}
  std::optional<ZipTuple> operator()();

 private:
  const Parts* left_;
  const Parts* right_;
  size_t next_ = 0;
};

}  // namespace qv::version::parts
