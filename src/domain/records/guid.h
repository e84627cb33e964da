// GUID: a UUID with a set flag, in the forms the server exchanges it: text, JSON, database column
// (text or 16 raw bytes, chosen by the process-wide UseBinaryGUIDs) and a binary record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/db/value.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"

namespace qv::records {

// Off at start; the migration program's store switches it on before it opens any SQLite database,
// and nothing switches it off. Set once before any database work, read only afterwards.
extern bool UseBinaryGUIDs;

enum class UUIDVariant { kInvalid, kRFC4122, kReserved, kMicrosoft, kFuture };

// Parses the four text forms of a UUID: 36 characters with hyphens, 32 hexadecimal digits, the
// 38-character form in braces and the 45-character "urn:uuid:" form. Errors:
// "invalid UUID length: %d", "invalid urn prefix: %q", "invalid UUID format".
Result<std::array<std::uint8_t, 16>> ParseUUID(std::string_view s);

// The kind of ParseUUID's "invalid UUID length" error, with the length it found.
class UUIDLengthError : public ErrorDetail {
 public:
  explicit UUIDLengthError(std::size_t length) : length(length) {}
  std::size_t length;
};

// A GUID: 16 bytes and whether they are set.
struct GUID {
  std::array<std::uint8_t, 16> UUID{};  // in the byte order of the text form
  bool Valid = false;

  // Lower-case 8-4-4-4-12 text of the 16 bytes, whether set or not.
  std::string String() const;
  std::string URN() const;  // "urn:uuid:" + String()
  int Version() const { return UUID[6] >> 4; }
  UUIDVariant Variant() const;
  std::string MarshalBinary() const;  // the 16 bytes

  // JSON: unset is "", set the text. Reading: a string is required; "" and null leave the GUID as it
  // was; any other text is parsed and sets it.
  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "GUID"; }

  // Column: unset is the empty text (not NULL); set is 16 bytes with UseBinaryGUIDs, else the text.
  db::Value Value() const;
  // Column read: empty text changes nothing; NULL or empty bytes mark the GUID set without touching
  // the bytes; 16 bytes are copied; other bytes or text are parsed ("Scan: %v" on failure).
  Error Scan(const db::Value& v);

  // The self-describing binary record {Guid: text, Valid: bool}. Decoding takes Valid from the record
  // and parses Guid only when Valid is true.
  std::string EncodeBinaryRecord() const;
  Error DecodeBinaryRecord(std::string_view data);

  bool operator==(const GUID&) const = default;
};

// A set version-4 GUID (RFC 4122 variant) from the system's secure random source. A failure of the
// source ends the process: there is no weaker GUID to fall back on, and callers (an SQL function
// among them) have no error path.
GUID NewGUID();

}  // namespace qv::records
