// A map from text keys that, like a Go map, tells "absent" from "empty": a new Map is absent and is
// written as JSON null; once assigned or set (or made Empty()) it is present and an empty one is {}.
// Keys are kept, and so written, in bytewise order.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

namespace qv::json {

// A text-keyed map that tells absent (null on the wire) from present and empty ({}).
template <class V>
class Map {
 public:
  using Entries = std::map<std::string, V>;

  Map() = default;  // absent
  Map(std::initializer_list<typename Entries::value_type> entries) : entries_(entries), present_(true) {}
  explicit Map(Entries entries) : entries_(std::move(entries)), present_(true) {}
  static Map Empty() { return Map(Entries{}); }

  bool is_null() const { return !present_; }
  void Reset() {
    entries_.clear();
    present_ = false;
  }
  void Clear() {
    entries_.clear();
    present_ = true;
  }

  V& operator[](const std::string& key) {
    present_ = true;
    return entries_[key];
  }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  auto begin() const { return entries_.begin(); }
  auto end() const { return entries_.end(); }
  auto find(const std::string& key) const { return entries_.find(key); }
  const Entries& entries() const { return entries_; }

  bool operator==(const Map& o) const = default;

 private:
  Entries entries_;
  bool present_ = false;
};

}  // namespace qv::json
