#include "domain/records/json_columns.h"

#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

#include "domain/records/null_types.h"
#include "foundation/text/quote.h"
#include "foundation/json/json.h"
#include "foundation/json/writer.h"
#include "foundation/text/number.h"

namespace qv::records {
namespace {

bool IsIntegerLiteral(std::string_view lit) {
  if (!lit.empty() && lit[0] == '-') lit.remove_prefix(1);
  if (lit.empty()) return false;
  for (char c : lit)
    if (c < '0' || c > '9') return false;
  return true;
}

// Containers are walked with a stack of their own rather than by recursion: a document may nest as deep
// as the reader allows.
struct OpenContainer {
  const json::Node* node;
  std::vector<std::pair<std::string_view, const json::Node*>> entries;  // objects: sorted, last key wins
  size_t next = 0;
};

OpenContainer Open(const json::Node& n) {
  OpenContainer c{&n, {}, 0};
  if (n.kind() == json::Kind::kObject) {
    std::map<std::string_view, const json::Node*> sorted;
    for (const json::Member& m : n.members()) sorted[m.key] = &m.value;
    c.entries.assign(sorted.begin(), sorted.end());
  } else {
    for (const json::Node& item : n.items()) c.entries.emplace_back(std::string_view(), &item);
  }
  return c;
}

bool IsContainer(const json::Node& n) {
  return n.kind() == json::Kind::kArray || n.kind() == json::Kind::kObject;
}

void WriteNormalizedScalar(json::Writer& w, const json::Node& n) {
  switch (n.kind()) {
    case json::Kind::kNull: return w.Null();
    case json::Kind::kBool: return w.Bool(n.boolean());
    case json::Kind::kString: return w.String(n.string());
    case json::Kind::kNumber: {
      std::string lit(n.number());
      if (IsIntegerLiteral(lit)) return w.Raw(lit);
      double d = std::strtod(lit.c_str(), nullptr);
      if (std::isinf(d)) {
        // A value still has to stand in its place, or the enclosing object is left unbalanced.
        w.Fail(json::TypeError("number " + lit, "float64"));
        return w.Null();
      }
      return w.Float(d);
    }
    default: return;
  }
}

void WriteNormalized(json::Writer& w, const json::Node& root) {
  std::vector<OpenContainer> stack;
  auto begin = [&](const json::Node& n) {
    if (!IsContainer(n)) return WriteNormalizedScalar(w, n);
    n.kind() == json::Kind::kArray ? w.BeginArray() : w.BeginObject();
    stack.push_back(Open(n));
  };
  begin(root);
  while (!stack.empty()) {
    OpenContainer& top = stack.back();
    if (top.next == top.entries.size()) {
      top.node->kind() == json::Kind::kArray ? w.EndArray() : w.EndObject();
      stack.pop_back();
      continue;
    }
    const auto& [key, child] = top.entries[top.next++];
    if (top.node->kind() == json::Kind::kObject) w.Key(key);
    begin(*child);
  }
}

std::string_view TextOf(const db::Value& v) {
  if (v.is_bytes()) return v.bytes();
  if (v.is_text()) return v.text();
  return {};
}

template <class T>
db::Value JSONBytes(const T& v) {
  if (v.is_null()) return db::Value::Null();
  std::string out;
  json::Writer w(out);
  v.WriteJSON(w);
  return db::Value::OfBytes(out);
}

}  // namespace

Result<std::string> NormalizeJSON(std::string_view text) {
  Result<json::Node> root = json::Parse(text);
  if (!root) return root.error();
  std::string out;
  json::Writer w(out);
  WriteNormalized(w, *root);
  if (w.error()) return w.error();
  return out;
}

void RawJSON::WriteJSON(json::Writer& w) const {
  if (!Valid) return w.Null();
  Result<json::Node> root = json::Parse(String);
  if (!root) return w.Fail(root.error());
  WriteNormalized(w, *root);
}

Error RawJSON::ReadJSON(const json::Node& n) {
  if (n.is_null()) {
    *this = RawJSON{};
    return {};
  }
  String = std::string(n.raw());
  Valid = true;
  return {};
}

db::Value RawJSON::Value() const { return Valid ? db::Value::OfText(String) : db::Value::Null(); }

Error RawJSON::Scan(const db::Value& v) {
  NullString s;
  Error err = s.Scan(v);
  String = s.String;
  Valid = s.Valid;
  return err;
}

void JSONStringArray::WriteJSON(json::Writer& w) const {
  json::Codec<json::List<std::string>>::Write(w, *this);
}

Error JSONStringArray::ReadJSON(const json::Node& n) {
  return json::Codec<json::List<std::string>>::Read(n, *this);
}

db::Value JSONStringArray::Value() const { return JSONBytes(*this); }

Error JSONStringArray::Scan(const db::Value& v) {
  std::string_view text = TextOf(v);
  Reset();
  if (text.empty()) return {};
  return json::Unmarshal(text, static_cast<json::List<std::string>&>(*this));
}

void JSONStringMap::WriteJSON(json::Writer& w) const { json::Codec<json::Map<std::string>>::Write(w, *this); }

Error JSONStringMap::ReadJSON(const json::Node& n) { return json::Codec<json::Map<std::string>>::Read(n, *this); }

db::Value JSONStringMap::Value() const { return JSONBytes(*this); }

Error JSONStringMap::Scan(const db::Value& v) {
  std::string_view text = TextOf(v);
  Reset();
  if (text.empty()) return {};
  return json::Unmarshal(text, static_cast<json::Map<std::string>&>(*this));
}

void VariableStringArray::WriteJSON(json::Writer& w) const {
  json::Codec<json::List<std::string>>::Write(w, *this);
}

Error VariableStringArray::ReadJSON(const json::Node& n) {
  if (n.raw() == "null") return {};
  switch (n.kind()) {
    case json::Kind::kArray:
      Clear();
      for (const json::Node& item : n.items()) {
        if (item.kind() != json::Kind::kString)
          return Errorf("cannot unmarshal array element {} to string", GoSyntaxOfJSON(item));
        push_back(item.string());
      }
      return {};
    case json::Kind::kString:
      Clear();
      push_back(n.string());
      return {};
    default:
      return {};
  }
}

std::string GoSyntaxOfJSON(const json::Node& root) {
  std::string out;
  std::vector<OpenContainer> stack;
  auto begin = [&](const json::Node& n) {
    switch (n.kind()) {
      case json::Kind::kNull: out += "<nil>"; return;
      case json::Kind::kBool: out += n.boolean() ? "true" : "false"; return;
      case json::Kind::kString: out += text::Quote(n.string()); return;
      case json::Kind::kNumber: {
        std::string lit(n.number());
        out += text::FormatFloatV(std::strtod(lit.c_str(), nullptr));
        return;
      }
      case json::Kind::kArray: out += "[]interface {}{"; break;
      case json::Kind::kObject: out += "map[string]interface {}{"; break;
    }
    stack.push_back(Open(n));
  };
  begin(root);
  while (!stack.empty()) {
    OpenContainer& top = stack.back();
    if (top.next == top.entries.size()) {
      out += "}";
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ", ";
    const auto& [key, child] = top.entries[top.next++];
    if (top.node->kind() == json::Kind::kObject) out += text::Quote(key) + ":";
    begin(*child);
  }
  return out;
}

}  // namespace qv::records
