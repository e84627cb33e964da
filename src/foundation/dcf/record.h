// Maps DCF paragraphs onto records: a record lists its fields once (field name, member, and for list
// fields the delimiter and the characters stripped from each item), and Unmarshal and Marshal walk
// that list. Fields a record does not name are ignored when reading.
//
//   struct Desc {
//     std::string Title;
//     std::vector<std::string> Depends;
//     static const dcf::Fields<Desc>& DcfFields() {
//       static const dcf::Fields<Desc> f = {dcf::Text("Title", &Desc::Title),
//                                           dcf::List("Depends", &Desc::Depends, ",", " \t\n")};
//       return f;
//     }
//   };
#pragma once

#include <concepts>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/dcf/paragraph.h"
#include "foundation/errors.h"
#include "foundation/text/strings.h"

namespace qv::dcf {

template <class T>
struct Binding {
  std::string_view name;
  std::function<Error(T&, const std::string&)> set;
  // Empty for a field that is only read.
  std::function<std::string(const T&)> get;
};

template <class T>
using Fields = std::vector<Binding<T>>;

// A text field: the value as read.
template <class T>
Binding<T> Text(std::string_view name, std::string T::*member) {
  return {name, [member](T& r, const std::string& v) {
            r.*member = v;
            return Error();
          },
          [member](const T& r) { return r.*member; }};
}

// An element type of a list field other than text reads itself from one item.
template <class E>
concept ControlItem = requires(E& e, std::string_view item) {
  { e.UnmarshalControl(item) } -> std::same_as<Error>;
};

// A list field: the value split at delim, each item stripped of the characters in strip at both ends.
// An empty value is an empty list; otherwise every item becomes an element, empty ones included; the first item that fails ends the reading.
// Text lists are written joined by delim; lists of other elements are only read.
template <class T, class E>
Binding<T> List(std::string_view name, std::vector<E> T::*member, std::string_view delim, std::string_view strip) {
  Binding<T> b;
  b.name = name;
  b.set = [member, delim, strip](T& r, const std::string& v) {
    std::vector<E> out;
    if (v.empty()) {
      r.*member = std::move(out);
      return Error();
    }
    for (const std::string& item : text::Split(v, delim)) {
      std::string_view s = text::Trim(item, strip);
      if constexpr (std::is_same_v<E, std::string>) {
        out.emplace_back(s);
      } else {
        static_assert(ControlItem<E>, "list elements need UnmarshalControl");
        E e{};
        if (Error err = e.UnmarshalControl(s)) return err;
        out.push_back(std::move(e));
      }
    }
    r.*member = std::move(out);
    return Error();
  };
  if constexpr (std::is_same_v<E, std::string>)
    b.get = [member, delim](const T& r) { return text::Join(r.*member, delim); };
  return b;
}

// The fields of an embedded record, reached through member.
template <class T, class M>
Fields<T> Embed(M T::*member, const Fields<M>& inner) {
  Fields<T> out;
  for (const Binding<M>& b : inner) {
    Binding<T> e;
    e.name = b.name;
    e.set = [member, set = b.set](T& r, const std::string& v) { return set(r.*member, v); };
    if (b.get) e.get = [member, get = b.get](const T& r) { return get(r.*member); };
    out.push_back(std::move(e));
  }
  return out;
}

// Fills the record's fields from the paragraph, in paragraph order (a repeated field: the last one
// wins). Every field of the record is matched by its exact name.
template <class T>
Error Decode(const Paragraph& p, T& rec, const Fields<T>& fields) {
  for (const Field& f : p)
    for (const Binding<T>& b : fields)
      if (b.name == f.name)
        if (Error err = b.set(rec, f.value)) return err;
  return Error();
}

// The record's non-empty fields in list order. A record with a field that is only read cannot be
// written: "dcf: field NAME cannot be written".
template <class T>
Result<Paragraph> Encode(const T& rec, const Fields<T>& fields) {
  Paragraph p;
  for (const Binding<T>& b : fields) {
    if (!b.get) return Errorf("dcf: field {} cannot be written", b.name);
    std::string v = b.get(rec);
    if (!v.empty()) p.push_back(Field{std::string(b.name), std::move(v)});
  }
  return p;
}

// The first paragraph of text read into rec (rec is unchanged when text holds none).
template <class T>
Error Unmarshal(std::string_view text, T& rec) {
  Result<Paragraph> p = ParseParagraph(text);
  if (!p) return p.error();
  return Decode(*p, rec, T::DcfFields());
}

// rec as one DCF paragraph.
template <class T>
Result<std::string> Marshal(const T& rec) {
  Result<Paragraph> p = Encode(rec, T::DcfFields());
  if (!p) return p.error();
  return FormatParagraph(*p);
}

}  // namespace qv::dcf
