// The binary COPY form of one row for PostgreSQL. Each field must land as the bound INSERT of the same
// value would store it (the value in its parameter text form read by the column type's input rule, or
// bytes read by its binary rule), so only the pairs of value kind and column type whose outcome is
// known exactly are encoded; for any other the row is written with the bound INSERT instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/db/value.h"

namespace qv::sql {

// Type numbers of the column types the encoding knows.
namespace pgtype {
enum : std::uint32_t {
  kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25, kFloat8 = 701,
  kBpchar = 1042, kVarchar = 1043, kTimestamp = 1114, kTimestamptz = 1184, kUuid = 2950,
};
}  // namespace pgtype

// The file header and the end marker of binary COPY data.
const std::string& PgCopyHeader();
const std::string& PgCopyTrailer();

// Whether every value of the row has an exact binary form for its column's type.
bool PgCopyRowFits(const std::vector<std::uint32_t>& types, const std::vector<db::Value>& row);

// Appends the row (which must fit) as one binary COPY tuple.
void AppendPgCopyRow(const std::vector<std::uint32_t>& types, const std::vector<db::Value>& row, std::string& out);

}  // namespace qv::sql
