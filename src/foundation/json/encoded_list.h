// A list kept in its wire form: each element is encoded to compact JSON as it is added and the value
// itself let go, so a long list on its way to the server costs its text once, not its records as well.
// The text is the array's content as sent (elements and their commas), so a writer can take it whole,
// or borrow it (MarshalBorrowing) without copying it. Read element by element from the reader's events,
// with the array codec's rules.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/json.h"

namespace qv::json {

// The list of encoded elements of type T, with the first encoding error it met.
template <class T>
class EncodedList {
 public:
  EncodedList() = default;
  EncodedList(std::initializer_list<T> items) {
    for (const T& item : items) push_back(item);
  }

  // Appends item's compact JSON. An element that cannot be encoded (a NaN) is not kept; its error is,
  // the first one only, and writing the list fails with it, as writing the value itself would.
  void push_back(const T& item) {
    const size_t before = text_.size();
    if (!ends_.empty()) text_ += ',';
    Writer w(text_);
    Write(w, item);
    if (w.error()) {
      text_.resize(before);
      if (!error_) error_ = w.error();
      return;
    }
    ends_.push_back(text_.size());
  }
  void clear() {
    text_.clear();
    ends_.clear();
    error_ = Error();
  }

  size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // The compact JSON of element i.
  std::string_view at(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1] + 1;
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  // The elements' texts joined by commas: what goes between the array's brackets.
  std::string_view joined() const { return text_; }
  const Error& error() const { return error_; }

 private:
  std::string text_;          // the elements' texts, a comma between two
  std::vector<size_t> ends_;  // where each element's text ends
  Error error_;
};

namespace detail {

// Decodes an array's elements one at a time into a slot that is added to the list and reused, with
// ArrayFrame's outcome rules: type errors passed over (the element kept), any other error ends it.
template <class E>
class EncodingFrame : public Frame {
 public:
  explicit EncodingFrame(EncodedList<E>& v) : v_(v) { v_.clear(); }
  std::unique_ptr<Frame> Child(Kind kind) override {
    if (out_.fatal) return std::make_unique<SkipFrame>();
    if (!Follows<Codec<E>, E>(kind)) return nullptr;
    slot_ = E{};
    return MakeFrame<Codec<E>>(slot_, kind);
  }
  void Value(const Node& n) override {
    if (out_.fatal) return;
    slot_ = E{};
    Keep(ReadWith<Codec<E>>(n, slot_));
  }
  void ChildDone(const Error& err) override {
    if (!out_.fatal) Keep(err);
  }
  Error Done() override { return out_.Final(); }

 private:
  void Keep(const Error& err) {
    if (out_.Note(err)) v_.push_back(slot_);
  }
  EncodedList<E>& v_;
  E slot_{};
  Outcome out_;
};

}  // namespace detail

// Written as a JSON array ([] when empty, like std::vector); read into a fresh list (a list read into
// keeps none of its elements, unlike a vector's existing elements).
template <class T>
struct Codec<EncodedList<T>> {
  static constexpr bool kReadsNull = true;
  static std::string Name() { return "[]" + TypeName<T>(); }
  static bool IsEmpty(const EncodedList<T>& v) { return v.empty(); }
  static void Write(Writer& w, const EncodedList<T>& v) {
    if (v.error()) w.Fail(v.error());
    w.BeginArray();
    if (w.KeepsWireForm()) {
      // One value to the writer, the whole of the array's content; it adds no separator of its own.
      if (!v.empty()) w.Verbatim(v.joined());
      w.EndArray();
      return;
    }
    for (size_t i = 0; i < v.size(); ++i) {
      // Another layout (indented, unescaped): the element is written afresh from its value.
      T item{};
      if (Error err = Unmarshal(v.at(i), item)) w.Fail(err);
      Codec<T>::Write(w, item);
    }
    w.EndArray();
  }
  static Error Read(const Node& n, EncodedList<T>& v) {
    if (n.is_null()) {
      v.clear();
      return {};
    }
    if (n.kind() != Kind::kArray) return TypeError(std::string(n.KindName()), Name());
    v.clear();
    detail::Outcome out;
    for (const Node& item : n.items()) {
      T value{};
      if (!out.Note(ReadWith<Codec<T>>(item, value))) break;
      v.push_back(value);
    }
    return out.Final();
  }
  static bool Follows(Kind kind) { return kind == Kind::kArray; }
  static std::unique_ptr<detail::Frame> MakeFrame(EncodedList<T>& v, Kind) {
    return std::make_unique<detail::EncodingFrame<T>>(v);
  }
};

}  // namespace qv::json
