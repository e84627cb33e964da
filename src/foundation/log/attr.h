// Log attributes: a key and a typed value. Values keep their kind (text, integers, floats, booleans,
// durations, times, groups of attributes, and a few special payloads: an error, a level, a code
// position, or any other value already turned into text) so each output format can write them its own way.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "foundation/errors.h"
#include "foundation/log/level.h"
#include "foundation/time/time.h"

namespace qv::log {

// A code position: the function, the full file name and the line.
struct Source {
  std::string function;
  std::string file;
  int line = 0;
};

struct Attr;

enum class Kind { kAny, kBool, kDuration, kFloat64, kInt64, kString, kTime, kUint64, kGroup };

// Payloads of the kAny kind.
struct AnyText {
  std::string text;
};

// An attribute's value, of one of the kinds above; a handler asks for its kind and writes it.
class Value {
 public:
  Value() = default;  // the empty value (kAny with no payload)
  Value(std::string s) : v_(std::move(s)) {}  // NOLINT
  Value(std::string_view s) : v_(std::string(s)) {}  // NOLINT
  Value(const char* s) : v_(std::string(s)) {}  // NOLINT
  Value(bool b) : v_(b) {}  // NOLINT
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T i) : v_(static_cast<int64_t>(i)) {}  // NOLINT
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T u) : v_(UintBox{static_cast<uint64_t>(u)}) {}  // NOLINT
  Value(double d) : v_(d) {}  // NOLINT
  Value(float d) : v_(static_cast<double>(d)) {}  // NOLINT
  template <class R, class P>
  Value(std::chrono::duration<R, P> d)  // NOLINT
      : v_(DurationBox{std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()}) {}
  Value(time::Time t) : v_(std::move(t)) {}  // NOLINT
  // No error is the empty value, as a nil error is in the formats the peers parse ("null" in JSON).
  Value(Error e) {  // NOLINT
    if (!e.ok()) v_ = std::move(e);
  }
  Value(Level l) : v_(l) {}  // NOLINT
  Value(Source s) : v_(std::move(s)) {}  // NOLINT
  Value(AnyText a) : v_(std::move(a)) {}  // NOLINT
  Value(std::vector<Attr> group);  // NOLINT

  static Value Duration(int64_t nanoseconds) { return Value(std::chrono::nanoseconds(nanoseconds)); }
  // Any value fmt can print, kept as its text.
  template <class T>
  static Value Any(const T& v) {
    return Value(AnyText{fmt::format("{}", v)});
  }

  Kind kind() const;
  // The empty value: what Value() gives (an attribute with an empty key and this value is dropped).
  bool IsEmpty() const { return std::holds_alternative<std::monostate>(v_); }

  const std::string& Str() const { return std::get<std::string>(v_); }
  int64_t Int64() const { return std::get<int64_t>(v_); }
  uint64_t Uint64() const { return std::get<UintBox>(v_).v; }
  double Float64() const { return std::get<double>(v_); }
  bool Bool() const { return std::get<bool>(v_); }
  int64_t DurationNanos() const { return std::get<DurationBox>(v_).v; }
  const time::Time& Time() const { return std::get<time::Time>(v_); }
  const std::vector<Attr>& Group() const;

  // The kAny payloads, or nullptr.
  const Error* AsError() const { return std::get_if<Error>(&v_); }
  const Level* AsLevel() const { return std::get_if<Level>(&v_); }
  const Source* AsSource() const { return std::get_if<Source>(&v_); }
  const AnyText* AsText() const { return std::get_if<AnyText>(&v_); }

  // The plain text form: text as is, numbers in shortest decimal form, durations as "1.5s", times as
  // "2006-01-02 15:04:05.999999999 -0700 MST", groups as "[k=v k=v]", errors as their message.
  std::string String() const;

 private:
  struct UintBox {
    uint64_t v;
  };
  struct DurationBox {
    int64_t v;
  };
  std::variant<std::monostate, std::string, bool, int64_t, UintBox, double, DurationBox, time::Time, Error,
               Level, Source, AnyText, std::shared_ptr<const std::vector<Attr>>>
      v_;
};

struct Attr {
  std::string key;
  Value value;

  // "key=value" with the value's plain text form.
  std::string String() const;
  bool IsEmpty() const { return key.empty() && value.IsEmpty(); }
};

inline Attr String(std::string key, std::string_view v) { return {std::move(key), Value(v)}; }
inline Attr Int64(std::string key, int64_t v) { return {std::move(key), Value(v)}; }
inline Attr Int(std::string key, int v) { return {std::move(key), Value(v)}; }
inline Attr Uint64(std::string key, uint64_t v) { return {std::move(key), Value(v)}; }
inline Attr Float64(std::string key, double v) { return {std::move(key), Value(v)}; }
inline Attr Bool(std::string key, bool v) { return {std::move(key), Value(v)}; }
inline Attr Duration(std::string key, int64_t nanoseconds) {
  return {std::move(key), Value::Duration(nanoseconds)};
}
inline Attr Time(std::string key, time::Time t) { return {std::move(key), Value(std::move(t))}; }
inline Attr ErrorAttr(std::string key, Error e) { return {std::move(key), Value(std::move(e))}; }
Attr Group(std::string key, std::vector<Attr> attrs);

}  // namespace qv::log
