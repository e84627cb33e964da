// Nullable scalars of records: a value and a set flag, JSON null and SQL NULL when unset. Each knows
// its JSON form (WriteJSON/ReadJSON) and its column form (Value/Scan) as the server writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/db/value.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/time/time.h"

namespace qv::records {

class RDSEncoder;

// A nullable text.
struct NullString {
  std::string String;
  bool Valid = false;

  // Null unsets (empty text); a string sets; anything else fails with
  // "Type %s can't be decoded to NullString: %s".
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullString"; }
  // Any text, the empty one included, gives a set value.
  Error UnmarshalText(std::string_view text);

  db::Value Value() const;
  // NULL unsets; text and bytes set; numbers, booleans and times are converted to their text.
  Error Scan(const db::Value& v);

  // R serialisation: a character vector of length one, holding R's missing string when unset.
  Error MarshalRDSAttrs(RDSEncoder& e) const;
  Error MarshalRDSFlags(RDSEncoder& e, std::uint32_t extra) const;
  Error MarshalRDSHeader(RDSEncoder& e) const;
  Error MarshalRDSValue(RDSEncoder& e) const;

  bool operator==(const NullString&) const = default;
};

// A nullable 16-bit integer.
struct NullInt16 {
  std::int16_t Int16 = 0;
  bool Valid = false;
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullInt16"; }
  db::Value Value() const;
  // Only a 64-bit integer sets (its low 16 bits); anything else unsets, keeping the number.
  Error Scan(const db::Value& v);
  bool operator==(const NullInt16&) const = default;
};

// A nullable 32-bit integer.
struct NullInt32 {
  std::int32_t Int32 = 0;
  bool Valid = false;
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullInt32"; }
  db::Value Value() const;
  // NULL unsets; an integer, or text holding a decimal integer, sets; out of range fails.
  Error Scan(const db::Value& v);
  bool operator==(const NullInt32&) const = default;
};

// A nullable 64-bit integer.
struct NullInt64 {
  std::int64_t Int64 = 0;
  bool Valid = false;
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullInt64"; }
  db::Value Value() const;
  Error Scan(const db::Value& v);
  bool operator==(const NullInt64&) const = default;
};

// A nullable float.
struct NullFloat64 {
  double Float64 = 0;
  bool Valid = false;
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullFloat64"; }
  db::Value Value() const;
  // Only a float sets; anything else unsets without error.
  Error Scan(const db::Value& v);
  bool operator==(const NullFloat64&) const = default;
};

// A nullable boolean.
struct NullBool {
  bool Bool = false;
  bool Valid = false;
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullBool"; }
  db::Value Value() const;
  // The standard boolean conversions: booleans, the integers 1 and 0, and the texts of ParseBool.
  Error Scan(const db::Value& v);
  bool operator==(const NullBool&) const = default;
};

// A nullable point in time.
struct NullTime {
  time::Time Time;
  bool Valid = false;
  // RFC 3339 with up to nine fraction digits; reading is strict RFC 3339.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "NullTime"; }
  db::Value Value() const;
  // NULL unsets; a time sets; text is read with seven layouts in turn (after cutting a monotonic
  // clock reading " m=..."); anything else fails.
  Error Scan(const db::Value& v);
  // Both set flags equal and the same instant, whatever the zones.
  bool Equal(const NullTime& o) const { return Valid == o.Valid && Time.Equal(o.Time); }
};

// The layouts NullTime::Scan tries, in order.
extern const std::string_view kNullTimeLayouts[7];

}  // namespace qv::records
