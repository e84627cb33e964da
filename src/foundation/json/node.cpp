#include "foundation/json/node.h"

#include "foundation/json/reader.h"

namespace qv::json {

std::string_view Node::KindName() const {
  switch (kind_) {
    case Kind::kNull: return "null";
    case Kind::kBool: return "bool";
    case Kind::kNumber: return "number";
    case Kind::kString: return "string";
    case Kind::kArray: return "array";
    case Kind::kObject: return "object";
  }
  return "value";
}

Result<Node> Parse(std::string_view text) {
  Node root;
  Error refusal;
  if (detail::ReadDocument(text, nullptr, &root, &refusal)) return root;
  return refusal;
}

Error ParseInto(std::string_view text, ValueSink& sink) {
  Error refusal;
  if (detail::ReadDocument(text, &sink, nullptr, &refusal)) return {};
  return refusal;
}

Error ParseIntoConsuming(std::string& text, ValueSink& sink) {
  // Checked whole first, since a refusal is worded from the whole text, which the decoding then gives
  // back as it goes.
  Error refusal;
  if (!detail::ReadDocument(text, nullptr, nullptr, &refusal)) return refusal;
  if (detail::ReadDocumentReleasing(text, sink)) return {};
  return Error::WithDetail("invalid JSON input", std::make_shared<SyntaxError>(0));
}

}  // namespace qv::json
