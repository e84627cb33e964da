// Decoding straight from the reader's events: lists and records are filled as their members are read,
// and only values that no frame follows (scalars, maps, types with their own reader) are built as small
// trees and handed to their codec. The rules are the codecs' own (type errors passed over and the first
// returned, field context added on the way out, keys matched as the record codec matches them); only
// the peak memory differs: never a tree of the whole document.
#pragma once

#include <algorithm>
#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/json/node.h"
#include "foundation/json/reader.h"
#include "foundation/json/record.h"

namespace qv::json::detail {

// One container being decoded into its target.
class Frame {
 public:
  virtual ~Frame() = default;
  // The frame for the container of the given kind that starts now in this one (under the last key for
  // an object), or null to receive it as a tree through Value.
  virtual std::unique_ptr<Frame> Child(Kind kind) = 0;
  virtual void Key(std::string_view) {}
  // A complete value in this container.
  virtual void Value(const Node& n) = 0;
  // The child frame of the current value ended with err.
  virtual void ChildDone(const Error& err) = 0;
  // The container closed: this frame's outcome.
  virtual Error Done() = 0;

  // The sink the frame decodes for (set when the frame is entered), which knows where reading stands.
  const ValueSink* source = nullptr;
};

// Follows a value that nothing reads (an unknown key, or anything after a decoding failure).
class SkipFrame : public Frame {
 public:
  std::unique_ptr<Frame> Child(Kind) override { return std::make_unique<SkipFrame>(); }
  void Value(const Node&) override {}
  void ChildDone(const Error&) override {}
  Error Done() override { return {}; }
};

template <class T>
struct IsVector : std::false_type {};
template <class E>
struct IsVector<std::vector<E>> : std::true_type {
  using Elem = E;
};
template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<List<E>> : std::true_type {
  using Elem = E;
};
template <class T>
struct IsOptional : std::false_type {};
template <class E>
struct IsOptional<std::optional<E>> : std::true_type {
  using Elem = E;
};

// A codec that follows containers with frames of its own: `static bool Follows(Kind)` says which, and
// `static std::unique_ptr<Frame> MakeFrame(T&, Kind)` makes the frame.
template <class C, class T>
concept FramesItself = requires(T& v, Kind kind) {
  { C::Follows(kind) } -> std::same_as<bool>;
  { C::MakeFrame(v, kind) } -> std::same_as<std::unique_ptr<Frame>>;
};

// Whether MakeFrame follows a container of this kind read with codec C into a T: only where C is the
// built-in codec of a list, an optional or a record, whose rules the frames repeat, or a codec with
// frames of its own.
template <class C, class T>
bool Follows(Kind kind) {
  if constexpr (!std::is_same_v<C, Codec<T>>) return false;  // a field's own codec reads trees
  else if constexpr (FramesItself<C, T>) return C::Follows(kind);
  else if constexpr (IsVector<T>::value || IsList<T>::value) return kind == Kind::kArray;
  else if constexpr (IsOptional<T>::value) {
    using E = typename IsOptional<T>::Elem;
    return Follows<Codec<E>, E>(kind);
  } else if constexpr (HasFields<T> && !SelfCoded<T>) return kind == Kind::kObject;
  else return false;
}

// Collects the outcome of a container's values as the tree codecs do: type errors are passed over and
// the first kept; any other error stops the decoding of the container.
struct Outcome {
  Error first, fatal;
  // False once a non-type error came.
  bool Note(const Error& err) {
    if (!err) return true;
    if (!IsTypeError(err)) {
      fatal = err;
      return false;
    }
    if (!first) first = err;
    return true;
  }
  Error Final() const { return fatal ? fatal : first; }
};

// An array read into existing elements first, as the array codec does, then cut to the length read.
template <class E>
class ArrayFrame : public Frame {
 public:
  explicit ArrayFrame(std::vector<E>& v) : v_(v) {}
  std::unique_ptr<Frame> Child(Kind kind) override {
    if (out_.fatal) return std::make_unique<SkipFrame>();
    if (!Follows<Codec<E>, E>(kind)) return nullptr;
    if (!counted_ && n_ >= kCountedFrom && n_ == v_.capacity()) Count();
    return MakeFrame<Codec<E>>(Next(), kind);
  }
  void Value(const Node& n) override {
    if (!out_.fatal) out_.Note(ReadWith<Codec<E>>(n, Next()));
  }
  void ChildDone(const Error& err) override { out_.Note(err); }
  Error Done() override {
    if (!out_.fatal) v_.resize(n_);
    return out_.Final();
  }

 private:
  E& Next() {
    if (n_ == v_.size()) {
      if (n_ == v_.capacity()) Grow();
      v_.emplace_back();
    }
    if (n_ == 0 && source) first_at_ = source->entered_at();
    return v_[n_++];
  }
  // A list of containers that outgrows kCountedFrom elements is counted to its end once, from the
  // element starting now, and reserved at exactly its length: a large answer then never holds an old
  // block of records beside the new one it moves into. Each list counts only its own bytes, and only
  // lists the target follows are counted, so the passes nest no deeper than the target's types.
  void Count() {
    counted_ = true;
    if (!source) return;
    if (size_t rest = CountArrayElements(source->document(), source->entered_at())) v_.reserve(n_ + rest);
  }
  // Where counting gave up (the document is broken somewhere ahead, which the reader will report) or
  // the list's elements are scalars, a long list grows to what the rest of the document can hold at
  // the size of its elements so far, never beyond the doubling it replaces.
  void Grow() {
    constexpr size_t kFewest = 1024;
    if (!source || n_ < kFewest || source->entered_at() <= first_at_) return;
    size_t per_element = (source->entered_at() - first_at_) / n_;
    if (per_element == 0) return;
    size_t more = (source->document_size() - source->entered_at()) / per_element;
    size_t want = std::max(n_ + more + more / 32 + 16, n_ + n_ / 8);
    v_.reserve(std::min(want, 2 * n_));
  }
  static constexpr size_t kCountedFrom = 16;  // shorter lists cost little to double
  std::vector<E>& v_;
  size_t n_ = 0;
  size_t first_at_ = 0;  // where the first element began
  bool counted_ = false;
  Outcome out_;
};

// A List is read through a copy of its items and made present, whatever the outcome.
template <class E>
class ListFrame : public Frame {
 public:
  explicit ListFrame(List<E>& v) : v_(v), items_(v.items()), array_(items_) {}
  std::unique_ptr<Frame> Child(Kind kind) override {
    array_.source = source;
    return array_.Child(kind);
  }
  void Value(const Node& n) override { array_.Value(n); }
  void ChildDone(const Error& err) override { array_.ChildDone(err); }
  Error Done() override {
    Error err = array_.Done();
    v_ = List<E>(std::move(items_));
    return err;
  }

 private:
  List<E>& v_;
  std::vector<E> items_;
  ArrayFrame<E> array_;
};

template <class T>
class RecordFrame : public Frame {
 public:
  explicit RecordFrame(T& v) : v_(v) {}
  void Key(std::string_view key) override { field_ = out_.fatal ? nullptr : Info<T>().Find(key, hint_); }
  std::unique_ptr<Frame> Child(Kind kind) override {
    if (!field_) return std::make_unique<SkipFrame>();
    return field_->follow(v_, kind);
  }
  void Value(const Node& n) override {
    if (field_) Note(field_->read(n, v_));
  }
  void ChildDone(const Error& err) override {
    if (field_) Note(err);
  }
  Error Done() override { return out_.Final(); }

 private:
  void Note(const Error& err) {
    if (err && IsTypeError(err) && !out_.first) out_.first = AddFieldContext(err, T::JsonTypeName(), field_->key);
    else if (err && !IsTypeError(err)) out_.fatal = err;
  }
  T& v_;
  const Entry<T>* field_ = nullptr;
  size_t hint_ = 0;  // where the next key is looked for first
  Outcome out_;
};

template <class C, class T>
std::unique_ptr<Frame> MakeFrame(T& v, Kind kind) {
  if (!Follows<C, T>(kind)) return nullptr;
  if constexpr (FramesItself<C, T>) {
    return C::MakeFrame(v, kind);
  } else if constexpr (IsVector<T>::value) {
    return std::make_unique<ArrayFrame<typename IsVector<T>::Elem>>(v);
  } else if constexpr (IsList<T>::value) {
    return std::make_unique<ListFrame<typename IsList<T>::Elem>>(v);
  } else if constexpr (IsOptional<T>::value) {
    using E = typename IsOptional<T>::Elem;
    if (!v) v.emplace();
    return MakeFrame<Codec<E>>(*v, kind);
  } else if constexpr (HasFields<T> && !SelfCoded<T>) {
    return std::make_unique<RecordFrame<T>>(v);
  } else {
    return nullptr;
  }
}

// The sink that keeps the stack of frames over one target.
template <class T>
class EventDecoder : public ValueSink {
 public:
  explicit EventDecoder(T& target) : target_(target) {}
  bool Enter(Kind kind) override {
    std::unique_ptr<Frame> f = stack_.empty() ? MakeFrame<Codec<T>>(target_, kind) : stack_.back()->Child(kind);
    if (!f) return false;
    f->source = this;
    stack_.push_back(std::move(f));
    return true;
  }
  void Leave() override {
    Error err = stack_.back()->Done();
    stack_.pop_back();
    if (stack_.empty()) result_ = err;
    else stack_.back()->ChildDone(err);
  }
  void Key(std::string key) override { KeyView(key); }
  void KeyView(std::string_view key) override { stack_.back()->Key(key); }
  void Value(Node n) override { ValueView(n); }
  void ValueView(const Node& n) override {
    if (stack_.empty()) result_ = ReadWith<Codec<T>>(n, target_);
    else stack_.back()->Value(n);
  }
  const Error& result() const { return result_; }

 private:
  T& target_;
  std::vector<std::unique_ptr<Frame>> stack_;
  Error result_;
};

}  // namespace qv::json::detail
