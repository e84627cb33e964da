// Decoding straight from the reader's events: lists and records are filled as their members are read,
// and only values that no frame follows (scalars, maps, types with their own reader) are built as small
// trees and handed to their codec. The rules are the codecs' own: a frame decodes through the codec's
// ElementReader or MemberReader, as the codec does over a tree; only the peak memory differs: never a
// tree of the whole document.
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
// built-in codec of a list, an optional or a record, whose readers the frames share, or a codec with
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

// An array read with the array codec's ElementReader, its vector sized ahead from the document.
template <class E>
class ArrayFrame : public Frame {
 public:
  explicit ArrayFrame(std::vector<E>& v) : v_(v), reader_(v) {}
  std::unique_ptr<Frame> Child(Kind kind) override {
    if (reader_.stopped()) return std::make_unique<SkipFrame>();
    if (!Follows<Codec<E>, E>(kind)) return nullptr;
    if (!counted_ && reader_.read() >= kCountedFrom && reader_.read() == v_.capacity()) Count();
    return MakeFrame<Codec<E>>(Next(), kind);
  }
  void Value(const Node& n) override {
    if (!reader_.stopped()) reader_.Note(ReadWith<Codec<E>>(n, Next()));
  }
  void ChildDone(const Error& err) override { reader_.Note(err); }
  Error Done() override { return reader_.Done(); }

 private:
  E& Next() {
    const size_t n = reader_.read();
    if (n == v_.size() && n == v_.capacity()) Grow();
    if (n == 0 && source) first_at_ = source->entered_at();
    return reader_.Next();
  }
  // A list of containers that outgrows kCountedFrom elements is counted to its end once, from the
  // element starting now, and reserved at exactly its length: a large answer then never holds an old
  // block of records beside the new one it moves into. Each list counts only its own bytes, and only
  // lists the target follows are counted, so the passes nest no deeper than the target's types.
  void Count() {
    counted_ = true;
    if (!source) return;
    if (size_t rest = CountArrayElements(source->document(), source->entered_at())) v_.reserve(reader_.read() + rest);
  }
  // Where counting gave up (the document is broken somewhere ahead, which the reader will report) or
  // the list's elements are scalars, a long list grows to what the rest of the document can hold at
  // the size of its elements so far, never beyond the doubling it replaces.
  void Grow() {
    constexpr size_t kFewest = 1024;
    const size_t n = reader_.read();
    if (!source || n < kFewest || source->entered_at() <= first_at_) return;
    size_t per_element = (source->entered_at() - first_at_) / n;
    if (per_element == 0) return;
    size_t more = (source->document_size() - source->entered_at()) / per_element;
    size_t want = std::max(n + more + more / 32 + 16, n + n / 8);
    v_.reserve(std::min(want, 2 * n));
  }
  static constexpr size_t kCountedFrom = 16;  // shorter lists cost little to double
  std::vector<E>& v_;
  ElementReader<std::vector<E>> reader_;
  size_t first_at_ = 0;  // where the first element began
  bool counted_ = false;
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

// An object read with the record codec's MemberReader.
template <class T>
class RecordFrame : public Frame {
 public:
  explicit RecordFrame(T& v) : reader_(v) {}
  void Key(std::string_view key) override { reader_.Key(key); }
  std::unique_ptr<Frame> Child(Kind kind) override {
    if (!reader_.field()) return std::make_unique<SkipFrame>();
    return reader_.Follow(kind);
  }
  void Value(const Node& n) override {
    if (reader_.field()) reader_.Value(n);
  }
  void ChildDone(const Error& err) override {
    if (reader_.field()) reader_.Note(err);
  }
  Error Done() override { return reader_.Done(); }

 private:
  MemberReader<T> reader_;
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
