#include "foundation/json/node.h"

#include <nlohmann/json.hpp>

#include "foundation/json/reader.h"

#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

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

// Hands nlohmann's SAX events to a sink as nodes, to word the error of a document the reader refused.
// nlohmann validates and decodes; a cursor that walks the same text alongside finds each value's raw
// bytes (events arrive in input order, and between two tokens the text can hold only white space,
// commas and colons).
class TreeBuilder {
 public:
  static constexpr size_t kMaxDepth = 10000;

  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  // nlohmann passes over a byte order mark in front, and so does the cursor.
  TreeBuilder(std::string_view text, ValueSink* sink)
      : text_(text), sink_(sink), pos_(text.starts_with("\xEF\xBB\xBF") ? 3 : 0) {}

  bool null() {
    Attach(Scalar(Kind::kNull, [](size_t p) { return p + 4; }));
    return true;
  }
  bool boolean(bool v) {
    Node n = Scalar(Kind::kBool, [v](size_t p) { return p + (v ? 4 : 5); });
    n.bool_ = v;
    Attach(std::move(n));
    return true;
  }
  bool number_integer(number_integer_t) { return Number(); }
  bool number_unsigned(number_unsigned_t) { return Number(); }
  bool number_float(number_float_t, const string_t&) { return Number(); }
  bool string(string_t& s) {
    Node n = Scalar(Kind::kString, [this](size_t p) { return StringEnd(p); });
    n.str_ = std::move(s);
    Attach(std::move(n));
    return true;
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(Kind::kObject); }
  bool key(string_t& k) {
    Skip();
    pos_ = StringEnd(pos_);
    if (sink_ && open_.empty()) sink_->Key(std::move(k));
    else keys_.push_back(std::move(k));
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Kind::kArray); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t position, const std::string& last, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    size_t offset = position > 0 ? position - 1 : 0;
    std::string msg;
    // nlohmann stops at a number beyond the float range, where Go would read on and fail on the field.
    if (ex.id == 406) {
      msg = "json: number out of range: " + last;
    } else if (what.find("unexpected end of input") != std::string_view::npos || offset >= text_.size()) {
      msg = "unexpected end of JSON input";
    } else {
      unsigned char c = static_cast<unsigned char>(text_[offset]);
      std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
      msg = fmt::format("invalid character '{}' in JSON input at offset {}", shown, offset);
    }
    error_ = Error::WithDetail(std::move(msg), std::make_shared<SyntaxError>(offset));
    return false;
  }

  const Error& error() const { return error_; }

 private:
  void Skip() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ',' && c != ':') break;
      ++pos_;
    }
  }
  size_t StringEnd(size_t p) const {
    ++p;
    while (p < text_.size() && text_[p] != '"') p += text_[p] == '\\' ? 2 : 1;
    return p + 1;
  }
  bool Number() {
    Attach(Scalar(Kind::kNumber, [this](size_t p) {
      while (p < text_.size() && std::string_view("+-0123456789.eE").find(text_[p]) != std::string_view::npos) ++p;
      return p;
    }));
    return true;
  }
  // A value that starts at the cursor and ends where end(start) says.
  template <class EndOf>
  Node Scalar(Kind kind, EndOf end) {
    Skip();
    size_t start = pos_;
    pos_ = end(start);
    Node n;
    n.kind_ = kind;
    n.raw_ = text_.substr(start, pos_ - start);
    return n;
  }

  bool Open(Kind kind) {
    // Deeper documents are refused, as the platform's reader refuses them: every walk over the tree
    // may then recurse once per level without exhausting the stack.
    if (open_.size() + followed_ >= kMaxDepth) {
      error_ = Error::WithDetail("exceeded max depth", std::make_shared<SyntaxError>(pos_));
      return false;
    }
    Skip();
    if (sink_ && open_.empty() && sink_->Enter(kind)) {
      ++pos_;
      ++followed_;
      return true;
    }
    Node n;
    n.kind_ = kind;
    starts_.push_back(pos_);
    ++pos_;
    open_.push_back(std::move(n));
    return true;
  }
  bool Close() {
    Skip();
    ++pos_;
    if (open_.empty()) {  // only a container the sink follows closes with no tree open
      --followed_;
      sink_->Leave();
      return true;
    }
    Node n = std::move(open_.back());
    open_.pop_back();
    size_t start = starts_.back();
    starts_.pop_back();
    n.raw_ = text_.substr(start, pos_ - start);
    Attach(std::move(n));
    return true;
  }
  void Attach(Node n) {
    if (open_.empty()) {
      sink_->Value(std::move(n));
      return;
    }
    Node& parent = open_.back();
    if (parent.kind_ == Kind::kArray) {
      parent.items_.push_back(std::move(n));
      return;
    }
    parent.members_.push_back(Member{std::move(keys_.back()), std::move(n)});
    keys_.pop_back();
  }

  std::string_view text_;
  ValueSink* sink_ = nullptr;
  size_t followed_ = 0;  // containers open in the sink, which count towards the depth limit
  size_t pos_;
  std::vector<Node> open_;
  std::vector<size_t> starts_;
  std::vector<std::string> keys_;
  Error error_;
};

namespace {

// nlohmann refuses a number beyond the float range and stops, where the platform reads on and fails only
// the field the number lands in. Such numbers are shown to nlohmann as "0" padded with blanks to the same
// length, so every offset stays put; the tree keeps the original bytes, read from the original text.
// Only a literal the grammar allows is masked: strtod also reads "5." and "01", which must stay the
// syntax errors they are. Returns the text to hand to nlohmann (empty when the original will do).
std::string MaskHugeNumbers(std::string_view text) {
  std::string masked;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    size_t start = i;
    bool exponent = false;
    while (i < text.size() && std::string_view("+-0123456789.eE").find(text[i]) != std::string_view::npos) {
      exponent = exponent || text[i] == 'e' || text[i] == 'E';
      ++i;
    }
    // Without an exponent only a literal of more than 308 digits can pass the largest double.
    if (!exponent && i - start <= 308) continue;
    std::string token(text.substr(start, i - start));
    if (!detail::IsNumberLiteral(token)) continue;
    char* end = nullptr;
    double d = std::strtod(token.c_str(), &end);
    if (end == token.c_str() + token.size() && std::isinf(d)) {
      if (masked.empty()) masked.assign(text);
      masked[start] = '0';
      for (size_t k = start + 1; k < i; ++k) masked[k] = ' ';
    }
  }
  return masked;
}

void RunParser(std::string_view text, TreeBuilder& builder) {
  std::string masked = MaskHugeNumbers(text);
  std::string_view input = masked.empty() ? text : std::string_view(masked);
  nlohmann::json::sax_parse(input.begin(), input.end(), &builder, nlohmann::json::input_format_t::json, true);
}

}  // namespace

namespace {

// Follows every container, so that the reference reader words an error without building a tree.
class DiscardSink : public ValueSink {
 public:
  bool Enter(Kind) override { return true; }
  void Leave() override {}
  void Key(std::string) override {}
  void Value(Node) override {}
};

}  // namespace

// The reader of reader.cpp reads every document; this one, over nlohmann's events, runs again on a
// document that reader refused, to word the error exactly as it always has. Its verdict never stands
// for the reader's: what the reader refuses, every entry point refuses.
Result<Node> Parse(std::string_view text) {
  Node root;
  if (detail::ReadDocument(text, nullptr, &root)) return root;
  DiscardSink discard;
  return ParseInto(text, discard);
}

Error ParseInto(std::string_view text, ValueSink& sink) {
  if (detail::ReadDocument(text, &sink, nullptr)) return {};
  DiscardSink discard;
  TreeBuilder builder(text, &discard);
  RunParser(text, builder);
  if (builder.error()) return builder.error();
  // Both readers accept the same documents (a test compares them); should they ever part, the
  // refusal stands, since the sink has seen only a part of the document.
  return Error::WithDetail("invalid JSON input", std::make_shared<SyntaxError>(0));
}

Error ParseIntoConsuming(std::string& text, ValueSink& sink) {
  // Checked whole first, since a refusal is worded from the whole text, which the decoding then gives
  // back as it goes.
  if (!detail::ReadDocument(text, nullptr, nullptr)) {
    DiscardSink discard;
    return ParseInto(text, discard);
  }
  if (detail::ReadDocumentReleasing(text, sink)) return {};
  return Error::WithDetail("invalid JSON input", std::make_shared<SyntaxError>(0));
}

}  // namespace qv::json
