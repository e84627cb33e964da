#include "store/sql/pg_copy_encoding.h"

#include <bit>
#include <chrono>
#include <cstring>
#include <limits>

#include "foundation/text/hex.h"
#include "store/sql/pg_text_form.h"

namespace qv::sql {
namespace {

bool TextLike(std::uint32_t type) {
  return type == pgtype::kText || type == pgtype::kVarchar || type == pgtype::kBpchar;
}

void PutBE(std::uint64_t v, int bytes, std::string& out) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

void PutField(std::string_view data, std::string& out) {
  PutBE(static_cast<std::uint32_t>(data.size()), 4, out);
  out.append(data);
}

// Only the canonical form 8-4-4-4-12: the server's reading of it is certain.
bool CanonicalUuid(const std::string& s, char* bytes) {
  if (s.size() != 36) return false;
  int n = 0;
  for (size_t i = 0; i < s.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (s[i] != '-') return false;
      ++i;
      continue;
    }
    int hi = text::HexDigitValue(s[i]), lo = text::HexDigitValue(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    if (bytes) bytes[n] = static_cast<char>(hi * 16 + lo);
    ++n;
    i += 2;
  }
  return n == 16;
}

// Microseconds since 2000-01-01 UTC, the server's binary timestamp; both timestamp kinds read the
// parameter text (written in UTC) to the same number.
std::int64_t PgMicros(const db::Time& t) {
  constexpr std::int64_t kEpoch2000 = 946684800;
  return (t.Unix() - kEpoch2000) * 1000000 + t.Nanosecond() / 1000;
}

// Encodes one field into out, or with out null only says whether it can.
bool Field(std::uint32_t type, const db::Value& v, std::string* out) {
  using K = db::Value::Kind;
  switch (v.kind()) {
    case K::kNull:
      if (out) PutBE(0xffffffffu, 4, *out);
      return true;
    case K::kBytes:
      // Bytes travel in binary form as parameters too, read by the same binary rule of the column.
      if (out) PutField(v.bytes(), *out);
      return true;
    case K::kInt64: {
      const std::int64_t n = v.int64();
      switch (type) {
        case pgtype::kInt8:
          if (out) PutBE(8, 4, *out), PutBE(static_cast<std::uint64_t>(n), 8, *out);
          return true;
        case pgtype::kInt4:
          if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max()) return false;
          if (out) PutBE(4, 4, *out), PutBE(static_cast<std::uint32_t>(n), 4, *out);
          return true;
        case pgtype::kInt2:
          if (n < std::numeric_limits<std::int16_t>::min() || n > std::numeric_limits<std::int16_t>::max()) return false;
          if (out) PutBE(2, 4, *out), PutBE(static_cast<std::uint16_t>(n), 2, *out);
          return true;
        case pgtype::kFloat8:
          if (out) PutBE(8, 4, *out), PutBE(std::bit_cast<std::uint64_t>(static_cast<double>(n)), 8, *out);
          return true;
        case pgtype::kBool:
          // The input rule reads "1" and "0"; any other number is refused.
          if (n != 0 && n != 1) return false;
          if (out) PutBE(1, 4, *out), *out += static_cast<char>(n);
          return true;
        default:
          if (!TextLike(type)) return false;
          if (out) PutField(std::to_string(n), *out);
          return true;
      }
    }
    case K::kFloat64:
      if (type == pgtype::kFloat8) {
        // The parameter text is the shortest that reads back as the same number.
        if (out) PutBE(8, 4, *out), PutBE(std::bit_cast<std::uint64_t>(v.float64()), 8, *out);
        return true;
      }
      if (!TextLike(type)) return false;
      if (out) PutField(PgFloatParam(v.float64()), *out);
      return true;
    case K::kBool:
      if (type == pgtype::kBool) {
        if (out) PutBE(1, 4, *out), *out += static_cast<char>(v.boolean() ? 1 : 0);
        return true;
      }
      if (!TextLike(type)) return false;
      if (out) PutField(v.boolean() ? "true" : "false", *out);
      return true;
    case K::kText:
      if (TextLike(type)) {
        // A text parameter ends at its first zero byte.
        if (v.text().find('\0') != std::string::npos) return false;
        if (out) PutField(v.text(), *out);
        return true;
      }
      if (type == pgtype::kUuid) {
        char bytes[16];
        if (!CanonicalUuid(v.text(), out ? bytes : nullptr)) return false;
        if (out) PutField(std::string_view(bytes, 16), *out);
        return true;
      }
      return false;
    case K::kTime:
      if (type == pgtype::kTimestamptz || type == pgtype::kTimestamp) {
        if (out) PutBE(8, 4, *out), PutBE(static_cast<std::uint64_t>(PgMicros(v.time())), 8, *out);
        return true;
      }
      if (!TextLike(type)) return false;
      if (out) PutField(PgTimeParam(v.time()), *out);
      return true;
  }
  return false;
}

}  // namespace

const std::string& PgCopyHeader() {
  static const std::string h("PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0", 19);
  return h;
}

const std::string& PgCopyTrailer() {
  static const std::string t("\377\377", 2);
  return t;
}

bool PgCopyRowFits(const std::vector<std::uint32_t>& types, const std::vector<db::Value>& row) {
  if (row.size() != types.size()) return false;
  for (size_t i = 0; i < row.size(); ++i)
    if (!Field(types[i], row[i], nullptr)) return false;
  return true;
}

void AppendPgCopyRow(const std::vector<std::uint32_t>& types, const std::vector<db::Value>& row, std::string& out) {
  PutBE(static_cast<std::uint16_t>(row.size()), 2, out);
  for (size_t i = 0; i < row.size(); ++i) Field(types[i], row[i], &out);
}

}  // namespace qv::sql
