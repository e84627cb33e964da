#include "foundation/db/value.h"

#include <cstdlib>

#include <fmt/format.h>

namespace qv::db {
namespace {

constexpr std::string_view kNames[] = {"<nil>", "int64", "float64", "bool", "[]uint8", "string", "time.Time"};

}  // namespace

std::string_view Value::TypeName() const { return kNames[v_.index()]; }

bool Value::operator==(const Value& o) const {
  if (kind() != o.kind()) return false;
  switch (kind()) {
    case Kind::kNull: return true;
    case Kind::kInt64: return int64() == o.int64();
    case Kind::kFloat64: return float64() == o.float64();
    case Kind::kBool: return boolean() == o.boolean();
    case Kind::kBytes: return bytes() == o.bytes();
    case Kind::kText: return text() == o.text();
    case Kind::kTime: return time().Equal(o.time());
  }
  return false;
}

void Value::WrongKind(size_t wanted) const {
  fmt::print(stderr, "db::Value: asked for {} but holds {}\n", kNames[wanted], TypeName());
  std::abort();
}

}  // namespace qv::db
