// Statement arguments: every value crosses to a driver as a db::Value. Arg() converts the plain types and
// any record field that knows its column form (a Value() member).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/db/value.h"
#include "foundation/time/time.h"

namespace qv::sql {

using Args = std::vector<db::Value>;

template <class T>
db::Value Arg(const T& v);

template <class T>
db::Value Arg(const std::optional<T>& v) {
  return v ? Arg(*v) : db::Value::Null();
}

template <class T>
db::Value Arg(const T& v) {
  using D = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<D, db::Value>) {
    return v;
  } else if constexpr (std::is_same_v<D, std::nullopt_t>) {
    return db::Value::Null();
  } else if constexpr (requires { { v.Value() } -> std::convertible_to<db::Value>; }) {
    return v.Value();
  } else if constexpr (std::is_same_v<D, bool>) {
    return db::Value::OfBool(v);
  } else if constexpr (std::is_integral_v<D>) {
    return db::Value::OfInt64(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_enum_v<D>) {
    return db::Value::OfInt64(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_floating_point_v<D>) {
    return db::Value::OfFloat64(static_cast<double>(v));
  } else if constexpr (std::is_convertible_v<const D&, std::string_view>) {
    return db::Value::OfText(std::string(std::string_view(v)));
  } else if constexpr (std::is_same_v<D, time::Time>) {
    return db::Value::OfTime(v);
  } else if constexpr (std::is_same_v<D, time::SysNanos>) {
    return db::Value::OfTime(time::Time::FromSys(v));
  } else if constexpr (std::is_convertible_v<const D&, std::int64_t>) {
    return db::Value::OfInt64(static_cast<std::int64_t>(v));
  } else {
    static_assert(sizeof(D) == 0, "no column form for this argument type");
  }
}

template <class... A>
Args MakeArgs(const A&... a) {
  return Args{Arg(a)...};
}

}  // namespace qv::sql
