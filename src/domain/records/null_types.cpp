#include "domain/records/null_types.h"

#include <charconv>
#include <limits>

#include "foundation/time/time_json.h"
#include "foundation/text/quote.h"
#include "foundation/json/writer.h"
#include "foundation/text/number.h"
#include "foundation/text/time_layout.h"

namespace qv::records {

const std::string_view kNullTimeLayouts[7] = {
    "2006-01-02T15:04:05.999999999Z07:00",
    "2006-01-02T15:04:05Z07:00",
    "2006-01-02 15:04:05.999999999 -0700 MST",
    "2006-01-02 15:04:05.999999999-07:00",
    "2006-01-02T15:04:05Z",
    "2006-01-02 15:04:05",
    "2006-01-02",
};

namespace {


// The text a driver value converts to when a text is wanted (decimal, shortest float, true/false).
std::string AsString(const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::kText: return v.text();
    case db::Value::Kind::kBytes: return v.bytes();
    case db::Value::Kind::kInt64: return std::to_string(v.int64());
    case db::Value::Kind::kFloat64: return text::FormatFloat(v.float64(), 'g', -1);
    case db::Value::Kind::kBool: return v.boolean() ? "true" : "false";
    case db::Value::Kind::kTime: return v.time().String();
    case db::Value::Kind::kNull: break;
  }
  return "<nil>";
}

// A driver value into a signed integer of the given width, as the standard conversion does: through
// its text, so "12" converts and 1.5 or an overflow fails.
template <class T>
Error ScanInt(const db::Value& v, T& out, std::string_view kind) {
  std::string s = AsString(v);
  T parsed{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), parsed);
  std::string_view why;
  if (ec == std::errc::result_out_of_range) why = "value out of range";
  else if (ec != std::errc() || end != s.data() + s.size() || s.empty()) why = "invalid syntax";
  // from_chars takes no leading '+', which ParseInt allows.
  if (!why.empty() && s.size() > 1 && s[0] == '+' && s[1] != '-' && s[1] != '+') {
    auto [e2, ec2] = std::from_chars(s.data() + 1, s.data() + s.size(), parsed);
    if (ec2 == std::errc() && e2 == s.data() + s.size()) why = {};
    else if (ec2 == std::errc::result_out_of_range) why = "value out of range";
  }
  if (!why.empty())
    return Errorf("converting driver.Value type {} ({}) to a {}: {}", v.TypeName(), text::Quote(s), kind, why);
  out = parsed;
  return {};
}

template <class T>
Error ReadNullNumber(const json::Node& n, T& value, bool& valid, std::string_view type) {
  if (n.raw() == "null") {
    value = T{};
    valid = false;
    return {};
  }
  T out{};
  Error err = json::Codec<T>::Read(n, out);
  if (err) return Errorf("Can't decode '{}' to {}: {}", n.raw(), type, err.Message());
  value = out;
  valid = true;
  return {};
}

}  // namespace

// --- NullString

void NullString::WriteJSON(json::Writer& w) const {
  if (Valid) w.String(String);
  else w.Null();
}

Error NullString::ReadJSON(const json::Node& n) {
  switch (n.kind()) {
    case json::Kind::kNull:
      *this = NullString{};
      return {};
    case json::Kind::kString:
      String = n.string();
      Valid = true;
      return {};
    case json::Kind::kNumber:
      return Errorf("Type float64 can't be decoded to NullString: {}", n.raw());
    case json::Kind::kBool:
      return Errorf("Type bool can't be decoded to NullString: {}", n.raw());
    default:
      return Errorf("Type  can't be decoded to NullString: {}", n.raw());
  }
}

Error NullString::UnmarshalText(std::string_view text) {
  String = std::string(text);
  Valid = true;
  return {};
}

db::Value NullString::Value() const { return Valid ? db::Value::OfText(String) : db::Value::Null(); }

Error NullString::Scan(const db::Value& v) {
  if (v.is_null()) {
    *this = NullString{};
    return {};
  }
  String = v.is_time() ? text::FormatTime(v.time(), text::kRFC3339Nano) : AsString(v);
  Valid = true;
  return {};
}

// --- integers

void NullInt16::WriteJSON(json::Writer& w) const {
  if (Valid) w.Int(Int16);
  else w.Null();
}
Error NullInt16::ReadJSON(const json::Node& n) { return ReadNullNumber(n, Int16, Valid, "NullInt16"); }
db::Value NullInt16::Value() const { return Valid ? db::Value::OfInt64(Int16) : db::Value::Null(); }
Error NullInt16::Scan(const db::Value& v) {
  if (!v.is_int64()) {
    Valid = false;
    return {};
  }
  Int16 = static_cast<std::int16_t>(static_cast<std::uint16_t>(v.int64() & 0xffff));
  Valid = true;
  return {};
}

void NullInt32::WriteJSON(json::Writer& w) const {
  if (Valid) w.Int(Int32);
  else w.Null();
}
Error NullInt32::ReadJSON(const json::Node& n) { return ReadNullNumber(n, Int32, Valid, "NullInt32"); }
db::Value NullInt32::Value() const { return Valid ? db::Value::OfInt64(Int32) : db::Value::Null(); }
Error NullInt32::Scan(const db::Value& v) {
  if (v.is_null()) {
    *this = NullInt32{};
    return {};
  }
  Valid = true;
  return ScanInt(v, Int32, "int32");
}

void NullInt64::WriteJSON(json::Writer& w) const {
  if (Valid) w.Int(Int64);
  else w.Null();
}
Error NullInt64::ReadJSON(const json::Node& n) { return ReadNullNumber(n, Int64, Valid, "NullInt64"); }
db::Value NullInt64::Value() const { return Valid ? db::Value::OfInt64(Int64) : db::Value::Null(); }
Error NullInt64::Scan(const db::Value& v) {
  if (v.is_null()) {
    *this = NullInt64{};
    return {};
  }
  if (v.is_int64()) {
    Int64 = v.int64();
    Valid = true;
    return {};
  }
  Valid = true;
  return ScanInt(v, Int64, "int64");
}

// --- float and bool

void NullFloat64::WriteJSON(json::Writer& w) const {
  if (Valid) w.Float(Float64);
  else w.Null();
}
Error NullFloat64::ReadJSON(const json::Node& n) { return ReadNullNumber(n, Float64, Valid, "NullFloat64"); }
db::Value NullFloat64::Value() const { return Valid ? db::Value::OfFloat64(Float64) : db::Value::Null(); }
Error NullFloat64::Scan(const db::Value& v) {
  Valid = v.is_float64();
  if (Valid) Float64 = v.float64();
  return {};
}

void NullBool::WriteJSON(json::Writer& w) const {
  if (Valid) w.Bool(Bool);
  else w.Null();
}
Error NullBool::ReadJSON(const json::Node& n) { return ReadNullNumber(n, Bool, Valid, "NullBool"); }
db::Value NullBool::Value() const { return Valid ? db::Value::OfBool(Bool) : db::Value::Null(); }
Error NullBool::Scan(const db::Value& v) {
  if (v.is_null()) {
    *this = NullBool{};
    return {};
  }
  Valid = true;
  switch (v.kind()) {
    case db::Value::Kind::kBool:
      Bool = v.boolean();
      return {};
    case db::Value::Kind::kInt64:
      if (v.int64() == 0 || v.int64() == 1) {
        Bool = v.int64() == 1;
        return {};
      }
      return Errorf("sql/driver: couldn't convert {} into type bool", v.int64());
    case db::Value::Kind::kText:
    case db::Value::Kind::kBytes: {
      std::string_view s = v.is_text() ? v.text() : v.bytes();
      for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"})
        if (s == t) return Bool = true, Error{};
      for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"})
        if (s == f) return Bool = false, Error{};
      return Errorf("sql/driver: couldn't convert {} into type bool", text::Quote(s));
    }
    default:
      return Errorf("sql/driver: couldn't convert {} ({}) into type bool",
                    v.is_float64() ? text::FormatFloatV(v.float64()) : AsString(v), v.TypeName());
  }
}

// --- time

void NullTime::WriteJSON(json::Writer& w) const {
  if (!Valid) return w.Null();
  json::Codec<time::Time>::Write(w, Time);
}

Error NullTime::ReadJSON(const json::Node& n) {
  if (n.raw() == "null") {
    *this = NullTime{};
    return {};
  }
  Result<time::Time> t = time::UnmarshalTimeJSON(n);
  if (!t) return t.error();
  Time = *t;
  Valid = true;
  return {};
}

db::Value NullTime::Value() const { return Valid ? db::Value::OfTime(Time) : db::Value::Null(); }

Error NullTime::Scan(const db::Value& v) {
  switch (v.kind()) {
    case db::Value::Kind::kNull:
      *this = NullTime{};
      return {};
    case db::Value::Kind::kTime:
      Time = v.time();
      Valid = true;
      return {};
    case db::Value::Kind::kText: {
      std::string_view s = v.text();
      if (size_t m = s.find(" m="); m != std::string_view::npos) s = s.substr(0, m);
      for (std::string_view layout : kNullTimeLayouts) {
        Result<time::Time> t = text::ParseTime(layout, s);
        if (!t) continue;
        Time = *t;
        Valid = true;
        return {};
      }
      return Errorf("NullTime.Scan: cannot parse time string {}", text::Quote(s));
    }
    default:
      return Errorf("NullTime.Scan: unsupported type {}", v.TypeName());
  }
}

}  // namespace qv::records
