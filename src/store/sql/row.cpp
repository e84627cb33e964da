#include "store/sql/row.h"

#include <charconv>

#include "foundation/text/number.h"
#include "foundation/text/time_layout.h"

namespace qv::sql {
namespace detail {

Error RangeError(const db::Value& v, std::string_view type) {
  return Errorf("converting driver.Value type {} to a {}: value out of range", v.TypeName(), type);
}

Error UnsupportedScan(const db::Value& v, std::string_view type) {
  if (v.is_null()) return Errorf("converting NULL to {} is unsupported", type);
  return Errorf("unsupported Scan, storing driver.Value type {} into type {}", v.TypeName(), type);
}

Error NoDestination(std::string_view column, std::string_view record) {
  return Errorf("missing destination name {} in *{}", column, record);
}

Error ColumnCount(size_t got) { return Errorf("sql: expected 1 destination argument in Scan, not {}", got); }

}  // namespace detail

namespace {

template <class N>
bool ParseNumber(std::string_view s, N& out) {
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

std::string_view TextOf(const db::Value& v) { return v.is_text() ? v.text() : v.bytes(); }

}  // namespace

Error ScanText(const db::Value& v, std::string& out) {
  switch (v.kind()) {
    case db::Value::Kind::kText: out = v.text(); return {};
    case db::Value::Kind::kBytes: out = v.bytes(); return {};
    case db::Value::Kind::kInt64: out = std::to_string(v.int64()); return {};
    case db::Value::Kind::kFloat64: out = text::FormatFloat(v.float64(), 'g', -1); return {};
    case db::Value::Kind::kBool: out = v.boolean() ? "true" : "false"; return {};
    case db::Value::Kind::kTime: out = text::FormatTime(v.time(), text::kRFC3339Nano); return {};
    case db::Value::Kind::kNull: break;
  }
  return detail::UnsupportedScan(v, "string");
}

Error ScanBool(const db::Value& v, bool& out) {
  if (v.is_bool()) {
    out = v.boolean();
    return {};
  }
  if (v.is_int64() && (v.int64() == 0 || v.int64() == 1)) {
    out = v.int64() == 1;
    return {};
  }
  if (v.is_text() || v.is_bytes()) {
    std::string_view s = TextOf(v);
    if (s == "1" || s == "t" || s == "T" || s == "true" || s == "TRUE" || s == "True") {
      out = true;
      return {};
    }
    if (s == "0" || s == "f" || s == "F" || s == "false" || s == "FALSE" || s == "False") {
      out = false;
      return {};
    }
    return Errorf("sql/driver: couldn't convert \"{}\" into type bool", s);
  }
  return detail::UnsupportedScan(v, "bool");
}

Error ScanInt64(const db::Value& v, std::int64_t& out) {
  if (v.is_int64()) {
    out = v.int64();
    return {};
  }
  if (v.is_bool()) {
    out = v.boolean() ? 1 : 0;
    return {};
  }
  if (v.is_text() || v.is_bytes()) {
    if (ParseNumber(TextOf(v), out)) return {};
    return Errorf("converting driver.Value type {} (\"{}\") to a int64: invalid syntax", v.TypeName(), TextOf(v));
  }
  return detail::UnsupportedScan(v, "int64");
}

Error ScanUint64(const db::Value& v, std::uint64_t& out) {
  if (v.is_int64()) {
    if (v.int64() < 0) return detail::RangeError(v, "uint64");
    out = static_cast<std::uint64_t>(v.int64());
    return {};
  }
  if (v.is_text() || v.is_bytes()) {
    if (ParseNumber(TextOf(v), out)) return {};
    return Errorf("converting driver.Value type {} (\"{}\") to a uint64: invalid syntax", v.TypeName(), TextOf(v));
  }
  return detail::UnsupportedScan(v, "uint64");
}

Error ScanFloat64(const db::Value& v, double& out) {
  if (v.is_float64()) {
    out = v.float64();
    return {};
  }
  if (v.is_int64()) {
    out = static_cast<double>(v.int64());
    return {};
  }
  if (v.is_text() || v.is_bytes()) {
    if (ParseNumber(TextOf(v), out)) return {};
    return Errorf("converting driver.Value type {} (\"{}\") to a float64: invalid syntax", v.TypeName(), TextOf(v));
  }
  return detail::UnsupportedScan(v, "float64");
}

Error ScanTime(const db::Value& v, time::Time& out) {
  if (v.is_time()) {
    out = v.time();
    return {};
  }
  return detail::UnsupportedScan(v, "time.Time");
}

}  // namespace qv::sql
