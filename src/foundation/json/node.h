// The JSON reader's tree: a parsed document whose every value keeps the exact bytes it had in the input,
// so that numbers keep all their digits and types with their own decoder see their raw text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::json {

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

struct Member;
namespace detail {
class Reader;
}

// One JSON value. Its raw() text points into the parsed input, which must outlive the node.
class Node {
 public:
  Node() = default;

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  // The value's bytes exactly as they were in the input ("null", "1.50", "\"a\\u0062\"", "{ }").
  std::string_view raw() const { return raw_; }

  bool boolean() const { return bool_; }             // kBool
  const std::string& string() const { return str_; }  // kString: the decoded text
  std::string_view number() const { return raw_; }    // kNumber: the literal
  const std::vector<Node>& items() const { return items_; }        // kArray
  const std::vector<Member>& members() const { return members_; }  // kObject, in input order, repeats kept

  // The word Go's decoder uses for this kind of value in its errors: "string", "number", "bool",
  // "array", "object" or "null".
  std::string_view KindName() const;

 private:
  friend class detail::Reader;
  Kind kind_ = Kind::kNull;
  std::string_view raw_ = "null";
  bool bool_ = false;
  std::string str_;
  std::vector<Node> items_;
  std::vector<Member> members_;
};

struct Member {
  std::string key;
  Node value;
};

// The reader's syntax error: the message and the byte offset where the input stopped making sense.
class SyntaxError : public ErrorDetail {
 public:
  explicit SyntaxError(size_t offset) : offset(offset) {}
  size_t offset;
};

// Parses one JSON document (surrounding white space allowed, nothing else after it).
Result<Node> Parse(std::string_view text);

// Takes a document's values as the reader completes them, so that a decoder keeps only what it needs
// instead of the whole tree. Containers the sink follows itself never become nodes.
class ValueSink {
 public:
  virtual ~ValueSink() = default;
  // A container starts where no tree is being built. True: the sink follows it (its keys, values and
  // containers arrive here until the matching Leave); false: it arrives whole, as one Value.
  virtual bool Enter(Kind kind) = 0;
  virtual void Leave() = 0;
  // The key of the next member of the object the sink follows.
  virtual void Key(std::string key) = 0;
  // A complete value: a scalar, or a container the sink did not follow.
  virtual void Value(Node value) = 0;
  // The same for a key or a scalar that the sink may look at only during the call: the reader then
  // need not copy it. By default they are handed on to Key and Value.
  virtual void KeyView(std::string_view key) { Key(std::string(key)); }
  virtual void ValueView(const Node& value) { Value(value); }

  // Where the container that started last began, in bytes, and the document being read: a sink may
  // size a list from what is left of the document.
  size_t entered_at() const { return entered_at_; }
  std::string_view document() const { return document_; }
  size_t document_size() const { return document_.size(); }

 private:
  friend class detail::Reader;
  size_t entered_at_ = 0;
  std::string_view document_;
};

// Reads text as Parse does (same syntax errors and depth limit), handing its values to sink.
Error ParseInto(std::string_view text, ValueSink& sink);
// ParseInto that gives the text's memory back to the system as the reading passes it, after a first
// pass has found the document well-formed (so a syntax error is ParseInto's, before the sink sees
// anything). A text read is left empty; a refused one as it was.
Error ParseIntoConsuming(std::string& text, ValueSink& sink);

}  // namespace qv::json
