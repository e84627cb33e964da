#include "store/sql/pg_copy_encoding.h"

#include <chrono>

#include <gtest/gtest.h>

namespace qv::sql {
namespace {

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) out += {d[c >> 4], d[c & 15]};
  return out;
}

// One field per case: its binary form (length word and data), or "" when the row must go alone.
struct FieldCase {
  std::uint32_t type;
  db::Value value;
  const char* field;
};

TEST(PgCopyEncoding, FieldsTakeTheFormTheBoundInsertGives) {
  const db::Time t2000 = db::Time::FromUnix(946684800);
  const FieldCase cases[] = {
      {pgtype::kInt8, db::Value::Null(), "ffffffff"},
      {pgtype::kInt8, db::Value::OfInt64(-2), "00000008fffffffffffffffe"},
      {pgtype::kInt4, db::Value::OfInt64(2147483647), "000000047fffffff"},
      {pgtype::kInt4, db::Value::OfInt64(2147483648), ""},  // out of range: the INSERT reports it
      {pgtype::kInt2, db::Value::OfInt64(-32768), "000000028000"},
      {pgtype::kInt2, db::Value::OfInt64(32768), ""},
      {pgtype::kInt8, db::Value::OfText("42"), ""},  // only the server's input rule reads text
      {pgtype::kInt8, db::Value::OfFloat64(3), ""},
      {pgtype::kBool, db::Value::OfBool(true), "0000000101"},
      {pgtype::kBool, db::Value::OfInt64(0), "0000000100"},
      {pgtype::kBool, db::Value::OfInt64(2), ""},
      {pgtype::kBool, db::Value::OfText("t"), ""},
      {pgtype::kFloat8, db::Value::OfFloat64(1.5), "000000083ff8000000000000"},
      {pgtype::kFloat8, db::Value::OfInt64(1), "000000083ff0000000000000"},
      {pgtype::kText, db::Value::OfInt64(-7), "000000022d37"},
      {pgtype::kText, db::Value::OfFloat64(0.1), "00000003302e31"},
      {pgtype::kVarchar, db::Value::OfBool(false), "0000000566616c7365"},
      {pgtype::kText, db::Value::OfText(std::string("a\0b", 3)), ""},  // a text parameter ends at a zero byte
      {pgtype::kTimestamptz, db::Value::OfTime(t2000.Add(1999)), "000000080000000000000001"},
      {pgtype::kTimestamp, db::Value::OfTime(t2000.Add(-1)), "00000008ffffffffffffffff"},
      // The zero time and the last second of year 9999 lie outside 64-bit nanoseconds.
      {pgtype::kTimestamptz, db::Value::OfTime(db::Time()), "00000008ff1fe2ffc59c6000"},
      {pgtype::kTimestamptz, db::Value::OfTime(db::Time::FromUnix(253402300799)), "000000080380e70b912c3dc0"},
      {pgtype::kText, db::Value::OfTime(t2000.Add(1500)),
       "00000020323030302d30312d30312030303a30303a30302e3030303030312b30303a3030"},
      {pgtype::kUuid, db::Value::OfText("01234567-89AB-cdef-0123-456789abcdef"),
       "000000100123456789abcdef0123456789abcdef"},
      {pgtype::kUuid, db::Value::OfText("{01234567-89ab-cdef-0123-456789abcdef}"), ""},
      {pgtype::kUuid, db::Value::OfBytes("abc"), "00000003616263"},  // bytes: the column's binary rule, as bound
      {pgtype::kTimestamptz, db::Value::OfText("2024-01-01"), ""},
      {9999, db::Value::OfText("x"), ""},  // a type the encoding does not know
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::string(c.value.TypeName()));
    const std::vector<std::uint32_t> types{c.type};
    const std::vector<db::Value> row{c.value};
    ASSERT_EQ(PgCopyRowFits(types, row), *c.field != '\0');
    if (!*c.field) continue;
    std::string out;
    AppendPgCopyRow(types, row, out);
    EXPECT_EQ(Hex(out), "0001" + std::string(c.field));
  }
}

}  // namespace
}  // namespace qv::sql
