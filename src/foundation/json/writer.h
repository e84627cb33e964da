// The JSON wire writer: a streaming writer that produces the exact bytes Go's encoding/json produces
// (Marshal and MarshalIndent), so that our output matches what the server and its scripts expect:
// HTML-safe string escaping, shortest float text, Go's indentation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors.h"

namespace qv::json {

class Node;

struct WriterOptions {
  bool indented = false;   // MarshalIndent layout: one element per line, ": " after keys
  std::string prefix;      // starts every line after the first (indented only)
  std::string indent;      // repeated once per nesting level (indented only)
  bool escape_html = true; // write < > & as \u003c \u003e \u0026
};

// Appends the JSON string literal of s to out, escaped as Go escapes it: \" \\ \b \f \n \r \t, other
// control bytes as \u00XX, U+2028 and U+2029 as \u2028 \u2029, invalid UTF-8 bytes as \ufffd, and with
// escape_html also < > &.
void AppendQuoted(std::string& out, std::string_view s, bool escape_html = true);

// Appends the JSON text of a float as Go writes it: shortest digits, 'f' layout unless the magnitude is
// below 1e-6 or at least 1e21, then the 'e' layout with a one-digit negative exponent ("1e-7").
// NaN and infinities are not JSON: the error "json: unsupported value: NaN" ("+Inf", "-Inf").
Error AppendFloat(std::string& out, double v, int bit_size = 64);

// A JSON text in pieces: the text written, and stretches of it that were left where they live (a
// list kept in wire form) rather than copied in. The borrowed bytes must outlive the pieces, and the
// pieces point into own: take them where the text will stay.
struct SplicedText {
  struct Borrowed {
    size_t at;               // the offset in own where the bytes belong
    std::string_view bytes;
  };
  std::string own;
  std::vector<Borrowed> borrowed;

  // The whole text in order, as stretches of own and the borrowed bytes between them.
  std::vector<std::string_view> Pieces() const;
  size_t size() const;
};

// Writes one JSON value as a sequence of calls. Inside an object every value follows a Key(). Misuse
// (a value without a key, unbalanced ends) is a programming error and aborts. Errors of values (a NaN,
// invalid raw JSON) are kept, the first one wins, and the output is then not to be used.
class Writer {
 public:
  explicit Writer(std::string& out, WriterOptions options = {});

  void BeginObject();
  void EndObject();
  void Key(std::string_view key);
  void BeginArray();
  void EndArray();

  void String(std::string_view s);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Float(double v, int bit_size = 64);
  void Bool(bool v);
  void Null();
  // Pre-encoded JSON, checked and then written compacted (and re-indented) like any other value; string
  // literals keep their escapes, gaining only the HTML and U+2028/U+2029 escapes.
  void Raw(std::string_view json);
  // A value that a compact writer with the default escaping wrote earlier (one kept in its wire form):
  // copied as it is, without the check Raw makes. Only such a writer may take it (see KeepsWireForm).
  void Verbatim(std::string_view json);
  // True when values this writer writes come out as a compact, HTML-escaping writer writes them, so
  // text kept from such a writer may go through Verbatim.
  bool KeepsWireForm() const { return !opt_.indented && opt_.escape_html; }
  // From now on Verbatim values are not copied into the output but noted in into's borrowed list, at
  // the offset where they belong.
  void BorrowVerbatim(SplicedText& into) { borrow_ = &into; }

  // Records an error of a value being written (the first one is kept).
  void Fail(Error err);
  const Error& error() const { return error_; }
  // True once a complete top-level value has been written.
  bool done() const { return done_; }

 private:
  struct Frame {
    bool object;
    bool first = true;
    bool after_key = false;
  };
  void BeforeValue();
  void AfterValue();
  void Separate(Frame& f);
  void Newline(size_t depth);
  void Begin(bool object, char c);
  void End(bool object, char c);
  void RawToken(std::string_view token);
  void WriteRawNode(const Node& n);

  std::string& out_;
  WriterOptions opt_;
  SplicedText* borrow_ = nullptr;
  std::vector<Frame> stack_;
  Error error_;
  bool done_ = false;
};

}  // namespace qv::json
