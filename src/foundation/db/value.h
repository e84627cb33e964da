// A database column value as drivers hand it over and take it: NULL, a 64-bit integer, a 64-bit float,
// a boolean, a byte string, a text or a point in time. Records convert their fields to and from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "foundation/time/time.h"

namespace qv::db {

// An instant with nanosecond resolution over the toolkit's whole time range, so that the server's zero
// time (year 1) and its far-future limits (year 9999) are times like any other.
using Time = time::Time;

// One column value, tagged with its kind.
class Value {
 public:
  enum class Kind { kNull, kInt64, kFloat64, kBool, kBytes, kText, kTime };

  Value() = default;  // NULL
  static Value Null() { return Value(); }
  static Value OfInt64(std::int64_t v) { return Value(std::in_place_index<1>, v); }
  static Value OfFloat64(double v) { return Value(std::in_place_index<2>, v); }
  static Value OfBool(bool v) { return Value(std::in_place_index<3>, v); }
  static Value OfBytes(std::string v) { return Value(std::in_place_index<4>, std::move(v)); }
  static Value OfText(std::string v) { return Value(std::in_place_index<5>, std::move(v)); }
  static Value OfTime(Time v) { return Value(std::in_place_index<6>, std::move(v)); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::kNull; }
  bool is_int64() const { return kind() == Kind::kInt64; }
  bool is_float64() const { return kind() == Kind::kFloat64; }
  bool is_bool() const { return kind() == Kind::kBool; }
  bool is_bytes() const { return kind() == Kind::kBytes; }
  bool is_text() const { return kind() == Kind::kText; }
  bool is_time() const { return kind() == Kind::kTime; }

  // Accessors of the held kind; asking for another kind is a programming error and aborts.
  std::int64_t int64() const { return Get<1>(); }
  double float64() const { return Get<2>(); }
  bool boolean() const { return Get<3>(); }
  const std::string& bytes() const { return Get<4>(); }
  const std::string& text() const { return Get<5>(); }
  const Time& time() const { return Get<6>(); }

  // The name of the held kind as Go's %T prints a driver value: "<nil>", "int64", "float64", "bool",
  // "[]uint8", "string", "time.Time".
  std::string_view TypeName() const;

  // Times are equal when they name the same instant, whatever their zones.
  bool operator==(const Value& o) const;

 private:
  std::variant<std::monostate, std::int64_t, double, bool, std::string, std::string, Time> v_;

  template <size_t I, class... A>
  explicit Value(std::in_place_index_t<I> i, A&&... a) : v_(i, std::forward<A>(a)...) {}

  template <size_t I>
  const std::variant_alternative_t<I, decltype(v_)>& Get() const {
    if (v_.index() != I) WrongKind(I);
    return *std::get_if<I>(&v_);
  }
  [[noreturn]] void WrongKind(size_t wanted) const;

};

}  // namespace qv::db
