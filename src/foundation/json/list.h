// A list that, like a Go slice, tells "absent" from "empty": a new List is absent and is written as
// JSON null; once assigned or appended to (or made Empty()) it is present and an empty one is written [].
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

namespace qv::json {

// A list that tells absent (null on the wire) from present and empty ([]).
template <class T>
class List {
 public:
  List() = default;  // absent
  List(std::initializer_list<T> items) : items_(items), present_(true) {}
  explicit List(std::vector<T> items) : items_(std::move(items)), present_(true) {}
  static List Empty() { return List(std::vector<T>{}); }

  bool is_null() const { return !present_; }
  // Back to absent.
  void Reset() {
    items_.clear();
    present_ = false;
  }
  // Present and empty.
  void Clear() {
    items_.clear();
    present_ = true;
  }

  void push_back(T v) {
    present_ = true;
    items_.push_back(std::move(v));
  }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  const std::vector<T>& items() const { return items_; }

  bool operator==(const List& o) const = default;

 private:
  std::vector<T> items_;
  bool present_ = false;
};

}  // namespace qv::json
