// A JSON member that may hold any JSON value, kept the way a generic decoder keeps it: numbers as
// 64-bit floats, objects with their keys sorted (the last of repeated keys wins), strings re-escaped.
#pragma once

#include <string>

#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::flattened {

// Any JSON value, held as its compact text in the generic decoder's form; absent when empty.
class AnyValue {
 public:
  AnyValue() = default;  // absent: written as null, and empty for omitempty

  // The value of a JSON text; null gives the absent value.
  static Result<AnyValue> FromJSON(std::string_view text);

  bool has_value() const { return !json_.empty(); }
  // The value's compact JSON text; empty when absent.
  const std::string& json() const { return json_; }

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "interface {}"; }

  bool operator==(const AnyValue&) const = default;

 private:
  std::string json_;
};

}  // namespace qv::flattened

template <>
struct qv::json::Codec<qv::flattened::AnyValue> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "interface {}"; }
  static bool IsEmpty(const qv::flattened::AnyValue& v) { return !v.has_value(); }
  static void Write(Writer& w, const qv::flattened::AnyValue& v) { v.WriteJSON(w); }
  static Error Read(const Node& n, qv::flattened::AnyValue& v) { return v.ReadJSON(n); }
};
