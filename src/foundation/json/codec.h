// JSON codecs: how one C++ type is written to a json::Writer and read from a json::Node, with Go's
// encoding/json rules (null, type errors, omitempty). Built in: bool, integers (exact digits), floats,
// std::string, enums (as their number), std::optional, std::vector, List, std::map and Map with text keys.
//
// A type gets its own JSON form in one of two ways:
//  - member functions `void WriteJSON(json::Writer&) const` and `Error ReadJSON(const json::Node&)`
//    (optionally `static std::string_view JsonTypeName()` for error texts); or
//  - a specialisation `template <> struct json::Codec<T>` with `static void Write(Writer&, const T&)`,
//    `static Error Read(const Node&, T&)`, and optionally `static constexpr bool kReadsNull`,
//    `static bool IsEmpty(const T&)` and `static std::string Name()`.
// A type with its own form sees JSON null in its reader (Go calls UnmarshalJSON with "null"); the
// built-in scalars ignore null, leaving the value as it was, and optional, lists and maps become absent.
// The same struct shape serves as a per-field codec override in a record's field table.
#pragma once

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/list.h"
#include "foundation/json/map.h"
#include "foundation/json/node.h"
#include "foundation/json/writer.h"

namespace qv::json {

// A JSON value of the wrong kind for its target. Decoding goes on after one (as in Go) and the first
// is returned.
class UnmarshalTypeError : public ErrorDetail {
 public:
  UnmarshalTypeError(std::string value, std::string type, std::string record = {}, std::string field = {})
      : value(std::move(value)), type(std::move(type)), record(std::move(record)), field(std::move(field)) {}
  std::string value;   // "string", "number", "number 1.5", "bool", "array", "object"
  std::string type;    // the target's type name
  std::string record;  // the record that holds the field, when inside one
  std::string field;   // the dotted path of JSON keys to the field
};

// "json: cannot unmarshal <value> into Go value of type <type>".
Error TypeError(std::string value, std::string type);
// The type error err seen at key of record: "json: cannot unmarshal <value> into Go struct field
// <record>.<path> of type <type>". Other errors are returned unchanged.
Error AddFieldContext(const Error& err, std::string_view record, std::string_view key);
// True when err itself is a type error (decoding may go on past it).
bool IsTypeError(const Error& err);

template <class T, class Enable = void>
struct Codec;  // no codec: a compile error names the type

namespace detail {

template <class C>
constexpr bool ReadsNull() {
  if constexpr (requires { C::kReadsNull; }) return C::kReadsNull;
  return false;
}

template <class T>
concept SelfCoded = requires(const T& c, T& m, Writer& w, const Node& n) {
  c.WriteJSON(w);
  { m.ReadJSON(n) } -> std::same_as<Error>;
};

template <class T>
concept HasFields = requires { T::JsonFields(); };

}  // namespace detail

// The type's name as error texts give it ("int64", "[]string", "SourceRecord").
template <class T>
std::string TypeName() {
  if constexpr (requires { Codec<T>::Name(); }) return std::string(Codec<T>::Name());
  else return "value";
}

template <class C, class T>
void WriteWith(Writer& w, const T& v) {
  C::Write(w, v);
}

// Reads n into v with codec C, honouring null as C asks.
template <class C, class T>
Error ReadWith(const Node& n, T& v) {
  if (n.is_null() && !detail::ReadsNull<C>()) return {};
  return C::Read(n, v);
}

// omitempty: false, 0, "", an empty or absent list or map, an absent optional. Records are never empty.
template <class C, class T>
bool IsEmptyWith(const T& v) {
  if constexpr (requires { C::IsEmpty(v); }) return C::IsEmpty(v);
  else if constexpr (requires { Codec<T>::IsEmpty(v); }) return Codec<T>::IsEmpty(v);
  else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) return v == T{};
  else return false;
}

template <class T>
void Write(Writer& w, const T& v) {
  WriteWith<Codec<T>>(w, v);
}
template <class T>
Error Read(const Node& n, T& v) {
  return ReadWith<Codec<T>>(n, v);
}

// Booleans: true and false; false is the empty value that omitempty leaves out.
template <>
struct Codec<bool> {
  static std::string Name() { return "bool"; }
  static bool IsEmpty(bool v) { return !v; }
  static void Write(Writer& w, bool v) { w.Bool(v); }
  static Error Read(const Node& n, bool& v) {
    if (n.kind() != Kind::kBool) return TypeError(std::string(n.KindName()), Name());
    v = n.boolean();
    return {};
  }
};

// Integers of every width, read only from a number literal that fits the type exactly.
template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string Name() { return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(8 * sizeof(T)); }
  static void Write(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) w.Int(v);
    else w.Uint(v);
  }
  // The literal is read straight into T, as Go does: no detour through a float, and "1.0", "1e3" or a
  // number that does not fit are type errors.
  static Error Read(const Node& n, T& v) {
    if (n.kind() != Kind::kNumber) return TypeError(std::string(n.KindName()), Name());
    std::string_view lit = n.number();
    T out{};
    auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), out);
    if (ec != std::errc() || end != lit.data() + lit.size()) return TypeError("number " + std::string(lit), Name());
    v = out;
    return {};
  }
};

// Floats in their shortest form; a literal too large for the type is a type error, one too small
// reads as zero.
template <class T>
struct Codec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static constexpr int kBits = sizeof(T) == 4 ? 32 : 64;
  static std::string Name() { return "float" + std::to_string(kBits); }
  static void Write(Writer& w, T v) { w.Float(static_cast<double>(v), kBits); }
  static Error Read(const Node& n, T& v) {
    if (n.kind() != Kind::kNumber) return TypeError(std::string(n.KindName()), Name());
    std::string_view lit = n.number();
    T out{};
    auto [end, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), out);
    if (ec == std::errc::result_out_of_range) {
      // Go rounds an underflow to zero but rejects an overflow.
      std::string s(lit);
      double d = std::strtod(s.c_str(), nullptr);
      if (std::isinf(d) || (kBits == 32 && std::fabs(d) > 3.4028234663852886e38))
        return TypeError("number " + s, Name());
      out = static_cast<T>(d);
    } else if (ec != std::errc() || end != lit.data() + lit.size()) {
      return TypeError("number " + std::string(lit), Name());
    }
    v = out;
    return {};
  }
};

// Texts, written with the wire writer's escaping.
template <>
struct Codec<std::string> {
  static std::string Name() { return "string"; }
  static bool IsEmpty(const std::string& v) { return v.empty(); }
  static void Write(Writer& w, const std::string& v) { w.String(v); }
  static Error Read(const Node& n, std::string& v) {
    if (n.kind() != Kind::kString) return TypeError(std::string(n.KindName()), Name());
    v = n.string();
    return {};
  }
};

// Enums travel as their number unless a codec of their own (or of the field) says otherwise.
template <class T>
struct Codec<T, std::enable_if_t<std::is_enum_v<T>>> {
  using U = std::underlying_type_t<T>;
  static std::string Name() { return Codec<U>::Name(); }
  static void Write(Writer& w, T v) { Codec<U>::Write(w, static_cast<U>(v)); }
  static Error Read(const Node& n, T& v) {
    U u = static_cast<U>(v);
    Error err = Codec<U>::Read(n, u);
    if (!err) v = static_cast<T>(u);
    return err;
  }
};

// Types that write and read themselves.
template <detail::SelfCoded T>
struct Codec<T> {
  static constexpr bool kReadsNull = true;
  static std::string Name() {
    if constexpr (requires { T::JsonTypeName(); }) return std::string(T::JsonTypeName());
    else return "value";
  }
  static void Write(Writer& w, const T& v) { v.WriteJSON(w); }
  static Error Read(const Node& n, T& v) { return v.ReadJSON(n); }
};

// std::optional is Go's pointer: null when empty; a value read into an empty one creates it.
template <class T>
struct Codec<std::optional<T>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "*" + TypeName<T>(); }
  static bool IsEmpty(const std::optional<T>& v) { return !v.has_value(); }
  static void Write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::Write(w, *v);
    else w.Null();
  }
  static Error Read(const Node& n, std::optional<T>& v) {
    if (n.is_null()) {
      v.reset();
      return {};
    }
    if (!v) v.emplace();
    return Codec<T>::Read(n, *v);
  }
};

namespace detail {

// The outcome of a container's values, as Go keeps it: type errors are passed over and the first
// kept; any other error stops the decoding of the container.
struct Outcome {
  Error first, fatal;
  // False once a non-type error came.
  bool Note(const Error& err) {
    if (!err) return true;
    if (!IsTypeError(err)) {
      fatal = err;
      return false;
    }
    if (!first) first = err;
    return true;
  }
  bool stopped() const { return static_cast<bool>(fatal); }
  Error Final() const { return fatal ? fatal : first; }
};

// Go's array decoding into a vector, one element at a time, for a tree and for the reader's events
// alike: existing elements are decoded into (not reset), the vector is cut to the elements read once
// the array ends, and the outcome is kept as Outcome keeps it. After a non-type error the vector is
// left as far as it got.
template <class Vec>
class ElementReader {
 public:
  explicit ElementReader(Vec& v) : v_(v) {}
  // The element to decode the next value into.
  auto& Next() {
    if (n_ == v_.size()) v_.emplace_back();
    return v_[n_++];
  }
  // False once the array's decoding has stopped.
  bool Note(const Error& err) { return out_.Note(err); }
  bool stopped() const { return out_.stopped(); }
  size_t read() const { return n_; }
  Error Done() {
    if (!out_.stopped()) v_.resize(n_);
    return out_.Final();
  }

 private:
  Vec& v_;
  size_t n_ = 0;
  Outcome out_;
};

template <class T, class Vec>
Error ReadElements(const Node& n, Vec& v) {
  if (v.capacity() < n.items().size()) v.reserve(n.items().size());
  ElementReader<Vec> reader(v);
  for (const Node& item : n.items())
    if (!reader.Note(ReadWith<Codec<T>>(item, reader.Next()))) break;
  return reader.Done();
}

template <class V, class MapT>
Error ReadEntries(const Node& n, MapT& m) {
  Outcome out;
  for (const Member& e : n.members()) {
    V value{};
    if (!out.Note(ReadWith<Codec<V>>(e.value, value))) break;
    m[e.key] = std::move(value);
  }
  return out.Final();
}

template <class V, class MapT>
void WriteEntries(Writer& w, const MapT& m) {
  w.BeginObject();
  for (const auto& [k, v] : m) {
    w.Key(k);
    Codec<V>::Write(w, v);
  }
  w.EndObject();
}

}  // namespace detail

// A std::vector is never absent: it is written [] when empty. Use List for null by default.
template <class T>
struct Codec<std::vector<T>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "[]" + TypeName<T>(); }
  static bool IsEmpty(const std::vector<T>& v) { return v.empty(); }
  static void Write(Writer& w, const std::vector<T>& v) {
    w.BeginArray();
    for (const T& item : v) Codec<T>::Write(w, item);
    w.EndArray();
  }
  static Error Read(const Node& n, std::vector<T>& v) {
    if (n.is_null()) {
      v.clear();
      return {};
    }
    if (n.kind() != Kind::kArray) return TypeError(std::string(n.KindName()), Name());
    return detail::ReadElements<T>(n, v);
  }
};

// Lists, where an absent list is written as null and a present empty one as [].
template <class T>
struct Codec<List<T>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "[]" + TypeName<T>(); }
  static bool IsEmpty(const List<T>& v) { return v.empty(); }
  static void Write(Writer& w, const List<T>& v) {
    if (v.is_null()) return w.Null();
    w.BeginArray();
    for (const T& item : v) Codec<T>::Write(w, item);
    w.EndArray();
  }
  static Error Read(const Node& n, List<T>& v) {
    if (n.is_null()) {
      v.Reset();
      return {};
    }
    if (n.kind() != Kind::kArray) return TypeError(std::string(n.KindName()), Name());
    std::vector<T> items = v.items();
    Error err = detail::ReadElements<T>(n, items);
    v = List<T>(std::move(items));
    return err;
  }
};

// Maps keep the entries they had; each key read replaces its entry with a fresh value.
template <class V>
struct Codec<std::map<std::string, V>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "map[string]" + TypeName<V>(); }
  static bool IsEmpty(const std::map<std::string, V>& v) { return v.empty(); }
  static void Write(Writer& w, const std::map<std::string, V>& v) { detail::WriteEntries<V>(w, v); }
  static Error Read(const Node& n, std::map<std::string, V>& v) {
    if (n.is_null()) {
      v.clear();
      return {};
    }
    if (n.kind() != Kind::kObject) return TypeError(std::string(n.KindName()), Name());
    return detail::ReadEntries<V>(n, v);
  }
};

// Maps with text keys, written with their keys sorted; an absent map is null.
template <class V>
struct Codec<Map<V>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "map[string]" + TypeName<V>(); }
  static bool IsEmpty(const Map<V>& v) { return v.empty(); }
  static void Write(Writer& w, const Map<V>& v) {
    if (v.is_null()) return w.Null();
    detail::WriteEntries<V>(w, v.entries());
  }
  static Error Read(const Node& n, Map<V>& v) {
    if (n.is_null()) {
      v.Reset();
      return {};
    }
    if (n.kind() != Kind::kObject) return TypeError(std::string(n.KindName()), Name());
    if (v.is_null()) v.Clear();
    return detail::ReadEntries<V>(n, v);
  }
};

}  // namespace qv::json
