#include "foundation/json/reader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include <utility>
#include <vector>

#include <fmt/format.h>
// GCC says it runs AddressSanitizer by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define QV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QV_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

#include "foundation/text/hex.h"
#include "foundation/text/utf8.h"
#include "platform/memory_pages.h"

namespace qv::json::detail {
namespace {

constexpr size_t kMaxDepth = 10000;  // the reference reader's limit, counted the same way

// Bytes a string's plain run may hold: printable ASCII but the quote and the backslash. Every other
// byte (escape, control byte, start of a multi-byte character) leaves the run for the careful path.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
  return t;
}();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// The bytes a number's text may hold, wherever they stand in it.
bool IsNumberByte(char c) { return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// How far a token reads: to its end when it is whole, else to the byte that breaks it (the end of the
// text when it stops first).
struct Scan {
  const char* at;
  bool whole;
};

// The number literal that starts at p: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
Scan ScanNumber(const char* p, const char* end) {
  auto digits = [&] {
    if (p == end || !IsDigit(*p)) return false;
    while (p < end && IsDigit(*p)) ++p;
    return true;
  };
  if (p < end && *p == '-') ++p;
  if (p == end) return {p, false};
  if (*p == '0') ++p;
  else if (!digits()) return {p, false};
  if (p < end && *p == '.') {
    ++p;
    if (!digits()) return {p, false};
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return {p, false};
  }
  return {p, true};
}

// The first byte of the ill-formed UTF-8 sequence at p that shows it ill-formed: the lead byte itself,
// or the first continuation byte out of the range the lead byte allows (the end when the text stops).
const char* BadUtf8Byte(const char* p, const char* end) {
  const auto lead = static_cast<unsigned char>(*p);
  unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
  int more;
  if (lead >= 0xC2 && lead <= 0xDF) more = 1;
  else if (lead >= 0xE0 && lead <= 0xEF) more = 2;
  else if (lead >= 0xF0 && lead <= 0xF4) more = 3;
  else return p;
  if (lead == 0xE0) low = 0xA0;
  else if (lead == 0xED) high = 0x9F;
  else if (lead == 0xF0) low = 0x90;
  else if (lead == 0xF4) high = 0x8F;
  for (int i = 1; i <= more; ++i) {
    if (p + i == end) return end;
    const auto c = static_cast<unsigned char>(p[i]);
    if (c < low || c > high) return p + i;
    low = 0x80;
    high = 0xBF;
  }
  return p;  // not reached for a sequence the decoder refused
}

bool IsInfinite(std::string_view literal) { return std::isinf(std::strtod(std::string(literal).c_str(), nullptr)); }

Error Refused(std::string message, size_t offset) {
  return Error::WithDetail(std::move(message), std::make_shared<SyntaxError>(offset));
}

// The text of a consuming read, and the one place that ends the views into it: a node's raw bytes, a key,
// the document a sink was shown. Nothing before the earliest byte the reader still looks at is read
// again, so its whole pages go back to the system every few hundred KiB; a view kept from there would
// read zeros, and only on a large text. Under AddressSanitizer the same bytes are also marked unreadable
// at every value, to the byte, so that a codec that kept a view fails at its next read in any test run,
// whatever the size of the text.
class ReleasedText {
 public:
  explicit ReleasedText(const char* begin) : begin_(begin), released_to_(begin), poisoned_to_(begin) {}
  ReleasedText(const ReleasedText&) = delete;
  ReleasedText& operator=(const ReleasedText&) = delete;
  ~ReleasedText() {
#if defined(QV_ADDRESS_SANITIZER)
    ASAN_UNPOISON_MEMORY_REGION(begin_, static_cast<size_t>(poisoned_to_ - begin_));
#endif
  }

  // Nothing before keep is looked at again.
  void PassedTo(const char* keep) {
#if defined(QV_ADDRESS_SANITIZER)
    if (keep > poisoned_to_) {
      // From the start of the granule: the sanitizer marks a granule's tail, never its head alone.
      const char* from = begin_ + ((poisoned_to_ - begin_) & ~ptrdiff_t{7});
      ASAN_POISON_MEMORY_REGION(from, static_cast<size_t>(keep - from));
      poisoned_to_ = keep;
    }
#endif
    if (keep - released_to_ < kStep) return;
    static const auto page = static_cast<uintptr_t>(platform::PageSize());
    const uintptr_t from = (reinterpret_cast<uintptr_t>(released_to_) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(keep) & ~(page - 1);
    if (to <= from) return;
    // Only a hint: should the system refuse, the pages simply stay.
    platform::ReleasePages(reinterpret_cast<void*>(from), to - from);
    released_to_ = reinterpret_cast<const char*>(to);
  }

 private:
  static constexpr ptrdiff_t kStep = 256 << 10;
  const char* const begin_;
  const char* released_to_;  // the whole pages before it have been given back
  const char* poisoned_to_;  // under the sanitizer: the bytes before it are unreadable
};

}  // namespace

class Reader {
 public:
  Reader(std::string_view text, ValueSink* sink, Node* root, ReleasedText* released = nullptr)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), sink_(sink), root_(root),
        released_(released) {
    if (sink_) sink_->document_ = text;
  }

  bool Run() {
    // A byte order mark in front is passed over, as the reference reader the tests hold this one to does.
    bom_ = end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0;
    if (bom_) p_ += 3;
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        const bool object = c == '{';
        if (open_.size() >= kMaxDepth) {
          too_deep_ = true;
          return false;
        }
        Open(object);
        SkipSpace();
        if (p_ == end_) return false;
        if (*p_ == (object ? '}' : ']')) {
          Close();
        } else {
          if (object && !ReadKey()) return false;
          continue;  // the first value of the container
        }
      } else if (!ReadScalar()) {
        return false;
      }
      // After a value: separators and closings until the next value starts, or the document ends.
      if (released_) ReleaseBehind();
      for (;;) {
        SkipSpace();
        // As for the reference reader, a NUL byte after the document ends the input.
        if (open_.empty()) return p_ == end_ || *p_ == '\0';
        if (p_ == end_) return false;
        const bool object = open_.back().object;
        if (*p_ == ',') {
          ++p_;
          if (object) {
            SkipSpace();
            if (!ReadKey()) return false;
          }
          break;
        }
        if (*p_ != (object ? '}' : ']')) return false;
        Close();
      }
    }
  }

  // Why Run refused the text, in the words of Go's errors and with the byte offset where it stopped
  // making sense. Only for a refused text: it looks again at the token the reader stopped at.
  Error Refusal() {
    const auto at = [this](const char* p) { return static_cast<size_t>(p - begin_); };
    if (too_deep_) {
      // Where the last value or key before the opening ended.
      const char* p = p_;
      const char* first = begin_ + (bom_ ? 3 : 0);
      while (p > first && std::string_view(" \t\n\r,:").find(p[-1]) != std::string_view::npos) --p;
      return Refused("exceeded max depth", at(p));
    }
    if (p_ == begin_ && p_ < end_ && static_cast<unsigned char>(*p_) == 0xEF) {
      // A byte order mark begun but not whole.
      const char* p = begin_ + 1;
      if (p < end_ && static_cast<unsigned char>(*p) == 0xBB) ++p;
      return p == end_ ? Refused("unexpected end of JSON input", at(p)) : InvalidCharacter(p);
    }
    if (!broke_) {
      // A whole value stood where it cannot: either a number beyond the float range runs straight into
      // bytes that cannot follow it, which is refused as that number, or the token here is out of place.
      if (p_ > begin_ && p_ < end_ && IsDigit(p_[-1]) && IsNumberByte(*p_)) {
        const char* start = p_ - 1;
        while (start > begin_ && IsNumberByte(start[-1])) --start;
        std::string_view literal(start, static_cast<size_t>(p_ - start));
        if (IsInfinite(literal)) return Refused("json: number out of range: " + std::string(literal), at(p_ - 1));
      }
      if (const char* token_end = TokenEnd()) {
        // Shown at its last byte, but a number beyond the float range with no number byte on either side
        // at its first.
        bool huge = (IsDigit(*p_) || *p_ == '-') && (p_ == begin_ || !IsDigit(p_[-1])) &&
                    (token_end == end_ || !IsNumberByte(*token_end)) &&
                    IsInfinite(std::string_view(p_, static_cast<size_t>(token_end - p_)));
        return InvalidCharacter(huge ? p_ : token_end - 1);
      }
    }
    // A NUL byte where a token would start ends the input, as the end of the text does.
    if (broke_ == end_ || (broke_ == p_ && *p_ == '\0')) return Refused("unexpected end of JSON input", at(broke_));
    return InvalidCharacter(broke_);
  }

 private:
  struct Container {
    bool object;
    bool tree;  // built as a node (no sink, or one that does not follow it, or inside such a node)
  };

  // What lies behind the reader is never read again: scalars reach the sink during their call, keys are
  // copied, and only the containers being built as trees keep views (their starts_), so the oldest of
  // those bounds the release; the sink's look-ahead (CountArrayElements) reads from where it stands onwards.
  void ReleaseBehind() { released_->PassedTo(starts_.empty() ? p_ : starts_.front()); }

  Error InvalidCharacter(const char* p) const {
    const auto c = static_cast<unsigned char>(*p);
    std::string shown = c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : fmt::format("\\x{:02x}", c);
    const auto offset = static_cast<size_t>(p - begin_);
    return Refused(fmt::format("invalid character '{}' in JSON input at offset {}", shown, offset), offset);
  }

  // The end of the token at p_ when it is whole, else null with broke_ set; p_ stays.
  const char* TokenEnd() {
    if (p_ == end_) {
      broke_ = end_;
      return nullptr;
    }
    const char* start = p_;
    bool whole;
    std::string_view text;
    switch (*p_) {
      case '{': case '}': case '[': case ']': case ':': case ',': return p_ + 1;
      case '"': whole = ReadString(text); break;
      case 't': whole = Word("true"); break;
      case 'f': whole = Word("false"); break;
      case 'n': whole = Word("null"); break;
      default:
        if (!IsDigit(*p_) && *p_ != '-') {
          broke_ = p_;
          return nullptr;
        }
        whole = ReadNumber();
    }
    const char* end = p_;
    p_ = start;
    return whole ? end : nullptr;
  }

  // Notes where the token being read broke. Out of the way of the reading, which it never slows.
  [[gnu::cold, gnu::noinline]] bool Broke(const char* at) {
    broke_ = at;
    return false;
  }

  void SkipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  void Open(bool object) {
    const Kind kind = object ? Kind::kObject : Kind::kArray;
    if (nodes_.empty() && sink_) sink_->entered_at_ = static_cast<size_t>(p_ - begin_);
    // Only checking (neither sink nor root): nothing is built.
    const bool tree = (sink_ || root_) && (!nodes_.empty() || !sink_ || !sink_->Enter(kind));
    if (tree) {
      Node n;
      n.kind_ = kind;
      nodes_.push_back(std::move(n));
      starts_.push_back(p_);
    }
    open_.push_back({object, tree});
    ++p_;
  }

  void Close() {
    ++p_;
    const bool tree = open_.back().tree;
    open_.pop_back();
    if (!tree) {
      if (sink_) sink_->Leave();
      return;
    }
    Node n = std::move(nodes_.back());
    nodes_.pop_back();
    n.raw_ = std::string_view(starts_.back(), static_cast<size_t>(p_ - starts_.back()));
    starts_.pop_back();
    Attach(std::move(n));
  }

  // A complete node: into the node being built, to the sink, or as the document.
  void Attach(Node&& n) {
    if (!nodes_.empty()) {
      Node& parent = nodes_.back();
      if (parent.kind_ == Kind::kArray) {
        parent.items_.push_back(std::move(n));
      } else {
        parent.members_.push_back(Member{std::move(keys_.back()), std::move(n)});
        keys_.pop_back();
      }
    } else if (sink_) {
      sink_->Value(std::move(n));
    } else {
      *root_ = std::move(n);
    }
  }

  // The key of the next member and its colon.
  bool ReadKey() {
    if (p_ == end_ || *p_ != '"') return false;
    std::string_view key;
    if (!ReadString(key)) return false;
    SkipSpace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    if (open_.back().tree) keys_.emplace_back(key);
    else if (sink_) sink_->KeyView(key);
    return true;
  }

  bool ReadScalar() {
    const char* start = p_;
    Kind kind;
    bool boolean = false;
    std::string_view decoded;
    switch (*p_) {
      case '"':
        if (!ReadString(decoded)) return false;
        kind = Kind::kString;
        break;
      case 't':
        if (!Word("true")) return false;
        kind = Kind::kBool;
        boolean = true;
        break;
      case 'f':
        if (!Word("false")) return false;
        kind = Kind::kBool;
        break;
      case 'n':
        if (!Word("null")) return false;
        kind = Kind::kNull;
        break;
      default:
        if (!ReadNumber()) return false;
        kind = Kind::kNumber;
    }
    if (!sink_ && !root_) return true;  // only checking
    std::string_view raw(start, static_cast<size_t>(p_ - start));
    if (!nodes_.empty() || !sink_) {
      Node n;
      n.kind_ = kind;
      n.raw_ = raw;
      n.bool_ = boolean;
      n.str_.assign(decoded);
      Attach(std::move(n));
      return true;
    }
    // The sink only looks: one node serves every scalar, its text buffer reused.
    scalar_.kind_ = kind;
    scalar_.raw_ = raw;
    scalar_.bool_ = boolean;
    scalar_.str_.assign(decoded);
    sink_->ValueView(scalar_);
    return true;
  }

  bool Word(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
      return BrokeInWord(word);
    p_ += word.size();
    return true;
  }
  [[gnu::cold, gnu::noinline]] bool BrokeInWord(std::string_view word) {
    size_t same = 0;
    while (p_ + same < end_ && same < word.size() && p_[same] == word[same]) ++same;
    return Broke(p_ + same);
  }

  bool ReadNumber() {
    const Scan number = ScanNumber(p_, end_);
    if (!number.whole) return Broke(number.at);
    p_ = number.at;
    return true;
  }

  // p_ at the opening quote; out is the decoded text (a view into the input when it holds no escape
  // and only ASCII, else into buf_), p_ after the closing quote. Invalid UTF-8, control bytes, unknown
  // escapes and unpaired surrogates are refused.
  bool ReadString(std::string_view& out) {
    const char* s = p_ + 1;
    const char* run = s;
    while (s < end_ && kPlain[static_cast<unsigned char>(*s)]) ++s;
    if (s < end_ && *s == '"') {
      out = std::string_view(run, static_cast<size_t>(s - run));
      p_ = s + 1;
      return true;
    }
    buf_.assign(run, static_cast<size_t>(s - run));
    for (;;) {
      if (s == end_) return Broke(end_);
      const auto c = static_cast<unsigned char>(*s);
      if (c == '"') break;
      if (c == '\\') {
        if (!Escape(s)) return false;
      } else if (c < 0x20) {
        return Broke(s);
      } else {  // the start of a multi-byte character
        text::DecodedRune r = text::DecodeRune(std::string_view(s, static_cast<size_t>(end_ - s)));
        if (r.size <= 1) return Broke(BadUtf8Byte(s, end_));
        buf_.append(s, r.size);
        s += r.size;
      }
      run = s;
      while (s < end_ && kPlain[static_cast<unsigned char>(*s)]) ++s;
      buf_.append(run, static_cast<size_t>(s - run));
    }
    out = buf_;
    p_ = s + 1;
    return true;
  }

  bool Hex4(const char* s, char32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (s + i == end_) return Broke(end_);
      int v = text::HexDigitValue(s[i]);
      if (v < 0) return Broke(s + i);
      out = out * 16 + static_cast<char32_t>(v);
    }
    return true;
  }

  // s at a backslash: appends what the escape stands for and moves s past it.
  bool Escape(const char*& s) {
    if (end_ - s < 2) return Broke(end_);
    char simple = 0;
    switch (s[1]) {
      case '"': simple = '"'; break;
      case '\\': simple = '\\'; break;
      case '/': simple = '/'; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return Broke(s + 1);
    }
    if (simple) {
      buf_.push_back(simple);
      s += 2;
      return true;
    }
    char32_t cp = 0;
    if (!Hex4(s + 2, cp)) return false;
    s += 6;
    // A surrogate out of place is seen at the last digit of its escape.
    if (cp >= 0xDC00 && cp <= 0xDFFF) return Broke(s - 1);
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      for (char c : {'\\', 'u'}) {
        if (s == end_) return Broke(end_);
        if (*s++ != c) return Broke(s - 1);
      }
      char32_t low = 0;
      if (!Hex4(s, low)) return false;
      s += 4;
      if (low < 0xDC00 || low > 0xDFFF) return Broke(s - 1);
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    text::AppendRune(buf_, cp);
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  ValueSink* const sink_;
  Node* const root_;
  ReleasedText* const released_;  // for a consuming read: what the reader has passed is given back
  std::vector<Container> open_;
  std::vector<Node> nodes_;          // the nodes being built, innermost last
  std::vector<const char*> starts_;  // where each of them starts
  std::vector<std::string> keys_;    // the pending key of each object node
  std::string buf_;                  // decoded text of a string with escapes or non-ASCII bytes
  Node scalar_;
  bool bom_ = false;                 // the text starts with a byte order mark
  bool too_deep_ = false;            // refused for its nesting
  const char* broke_ = nullptr;      // where the token that could not be read broke
};

bool ReadDocument(std::string_view text, ValueSink* sink, Node* root, Error* refusal) {
  Reader reader(text, sink, root);
  if (reader.Run()) return true;
  if (refusal) *refusal = reader.Refusal();
  return false;
}

bool ReadDocumentReleasing(std::string& text, ValueSink& sink) {
  bool read;
  {
    ReleasedText released(text.data());
    read = Reader(text, &sink, nullptr, &released).Run();
  }
  // Every view into the text ends here: the pages given back read as zeros, the rest goes with them.
  std::string().swap(text);
  return read;
}

size_t CountArrayElements(std::string_view text, size_t from) {
  const char* const end = text.data() + text.size();
  std::vector<char> open;  // closing brackets awaited inside the current element
  size_t count = 1;
  bool begun = false;  // the current element has a first byte
  for (const char* p = text.data() + std::min(from, text.size()); p < end; ++p) {
    switch (*p) {
      case '"': {
        // The closing quote is the first one after an even run of backslashes (an odd run escapes it);
        // the opening quote ends every run, so the look back stays inside the string.
        const char* q = p + 1;
        for (;;) {
          q = static_cast<const char*>(std::memchr(q, '"', static_cast<size_t>(end - q)));
          if (!q) return 0;
          const char* run = q;
          while (run[-1] == '\\') --run;
          if ((q - run) % 2 == 0) break;
          ++q;
        }
        p = q;
        begun = true;
        break;
      }
      case '[':
      case '{':
        open.push_back(*p == '[' ? ']' : '}');
        begun = true;
        break;
      case ']':
      case '}':
        if (open.empty()) return *p == ']' && begun ? count : 0;
        if (open.back() != *p) return 0;
        open.pop_back();
        break;
      case ',':
        if (!open.empty()) break;
        if (!begun) return 0;
        ++count;
        begun = false;
        break;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      default:
        begun = true;
    }
  }
  return 0;
}

}  // namespace qv::json::detail
