// Records declare their fields once, in a field table, and one generic codec walks it for JSON (and
// hands the column names to the database layer). Declaring a record:
//
//   struct RepoRecord {
//     std::uint64_t Id = 0;
//     std::string Name;
//     bool Auth = false;
//     RepoType Type{};
//     QV_RECORD(RepoRecord,
//               QV_FIELD(Id, "id", "id"),
//               QV_FIELD(Name, "name", "name"),
//               QV_FIELD(Auth, "auth,omitempty", "auth"),
//               QV_FIELD_AS(Type, RepoTypeName, "type", "type"))  // RepoTypeName: a codec struct
//   };
//
// QV_FIELD(member, json, column): json is the key, optionally followed by ",omitempty"; "-" keeps the
// field out of JSON; an empty key (or ",omitempty" alone) writes the field under its member name. column
// is the column name, "-" or "" for none. QV_FIELD_AS names a codec for this field in place of the type's
// own. QV_EMBED(member) promotes the fields (JSON and columns) of a record member into this one, with
// Go's rule for clashes: the shallower field wins; at equal depth a field with a JSON key beats one
// written under its member name, and two alike both drop out.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "foundation/json/codec.h"

#define QV_RECORD(Class, ...)                                                       \
  static constexpr std::string_view JsonTypeName() { return #Class; }               \
  static constexpr auto JsonFields() {                                              \
    using QvSelf = Class;                                                           \
    return std::make_tuple(__VA_ARGS__);                                            \
  }

#define QV_FIELD(member, key, column) \
  ::qv::json::detail::MakeField<void>(&QvSelf::member, #member, key, column)
#define QV_FIELD_AS(member, codec, key, column) \
  ::qv::json::detail::MakeField<codec>(&QvSelf::member, #member, key, column)
#define QV_EMBED(member) ::qv::json::detail::EmbedDef<QvSelf, decltype(QvSelf::member)>{&QvSelf::member}

namespace qv::json {
namespace detail {

// Decoding from the reader's events (event_decoder.h): the frame that follows a container read into a
// member, null when the member's codec reads a tree instead.
class Frame;
template <class C, class T>
std::unique_ptr<Frame> MakeFrame(T& v, Kind kind);

template <class C, class M, class Cd>
struct FieldDef {
  M C::*member;
  std::string_view member_name;
  std::string_view key;
  std::string_view column;
};

template <class C, class M>
struct EmbedDef {
  M C::*member;
};

template <class Cd, class C, class M>
constexpr auto MakeField(M C::*member, std::string_view name, std::string_view key, std::string_view column) {
  using Used = std::conditional_t<std::is_void_v<Cd>, Codec<M>, Cd>;
  return FieldDef<C, M, Used>{member, name, key, column};
}

// One field of a record after embedded records are flattened into it.
template <class T>
struct Entry {
  std::string_view key;     // JSON key, empty when the field is not in JSON
  std::string_view column;  // column name, empty when the field has no column
  bool omitempty = false;
  bool tagged = false;  // the key was given, not taken from the member name
  int depth = 0;        // 0 for the record's own fields, 1 inside an embedded record, ...
  std::function<void(Writer&, const T&)> write;
  std::function<bool(const T&)> empty;
  std::function<Error(const Node&, T&)> read;
  std::function<std::unique_ptr<Frame>(T&, Kind)> follow;
};

struct KeySpec {
  std::string_view name;
  bool omitempty = false;
  bool tagged = false;
};
// Splits "name,omitempty"; "-" gives an empty name (not in JSON).
KeySpec ParseKey(std::string_view key, std::string_view member_name);
// Go's EqualFold on keys: ASCII case, plus the Kelvin sign as k and the long s as s.
bool KeyFoldEqual(std::string_view a, std::string_view b);
// For names given in order with their depth and tagged flag: which entries survive the promotion rule.
struct NameSlot {
  std::string_view name;  // empty: not a candidate
  int depth;
  bool tagged;
};
std::vector<bool> Dominant(const std::vector<NameSlot>& slots);

// A record type's field table, flattened once: every field, the JSON fields in order and which
// fields have a column.
template <class T>
struct RecordInfo {
  std::vector<Entry<T>> all;         // flattened, in declaration order
  std::vector<const Entry<T>*> json; // the JSON fields that survive promotion, in order
  std::vector<bool> column_visible;  // per entry of all

  // The field for a JSON key: exact match first, then the first case-insensitive one. json[hint] is
  // tried first, and hint left at the field after the one found: a record written in its declaration
  // order then costs one comparison per key. Keys are unique among the fields, so an exact match found
  // there is the one the scan would find.
  const Entry<T>* Find(std::string_view key, size_t& hint) const {
    if (hint < json.size() && json[hint]->key == key) return json[hint++];
    for (size_t i = 0; i < json.size(); ++i) {
      if (json[i]->key != key) continue;
      hint = i + 1;
      return json[i];
    }
    for (const Entry<T>* e : json)
      if (KeyFoldEqual(e->key, key)) return e;
    return nullptr;
  }
};

template <class T>
const RecordInfo<T>& Info();

template <class T, class M, class Cd>
void Collect(std::vector<Entry<T>>& out, const FieldDef<T, M, Cd>& f) {
  KeySpec spec = ParseKey(f.key, f.member_name);
  Entry<T> e;
  e.key = spec.name;
  e.omitempty = spec.omitempty;
  e.tagged = spec.tagged;
  e.column = f.column == "-" ? std::string_view() : f.column;
  auto m = f.member;
  e.write = [m](Writer& w, const T& r) { WriteWith<Cd>(w, r.*m); };
  e.empty = [m](const T& r) { return IsEmptyWith<Cd>(r.*m); };
  e.read = [m](const Node& n, T& r) { return ReadWith<Cd>(n, r.*m); };
  e.follow = [m](T& r, Kind kind) { return MakeFrame<Cd>(r.*m, kind); };
  out.push_back(std::move(e));
}

template <class T, class M>
void Collect(std::vector<Entry<T>>& out, const EmbedDef<T, M>& f) {
  auto m = f.member;
  for (const Entry<M>& inner : Info<M>().all) {
    Entry<T> e;
    e.key = inner.key;
    e.column = inner.column;
    e.omitempty = inner.omitempty;
    e.tagged = inner.tagged;
    e.depth = inner.depth + 1;
    e.write = [m, w = inner.write](Writer& wr, const T& r) { w(wr, r.*m); };
    e.empty = [m, em = inner.empty](const T& r) { return em(r.*m); };
    e.read = [m, rd = inner.read](const Node& n, T& r) { return rd(n, r.*m); };
    e.follow = [m, fl = inner.follow](T& r, Kind kind) { return fl(r.*m, kind); };
    out.push_back(std::move(e));
  }
}

template <class T>
RecordInfo<T> BuildInfo() {
  RecordInfo<T> info;
  std::apply([&](const auto&... f) { (Collect(info.all, f), ...); }, T::JsonFields());
  std::vector<NameSlot> keys, columns;
  for (const Entry<T>& e : info.all) {
    keys.push_back({e.key, e.depth, e.tagged});
    columns.push_back({e.column, e.depth, true});
  }
  std::vector<bool> keep = Dominant(keys);
  for (size_t i = 0; i < info.all.size(); ++i)
    if (keep[i]) info.json.push_back(&info.all[i]);
  info.column_visible = Dominant(columns);
  return info;
}

template <class T>
const RecordInfo<T>& Info() {
  static const RecordInfo<T> info = BuildInfo<T>();
  return info;
}

// Go's rules for decoding an object into a record, one member at a time, for a tree and for the
// reader's events alike: the key names the field (exact match first, then the first case-insensitive
// one; an unknown key names none and its value is passed over); a type error is passed over and the
// first kept with the field's path; any other error stops the decoding.
template <class T>
class MemberReader {
 public:
  explicit MemberReader(T& v) : v_(v) {}
  // The field the next value goes to, or null when it goes nowhere.
  const Entry<T>* Key(std::string_view key) {
    field_ = out_.stopped() ? nullptr : Info<T>().Find(key, hint_);
    return field_;
  }
  const Entry<T>* field() const { return field_; }
  // The field's value, complete; false once decoding has stopped.
  bool Value(const Node& n) { return Note(field_->read(n, v_)); }
  // The frame that follows the field's value when it is a container the field reads from events.
  std::unique_ptr<Frame> Follow(Kind kind) { return field_->follow(v_, kind); }
  // The outcome of decoding the field's value.
  bool Note(const Error& err) {
    if (err && !out_.first && IsTypeError(err)) return out_.Note(AddFieldContext(err, T::JsonTypeName(), field_->key));
    return out_.Note(err);
  }
  Error Done() const { return out_.Final(); }

 private:
  T& v_;
  const Entry<T>* field_ = nullptr;
  size_t hint_ = 0;  // where the next key is looked for first
  Outcome out_;
};

template <class R, class F>
void WalkColumns(R& rec, F& f, const std::vector<bool>& visible, size_t& index) {
  using T = std::remove_const_t<R>;
  std::apply(
      [&](const auto&... def) {
        auto visit = [&](const auto& d) {
          if constexpr (requires { d.column; }) {
            if (visible[index]) f(std::string_view(d.column), rec.*(d.member));
            ++index;
          } else {
            WalkColumns(rec.*(d.member), f, visible, index);
          }
        };
        (visit(def), ...);
      },
      T::JsonFields());
}

}  // namespace detail

// Record codec: an object with the fields in declaration order (omitempty ones left out when empty);
// reading matches keys exactly first, then case-insensitively, ignores unknown keys and leaves fields
// the input does not name as they were.
template <class T>
struct Codec<T, std::enable_if_t<detail::HasFields<T> && !detail::SelfCoded<T>>> {
  static std::string Name() { return std::string(T::JsonTypeName()); }
  static void Write(Writer& w, const T& v) {
    w.BeginObject();
    for (const detail::Entry<T>* e : detail::Info<T>().json) {
      if (e->omitempty && e->empty(v)) continue;
      w.Key(e->key);
      e->write(w, v);
    }
    w.EndObject();
  }
  static Error Read(const Node& n, T& v) {
    if (n.kind() != Kind::kObject) return TypeError(std::string(n.KindName()), Name());
    detail::MemberReader<T> reader(v);
    for (const Member& m : n.members())
      if (reader.Key(m.key) && !reader.Value(m.value)) break;
    return reader.Done();
  }
};

// Calls f(column_name, member) for every column of the record, embedded records' columns included
// (after the promotion rule), in declaration order. member is a reference (const when rec is).
template <class R, class F>
void ForEachColumn(R& rec, F&& f) {
  const auto& info = detail::Info<std::remove_const_t<R>>();
  size_t index = 0;
  detail::WalkColumns(rec, f, info.column_visible, index);
}

}  // namespace qv::json

// The frames that MakeFrame builds need the record codec above.
#include "foundation/json/event_decoder.h"  // IWYU pragma: export
