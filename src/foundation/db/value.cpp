#include "foundation/db/value.h"

#include <cstdlib>

#include <fmt/format.h>

namespace qv::db {
namespace {

constexpr std::string_view kNames[] = {"<nil>", "int64", "float64", "bool", "[]uint8", "string", "time.Time"};

}  // namespace

std::string_view Value::TypeName() const { return kNames[v_.index()]; }

void Value::WrongKind(size_t wanted) const {
  fmt::print(stderr, "db::Value: asked for {} but holds {}\n", kNames[wanted], TypeName());
  std::abort();
}

}  // namespace qv::db
