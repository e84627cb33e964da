// Values held as one JSON document in one column: RawJSON (a document kept as text), JSONStringArray
// and JSONStringMap (lists and maps of texts that tell absent from empty), and VariableStringArray,
// a list the API may send as null, one string or an array of strings.
#pragma once

#include <string>
#include <string_view>

#include "foundation/db/value.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/json/list.h"
#include "foundation/json/map.h"

namespace qv::records {

// The document normalised as the server writes it again: no insignificant white space, object keys
// sorted (a repeated key keeps its last value), strings re-escaped, numbers as 64-bit floats except
// integer literals, which keep their exact digits (a float would round a token's large claims).
Result<std::string> NormalizeJSON(std::string_view text);

// A JSON document kept as its text; unset is null.
struct RawJSON {
  std::string String;
  bool Valid = false;

  // Unset: null. Set: the stored text normalised; text that is not JSON fails with the reader's error.
  void WriteJSON(json::Writer& w) const;
  // null unsets; anything else is kept as received.
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "RawJSON"; }

  db::Value Value() const;
  Error Scan(const db::Value& v);  // as NullString

  bool operator==(const RawJSON&) const = default;
};

// A list of texts in one JSON column.
struct JSONStringArray : json::List<std::string> {
  using List::List;
  JSONStringArray() = default;
  explicit JSONStringArray(json::List<std::string> l) : List(std::move(l)) {}

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "JSONStringArray"; }
  // Absent: NULL; else the JSON array as a byte string.
  db::Value Value() const;
  // Non-empty bytes or text: parsed as an array of strings; NULL, empty or any other type: absent.
  Error Scan(const db::Value& v);
};

// A map of texts in one JSON column.
struct JSONStringMap : json::Map<std::string> {
  using Map::Map;
  JSONStringMap() = default;
  explicit JSONStringMap(json::Map<std::string> m) : Map(std::move(m)) {}

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "JSONStringMap"; }
  db::Value Value() const;
  Error Scan(const db::Value& v);
};

// A list of texts that the API may send as null, one string or an array.
struct VariableStringArray : json::List<std::string> {
  using List::List;
  VariableStringArray() = default;

  void WriteJSON(json::Writer& w) const;
  // null keeps the list; an array of strings replaces it (the first non-string element fails with
  // "cannot unmarshal array element %#v to string", keeping the elements before it); one string
  // becomes the list; any other value keeps the list.
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "VariableStringArray"; }
};

// %#v of a generic JSON value as decoded into Go's interface{} ("1", "\"x\"", "<nil>",
// "[]interface {}{1, \"x\"}", "map[string]interface {}{\"a\":true}").
std::string GoSyntaxOfJSON(const json::Node& n);

}  // namespace qv::records
