/*
 * Works out the kind of a stored value and gives values and attributes their plain text. Groups
 * recurse: Value::String calls Attr::String for each member, which calls Value::String again.
 */
#include "foundation/log/attr.h"

#include "foundation/text/duration.h"
#include "foundation/text/number.h"

namespace qv::log {

// The members sit behind a shared pointer to const, so copies of the value share one list.
Value::Value(std::vector<Attr> group) : v_(std::make_shared<const std::vector<Attr>>(std::move(group))) {}

Kind Value::kind() const {
  // The numbers are positions in the variant's type list, so the two must change together.
  // Positions 8 to 11 (error, level, source, text) and the empty 0 are all kAny.
  switch (v_.index()) {
    case 1: return Kind::kString;
    case 2: return Kind::kBool;
    case 3: return Kind::kInt64;
    case 4: return Kind::kUint64;
    case 5: return Kind::kFloat64;
    case 6: return Kind::kDuration;
    case 7: return Kind::kTime;
    case 12: return Kind::kGroup;
    default: return Kind::kAny;
  }
}

// std::get throws when the value is of another kind, so check kind() first.
const std::vector<Attr>& Value::Group() const { return *std::get<std::shared_ptr<const std::vector<Attr>>>(v_); }

std::string Value::String() const {
  switch (kind()) {
    case Kind::kString: return Str();
    case Kind::kBool: return Bool() ? "true" : "false";
    case Kind::kInt64: return std::to_string(Int64());
    case Kind::kUint64: return std::to_string(Uint64());
    case Kind::kFloat64: return text::FormatFloat(Float64(), 'g', -1, 64);
    case Kind::kDuration: return text::FormatDuration(DurationNanos());
    case Kind::kTime: return Time().String();
    case Kind::kGroup: {
      std::string out = "[";
      const auto& g = Group();
      for (size_t i = 0; i < g.size(); ++i) {
        if (i > 0) out += ' ';
        out += g[i].String();
      }
      return out + "]";
    }
    case Kind::kAny: break;
  }
  if (auto* e = AsError()) return e->ok() ? "<nil>" : e->Message();
  if (auto* l = AsLevel()) return LevelString(*l);
  if (auto* s = AsSource()) return fmt::format("&{{{} {} {}}}", s->function, s->file, s->line);
  if (auto* t = AsText()) return t->text;
  return "<nil>";
}

std::string Attr::String() const { return key + "=" + value.String(); }

Attr Group(std::string key, std::vector<Attr> attrs) { return {std::move(key), Value(std::move(attrs))}; }

}  // namespace qv::log
