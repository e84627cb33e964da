#include "foundation/json/reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include <unistd.h>
#include <utility>
#include <vector>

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

// The end of the number literal that starts at p, or nullptr where none does:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
const char* NumberEnd(const char* p, const char* end) {
  auto digits = [&] {
    if (p == end || !IsDigit(*p)) return false;
    while (p < end && IsDigit(*p)) ++p;
    return true;
  };
  if (p < end && *p == '-') ++p;
  if (p == end) return nullptr;
  if (*p == '0') ++p;
  else if (!digits()) return nullptr;
  if (p < end && *p == '.') {
    ++p;
    if (!digits()) return nullptr;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return nullptr;
  }
  return p;
}

}  // namespace

class Reader {
 public:
  Reader(std::string_view text, ValueSink* sink, Node* root, bool release_behind = false)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), sink_(sink), root_(root),
        release_behind_(release_behind), released_to_(begin_) {
    if (sink_) sink_->document_ = text;
  }

  bool Run() {
    // A byte order mark in front is passed over, as the reference reader does.
    if (end_ - p_ >= 3 && std::memcmp(p_, "\xEF\xBB\xBF", 3) == 0) p_ += 3;
    for (;;) {
      SkipSpace();
      if (p_ == end_) return false;
      const char c = *p_;
      if (c == '{' || c == '[') {
        const bool object = c == '{';
        if (open_.size() >= kMaxDepth) return false;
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
      if (release_behind_ && p_ - released_to_ >= kReleaseStep) ReleaseBehind();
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

 private:
  struct Container {
    bool object;
    bool tree;  // built as a node (no sink, or one that does not follow it, or inside such a node)
  };

  // Gives the whole pages before the oldest byte anything still looks at back to the system. What lies
  // behind the reader is never read again: scalars reach the sink during their call, keys are copied,
  // and only the containers being built as trees keep views (their starts_), so the oldest of those
  // bounds the release; the sink's look-ahead (CountArrayElements) reads from where it stands onwards.
  void ReleaseBehind() {
    static const auto page = static_cast<uintptr_t>(platform::PageSize());
    const char* keep = starts_.empty() ? p_ : starts_.front();
    const uintptr_t from = (reinterpret_cast<uintptr_t>(released_to_) + page - 1) & ~(page - 1);
    const uintptr_t to = reinterpret_cast<uintptr_t>(keep) & ~(page - 1);
    if (to <= from) return;
    // Only a hint: should the system refuse, the pages simply stay.
    platform::ReleasePages(reinterpret_cast<void*>(from), to - from);
    released_to_ = reinterpret_cast<const char*>(to);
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
    if (static_cast<size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0) return false;
    p_ += word.size();
    return true;
  }

  bool ReadNumber() {
    const char* number_end = NumberEnd(p_, end_);
    if (!number_end) return false;
    p_ = number_end;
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
      if (s == end_) return false;
      const auto c = static_cast<unsigned char>(*s);
      if (c == '"') break;
      if (c == '\\') {
        if (!Escape(s)) return false;
      } else if (c < 0x20) {
        return false;
      } else {  // the start of a multi-byte character
        text::DecodedRune r = text::DecodeRune(std::string_view(s, static_cast<size_t>(end_ - s)));
        if (r.size <= 1) return false;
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

  bool Hex4(const char* s, char32_t& out) const {
    if (end_ - s < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int v = text::HexDigitValue(s[i]);
      if (v < 0) return false;
      out = out * 16 + static_cast<char32_t>(v);
    }
    return true;
  }

  // s at a backslash: appends what the escape stands for and moves s past it.
  bool Escape(const char*& s) {
    if (end_ - s < 2) return false;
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
      default: return false;
    }
    if (simple) {
      buf_.push_back(simple);
      s += 2;
      return true;
    }
    char32_t cp = 0;
    if (!Hex4(s + 2, cp)) return false;
    s += 6;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      char32_t low = 0;
      if (end_ - s < 2 || s[0] != '\\' || s[1] != 'u' || !Hex4(s + 2, low) || low < 0xDC00 || low > 0xDFFF)
        return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      s += 6;
    }
    text::AppendRune(buf_, cp);
    return true;
  }

  const char* const begin_;
  const char* p_;
  const char* const end_;
  ValueSink* const sink_;
  Node* const root_;
  const bool release_behind_;
  const char* released_to_;  // the text before it has been given back
  static constexpr ptrdiff_t kReleaseStep = 256 << 10;
  std::vector<Container> open_;
  std::vector<Node> nodes_;          // the nodes being built, innermost last
  std::vector<const char*> starts_;  // where each of them starts
  std::vector<std::string> keys_;    // the pending key of each object node
  std::string buf_;                  // decoded text of a string with escapes or non-ASCII bytes
  Node scalar_;
};

bool ReadDocument(std::string_view text, ValueSink* sink, Node* root) { return Reader(text, sink, root).Run(); }

bool ReadDocumentReleasing(std::string& text, ValueSink& sink) {
  return Reader(text, &sink, nullptr, true).Run();
}

bool IsNumberLiteral(std::string_view text) {
  return !text.empty() && NumberEnd(text.data(), text.data() + text.size()) == text.data() + text.size();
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
