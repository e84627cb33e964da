/*
 * Builds JSON text in a caller's string while a stack of frames tracks the open containers, their
 * commas and whether a key awaits its value. Values pass through BeforeValue, which checks the
 * position and writes any separator, and AfterValue, which marks the document done once no
 * container is open. Calls in a wrong order abort the process, whereas bad data is recorded
 * through Fail and written as null so that the output keeps its structure. Verbatim may lend bytes
 * instead of copying them, and SplicedText later puts the lent pieces back in place.
 */
#include "foundation/json/writer.h"

#include <array>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "foundation/json/node.h"
#include "foundation/text/number.h"
#include "foundation/text/utf8.h"

namespace qv::json {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Writer misuse is a bug in the caller, not a condition of the data.
[[noreturn]] void Misuse(const char* what) {
  fmt::print(stderr, "json::Writer misuse: {}\n", what);
  std::abort();
}

constexpr bool NeedsEscape(unsigned char b, bool escape_html) {
  if (b < 0x20 || b == '"' || b == '\\') return true;
  return escape_html && (b == '<' || b == '>' || b == '&');
}

// The ASCII bytes written as they are, with and without the HTML escapes: a run of them is passed
// over at one table look-up a byte, and only the other bytes take the careful path below.
constexpr std::array<std::array<bool, 256>, 2> kVerbatim = [] {
  // Entries from 0x80 up stay false, which sends every non-ASCII byte to the decoder in
  // AppendQuoted.
  std::array<std::array<bool, 256>, 2> t{};
  for (int html = 0; html < 2; ++html)
    for (int b = 0; b < 0x80; ++b) t[html][b] = !NeedsEscape(static_cast<unsigned char>(b), html == 1);
  return t;
}();

}  // namespace

void AppendQuoted(std::string& out, std::string_view s, bool escape_html) {
  out += '"';
  const std::array<bool, 256>& verbatim = kVerbatim[escape_html ? 1 : 0];
  // Marks the first byte not yet copied. Each escape first flushes the run from here up to i, then
  // moves start past the escaped input, so plain text is appended in whole runs.
  size_t start = 0;
  for (size_t i = 0; i < s.size();) {
    while (i < s.size() && verbatim[static_cast<unsigned char>(s[i])]) ++i;
    if (i == s.size()) break;
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      if (!NeedsEscape(b, escape_html)) {
        ++i;
        continue;
      }
      out.append(s, start, i - start);
      switch (b) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    text::DecodedRune r = text::DecodeRune(s, i);
    // The size tells an undecodable byte from a genuine U+FFFD in the input, which is three bytes
    // long and is copied unchanged. Skipping just one byte lets decoding resume at the next.
    if (r.rune == text::kRuneError && r.size == 1) {
      out.append(s, start, i - start);
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    // These two are escaped whatever escape_html says; their low nibble, 8 or 9, is the last hex
    // digit.
    if (r.rune == 0x2028 || r.rune == 0x2029) {
      out.append(s, start, i - start);
      out += "\\u202";
      out += kHex[r.rune & 0xF];
      i += r.size;
      start = i;
      continue;
    }
    i += r.size;
  }
  out.append(s, start, s.size() - start);
  out += '"';
}

Error AppendFloat(std::string& out, double v, int bit_size) {
  // Returns before anything is appended, so out is unchanged on failure.
  if (!std::isfinite(v)) return Error::New("json: unsupported value: " + text::FormatFloat(v, 'g', -1, bit_size));
  double a = std::fabs(v);
  char layout = 'f';
  // Zero would otherwise count as tiny and get the exponent layout.
  if (a != 0) {
    // A 32-bit value is compared at float precision, so that widening to double does not shift it
    // across a limit. 1e20 stays in plain digits, while 1e21 takes the exponent form.
    bool tiny_or_huge = bit_size == 32 ? (static_cast<float>(a) < 1e-6f || static_cast<float>(a) >= 1e21f)
                                       : (a < 1e-6 || a >= 1e21);
    if (tiny_or_huge) layout = 'e';
  }
  std::string s = text::FormatFloat(v, layout, -1, bit_size);
  if (layout == 'e') {
    // Go trims "e-07" to "e-7" (but keeps "e+21").
    size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
  }
  out += s;
  return {};
}

Writer::Writer(std::string& out, WriterOptions options) : out_(out), opt_(std::move(options)) {}

// Depth is the number of indents after the prefix, so callers pass the stack size as it stands for
// the line being opened.
void Writer::Newline(size_t depth) {
  out_ += '\n';
  out_ += opt_.prefix;
  for (size_t i = 0; i < depth; ++i) out_ += opt_.indent;
}

void Writer::Separate(Frame& f) {
  if (!f.first) out_ += ',';
  f.first = false;
  // Go's indenter opens the line of the first element only once it sees one, so {} and [] stay closed.
  if (opt_.indented) Newline(stack_.size());
}

void Writer::BeforeValue() {
  if (stack_.empty()) {
    if (done_) Misuse("second top-level value");
    return;
  }
  Frame& f = stack_.back();
  if (f.object) {
    if (!f.after_key) Misuse("object value without a key");
    // Key has already written the comma and colon, so a value in an object only uses up the
    // pending key.
    f.after_key = false;
    return;
  }
  Separate(f);
}

void Writer::AfterValue() {
  if (stack_.empty()) done_ = true;
}

void Writer::Begin(bool object, char c) {
  // Must run before the push, because it checks and updates the parent's frame. AfterValue waits
  // for End, when the container is complete.
  BeforeValue();
  out_ += c;
  stack_.push_back(Frame{object});
}

void Writer::End(bool object, char c) {
  // The after_key test also rejects closing an object whose last key has no value.
  if (stack_.empty() || stack_.back().object != object || stack_.back().after_key) Misuse("unbalanced end");
  Frame f = stack_.back();
  stack_.pop_back();
  // The frame is already popped, so the closing bracket lines up with the parent's depth; a frame
  // still marked first had no elements and gets no line break.
  if (opt_.indented && !f.first) Newline(stack_.size());
  out_ += c;
  AfterValue();
}

void Writer::BeginObject() { Begin(true, '{'); }
void Writer::EndObject() { End(true, '}'); }
void Writer::BeginArray() { Begin(false, '['); }
void Writer::EndArray() { End(false, ']'); }

void Writer::Key(std::string_view key) {
  if (stack_.empty() || !stack_.back().object || stack_.back().after_key) Misuse("key outside an object");
  Frame& f = stack_.back();
  Separate(f);
  AppendQuoted(out_, key, opt_.escape_html);
  out_ += ':';
  if (opt_.indented) out_ += ' ';
  f.after_key = true;
}

void Writer::RawToken(std::string_view token) {
  BeforeValue();
  out_ += token;
  AfterValue();
}

void Writer::Verbatim(std::string_view json) {
  if (!KeepsWireForm()) Misuse("verbatim value in a writer of another form");
  if (!borrow_) return RawToken(json);
  BeforeValue();
  // Records only the position and a view: the lent bytes must outlive the spliced text, and the
  // offset holds only for the buffer this writer appends to.
  borrow_->borrowed.push_back({out_.size(), json});
  AfterValue();
}

// Interleaves own text with the borrowed pieces, which must be in ascending offset order. With own
// "[,]", "10" at 1 and "20" at 2, the result is "[", "10", ",", "20", "]". The views point into
// own and the lent bytes, so changing own invalidates them.
std::vector<std::string_view> SplicedText::Pieces() const {
  std::vector<std::string_view> out;
  const std::string_view text(own);
  size_t from = 0;
  for (const Borrowed& b : borrowed) {
    if (b.at > from) out.push_back(text.substr(from, b.at - from));
    if (!b.bytes.empty()) out.push_back(b.bytes);
    from = b.at;
  }
  if (from < text.size()) out.push_back(text.substr(from));
  return out;
}

size_t SplicedText::size() const {
  size_t n = own.size();
  for (const Borrowed& b : borrowed) n += b.bytes.size();
  return n;
}

void Writer::String(std::string_view s) {
  BeforeValue();
  AppendQuoted(out_, s, opt_.escape_html);
  AfterValue();
}

void Writer::Int(std::int64_t v) {
  // The longest 64-bit integers need 20 characters, sign included, so the buffer suffices here and
  // in Uint.
  char buf[24];
  RawToken(std::string_view(buf, static_cast<size_t>(fmt::format_to(buf, "{}", v) - buf)));
}
void Writer::Uint(std::uint64_t v) {
  char buf[24];
  RawToken(std::string_view(buf, static_cast<size_t>(fmt::format_to(buf, "{}", v) - buf)));
}
void Writer::Bool(bool v) { RawToken(v ? "true" : "false"); }
void Writer::Null() { RawToken("null"); }

void Writer::Float(double v, int bit_size) {
  std::string s;
  if (Error err = AppendFloat(s, v, bit_size)) {
    Fail(std::move(err));
    // A null keeps the document well formed, but the recorded error still marks the result as
    // failed.
    s = "null";
  }
  RawToken(s);
}

void Writer::Fail(Error err) {
  // Later errors are dropped, so the first cause is the one kept.
  if (!error_) error_ = std::move(err);
}

namespace {

// A string literal as it was written, with only the escapes Go's compacting adds.
void AppendLiteral(std::string& out, std::string_view lit, bool escape_html) {
  size_t start = 0;
  for (size_t i = 0; i < lit.size();) {
    auto b = static_cast<unsigned char>(lit[i]);
    if (escape_html && (b == '<' || b == '>' || b == '&')) {
      out.append(lit, start, i - start);
      out += "\\u00";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      start = ++i;
      continue;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
    if (b == 0xE2 && i + 2 < lit.size() && static_cast<unsigned char>(lit[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(lit[i + 2]) & 0xFE) == 0xA8) {
      out.append(lit, start, i - start);
      out += "\\u202";
      out += kHex[static_cast<unsigned char>(lit[i + 2]) & 0xF];
      i += 3;
      start = i;
      continue;
    }
    ++i;
  }
  out.append(lit, start, lit.size() - start);
}

}  // namespace

void Writer::Raw(std::string_view json) {
  // Parsing comes first, so malformed input leaves no partial text behind, only a null.
  Result<Node> parsed = Parse(json);
  if (!parsed) {
    Fail(Wrap(parsed.error(), "json: invalid raw JSON"));
    Null();
    return;
  }
  WriteRawNode(*parsed);
}

// Keys of a raw object are re-escaped from their decoded text; that differs from Go only for keys
// written with needless escapes.
void Writer::WriteRawNode(const Node& n) {
  switch (n.kind()) {
    case Kind::kObject:
      // Rebuilding containers through the ordinary calls gives raw JSON this writer's own commas
      // and indentation in place of its original spacing.
      BeginObject();
      for (const Member& m : n.members()) {
        Key(m.key);
        WriteRawNode(m.value);
      }
      EndObject();
      return;
    case Kind::kArray:
      BeginArray();
      for (const Node& item : n.items()) WriteRawNode(item);
      EndArray();
      return;
    default: {
      std::string lit;
      // Scalars are copied from their source text, so a number such as 1.50 keeps its digits and
      // existing string escapes stay as written.
      AppendLiteral(lit, n.raw(), opt_.escape_html);
      RawToken(lit);
    }
  }
}

}  // namespace qv::json
