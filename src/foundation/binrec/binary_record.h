// A small self-describing binary encoding of one record: the record's name, then each field as a
// type tag, its name and its value, so a reader finds fields by name and skips those it does not know.
//
// Layout (all lengths and counts unsigned LEB128 varints):
//   "QR" 0x01 | name length, name | field count | fields...
//   field: tag byte | name length, name | value
//   values: 1 bool (one byte 0 or 1), 2 int64 (zig-zag varint), 3 uint64 (varint),
//           4 float64 (8 bytes, IEEE 754 little-endian), 5 text and 6 bytes (length, bytes),
//           7 record (length, an encoded record)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::binrec {

enum class Tag : std::uint8_t { kBool = 1, kInt = 2, kUint = 3, kFloat = 4, kText = 5, kBytes = 6, kRecord = 7 };

// Appends fields in call order; Finish() gives the encoded record.
class Writer {
 public:
  explicit Writer(std::string_view record_name);
  void Bool(std::string_view name, bool v);
  void Int(std::string_view name, std::int64_t v);
  void Uint(std::string_view name, std::uint64_t v);
  void Float(std::string_view name, double v);
  void Text(std::string_view name, std::string_view v);
  void Bytes(std::string_view name, std::string_view v);
  void Record(std::string_view name, std::string_view encoded);
  std::string Finish() const;

 private:
  void Head(Tag tag, std::string_view name);
  std::string name_;
  std::string body_;
  std::uint64_t count_ = 0;
};

struct Field {
  Tag tag;
  std::string name;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0;
  std::string s;  // text, bytes or an encoded record
};

// A decoded record. The getters leave the target untouched when the field is missing (a reader of an
// older or newer record sees the fields both know) and fail when it holds another type.
class Record {
 public:
  std::string name;
  std::vector<Field> fields;

  const Field* Find(std::string_view field) const;
  Error Get(std::string_view field, bool& v) const;
  Error Get(std::string_view field, std::int64_t& v) const;
  Error Get(std::string_view field, std::uint64_t& v) const;
  Error Get(std::string_view field, double& v) const;
  // Text or bytes.
  Error Get(std::string_view field, std::string& v) const;
};

// Errors: "binrec: not a binary record", "binrec: truncated record", "binrec: unknown field tag %d",
// "binrec: %d bytes after the record".
Result<Record> Decode(std::string_view data);

}  // namespace qv::binrec
