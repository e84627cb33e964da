// The values a request carries for its log records (who is signed in, what is being audited). A small
// immutable chain of key-value pairs; copies share it, and adding a value makes a new head. Keys are
// compared by identity, so only the owner of a key object can read or write its entry.
#pragma once

#include <any>
#include <memory>
#include <utility>

namespace qv::log {

// The chain's head; an empty context holds no values.
class Context {
 public:
  Context() = default;  // no values

  // A context holding everything this one holds, with value under key (hiding an earlier entry).
  template <class T>
  Context WithValue(const void* key, T value) const {
    Context c;
    c.head_ = std::make_shared<const Node>(Node{key, std::any(std::move(value)), head_});
    return c;
  }

  // The nearest value stored under key, or nullptr.
  const std::any* Value(const void* key) const {
    for (const Node* n = head_.get(); n != nullptr; n = n->next.get())
      if (n->key == key) return &n->value;
    return nullptr;
  }

 private:
  struct Node {
    const void* key;
    std::any value;
    std::shared_ptr<const Node> next;
  };
  std::shared_ptr<const Node> head_;
};

}  // namespace qv::log
