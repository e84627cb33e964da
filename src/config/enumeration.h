// Text settings limited to a list of values: the matching of a written value against the public
// and internal values of such a type, ignoring case, and the TLS-version and SameSite settings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::config {

template <class T>
concept PublicEnumerator = requires(const T& t) {
  { t.Enumerate() } -> std::convertible_to<std::vector<std::string>>;
};
template <class T>
concept InternalEnumerator = requires(const T& t) {
  { t.EnumerateInternal() } -> std::convertible_to<std::vector<std::string>>;
};

struct EnumMatch {
  std::string value;  // the canonical spelling, or the text unchanged on error
  Error error;
};

// The matching rule on explicit lists; type_name is the type's name as written in code.
EnumMatch MatchEnumValue(std::string_view text, std::string_view type_name, const std::vector<std::string>* publics,
                         const std::vector<std::string>* internals);

// Public values first, then internal ones, in list order, under Unicode simple case folding.
// A type that is no enumeration is refused when the program is built.
template <class T>
EnumMatch CaseInsensitiveValueInEnum(std::string_view text, const T& value) {
  static_assert(PublicEnumerator<T> || InternalEnumerator<T>,
                "not an enumeration type. Required interfaces: PublicEnumerator or InternalEnumerator.");
  std::vector<std::string> publics, internals;
  if constexpr (PublicEnumerator<T>) publics = value.Enumerate();
  if constexpr (InternalEnumerator<T>) internals = value.EnumerateInternal();
  return MatchEnumValue(text, T::kTypeName, PublicEnumerator<T> ? &publics : nullptr,
                        InternalEnumerator<T> ? &internals : nullptr);
}

// A TLS version setting: "1.0" to "1.3", kept in its canonical spelling.
struct TLSVersion {
  static constexpr std::string_view kTypeName = "TLSVersion";
  std::string value;

  std::vector<std::string> Enumerate() const { return {"1.0", "1.1", "1.2", "1.3"}; }
  // The canonical spelling, or the empty text and the error.
  Error UnmarshalText(std::string_view text);
  const std::string& String() const { return value; }
  // The protocol number (0x0301 for "1.0" ... 0x0304 for "1.3"), 0 for anything else.
  uint16_t Version() const;

  bool operator==(const TLSVersion&) const = default;
};

// The SameSite setting of the server's cookies: "None" or "Lax" publicly, the empty text and "Strict"
// internally.
struct SameSiteOptions {
  static constexpr std::string_view kTypeName = "SameSiteOptions";
  std::string value;

  std::vector<std::string> Enumerate() const { return {"None", "Lax"}; }
  std::vector<std::string> EnumerateInternal() const { return {"", "Strict"}; }
  Error UnmarshalText(std::string_view text);
  const std::string& Value() const { return value; }
  const std::string& String() const { return value; }

  enum class Mode { kDefault, kLax, kStrict, kNone };
  // kDefault (no SameSite attribute) for the empty text. Any text reading cannot store aborts.
  Mode CookieValue() const;

  bool operator==(const SameSiteOptions&) const = default;
};

// The access log format's name, taken as written; its check belongs to the access log set-up.
struct AccessLogFormat {
  std::string value;

  Error UnmarshalText(std::string_view text) {
    value = std::string(text);
    return {};
  }
  const std::string& String() const { return value; }

  bool operator==(const AccessLogFormat&) const = default;
};

}  // namespace qv::config
